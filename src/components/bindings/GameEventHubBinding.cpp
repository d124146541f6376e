// GameEventHub as scripts see it: the click sound and press scale switches,
// AddListener(id, fn) with a Lua function, ClearListeners, Dispatch,
// SubmitWithoutData, the event data, and the seventeen handlers, each taking
// its kind of event data.
#include "bindings/Binding.h"
#include "components/GameEventHub.h"
#include "components/bindings/ComponentsBindings.h"
#include "core/Exception.h"

namespace moon::components {
namespace {

using H = GameEventHub;

// Adapts a handler that takes a reference to a script call that passes a shared pointer. The
// handler is a template argument, so each instantiation is a plain function whose address the
// binder can take. Holding the pointer by value keeps the data alive until the handler returns.
template <class D, void (H::*Handler)(D&)>
void Handle(H& hub, std::shared_ptr<D> data) {
  // Must come before the dereference below, since a reference cannot stand for nil. A script that
  // wants to submit without data calls SubmitWithoutData instead.
  if (!data) throw core::ArgumentError("GameEventHub: the event data is nil");
  (hub.*Handler)(*data);
}

}  // namespace

// A script that calls a handler gets the full path, side effects included, while Dispatch runs the
// listeners alone: OnPointerClick(data) can play the click sound and replaces eventData, but
// Dispatch(4) does neither.
void BindGameEventHub(lua::Registrar& registrar) {
  using engine::AxisEventData;
  using engine::BaseEventData;
  using engine::PointerEventData;
  // The data type given to Handle must match the handler's own parameter, as with AxisEventData
  // for OnMove, or the template does not compile. The eventData property has a getter only, so
  // scripts change it through the handlers or SubmitWithoutData.
  bindings::ClassBinder<H>(registrar)
      .Method<&H::AddLuaListener>("AddListener")
      .Method<&H::ClearListeners>("ClearListeners")
      .Method<&H::Dispatch>("Dispatch")
      .Method<&H::SubmitWithoutData>("SubmitWithoutData")
      .Method<&Handle<PointerEventData, &H::OnPointerEnter>>("OnPointerEnter")
      .Method<&Handle<PointerEventData, &H::OnPointerExit>>("OnPointerExit")
      .Method<&Handle<PointerEventData, &H::OnPointerDown>>("OnPointerDown")
      .Method<&Handle<PointerEventData, &H::OnPointerUp>>("OnPointerUp")
      .Method<&Handle<PointerEventData, &H::OnPointerClick>>("OnPointerClick")
      .Method<&Handle<PointerEventData, &H::OnInitializePotentialDrag>>("OnInitializePotentialDrag")
      .Method<&Handle<PointerEventData, &H::OnBeginDrag>>("OnBeginDrag")
      .Method<&Handle<PointerEventData, &H::OnDrag>>("OnDrag")
      .Method<&Handle<PointerEventData, &H::OnEndDrag>>("OnEndDrag")
      .Method<&Handle<PointerEventData, &H::OnDrop>>("OnDrop")
      .Method<&Handle<PointerEventData, &H::OnScroll>>("OnScroll")
      .Method<&Handle<BaseEventData, &H::OnUpdateSelected>>("OnUpdateSelected")
      .Method<&Handle<BaseEventData, &H::OnSelect>>("OnSelect")
      .Method<&Handle<BaseEventData, &H::OnDeselect>>("OnDeselect")
      .Method<&Handle<AxisEventData, &H::OnMove>>("OnMove")
      .Method<&Handle<BaseEventData, &H::OnSubmit>>("OnSubmit")
      .Method<&Handle<BaseEventData, &H::OnCancel>>("OnCancel")
      .Property<&H::eventData>("eventData")
      .Property<&H::clickSound, &H::SetClickSound>("clickSound")
      .Property<&H::scaleOnPress, &H::SetScaleOnPress>("scaleOnPress");
}

}  // namespace moon::components
