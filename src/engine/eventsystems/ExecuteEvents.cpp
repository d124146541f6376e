/*
 * Supplies the parts of event sending that need no template: the reusable handler lists, the error
 * log and the constants that tie an event to an interface method. Execute takes a list for its
 * nesting depth, fills it, calls the handlers through one of these constants and gives the list
 * back when its buffer goes out of scope. The lists and the depth counter are shared by all sends.
 */
#include "engine/eventsystems/ExecuteEvents.h"

#include <memory>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/log/Debug.h"

namespace moon::engine {

namespace {

// The cast runs before the handler's body and inside Execute's Guarded call, so a wrong kind of
// data never reaches the handler.
template <typename D>
D& As(BaseEventData& data) {
  if (auto* d = dynamic_cast<D*>(&data)) return *d;
  throw core::ArgumentError("the event's data is of the wrong kind for its handler");
}

// The handler lists of the sends in progress, outermost first; each kept
// (emptied) for the next send at its depth. Main thread only.
std::vector<std::unique_ptr<std::vector<std::shared_ptr<Component>>>>& HandlerLists() {
  // The inner vectors sit behind unique_ptr because a running send holds a reference to its own:
  // when a nested send makes the outer vector grow, only the pointers move.
  static std::vector<std::unique_ptr<std::vector<std::shared_ptr<Component>>>> lists;
  return lists;
}
std::size_t gHandlerDepth = 0;

std::vector<std::shared_ptr<Component>>& AcquireHandlerList() {
  auto& lists = HandlerLists();
  if (gHandlerDepth == lists.size()) lists.push_back(std::make_unique<std::vector<std::shared_ptr<Component>>>());
  return *lists[gHandlerDepth++];
}

}  // namespace

ExecuteEvents::HandlerBuffer::HandlerBuffer() : list(AcquireHandlerList()) {}

// Clearing drops the component references but keeps the capacity. It comes before the depth goes
// down, so a send started by a component's destruction takes the next list, not the one being
// cleared.
ExecuteEvents::HandlerBuffer::~HandlerBuffer() {
  list.clear();
  --gHandlerDepth;
}

void ExecuteEvents::LogHandlerError(const char* what) { Debug::LogError(std::string("event handler: ") + what); }

// The lambdas capture nothing, which lets them convert to the plain function pointer in
// EventFunction.
#define MOON_EVENT_FUNCTION(Field, Interface, Method, Data) \
  const EventFunction<Interface> ExecuteEvents::Field{      \
      [](Interface& h, BaseEventData& d) { h.Method(As<Data>(d)); }};

MOON_EVENT_FUNCTION(pointerEnterHandler, IPointerEnterHandler, OnPointerEnter, PointerEventData)
MOON_EVENT_FUNCTION(pointerExitHandler, IPointerExitHandler, OnPointerExit, PointerEventData)
MOON_EVENT_FUNCTION(pointerDownHandler, IPointerDownHandler, OnPointerDown, PointerEventData)
MOON_EVENT_FUNCTION(pointerUpHandler, IPointerUpHandler, OnPointerUp, PointerEventData)
MOON_EVENT_FUNCTION(pointerClickHandler, IPointerClickHandler, OnPointerClick, PointerEventData)
MOON_EVENT_FUNCTION(initializePotentialDrag, IInitializePotentialDragHandler, OnInitializePotentialDrag,
                    PointerEventData)
MOON_EVENT_FUNCTION(beginDragHandler, IBeginDragHandler, OnBeginDrag, PointerEventData)
MOON_EVENT_FUNCTION(dragHandler, IDragHandler, OnDrag, PointerEventData)
MOON_EVENT_FUNCTION(endDragHandler, IEndDragHandler, OnEndDrag, PointerEventData)
MOON_EVENT_FUNCTION(dropHandler, IDropHandler, OnDrop, PointerEventData)
MOON_EVENT_FUNCTION(scrollHandler, IScrollHandler, OnScroll, PointerEventData)
MOON_EVENT_FUNCTION(updateSelectedHandler, IUpdateSelectedHandler, OnUpdateSelected, BaseEventData)
MOON_EVENT_FUNCTION(selectHandler, ISelectHandler, OnSelect, BaseEventData)
MOON_EVENT_FUNCTION(deselectHandler, IDeselectHandler, OnDeselect, BaseEventData)
MOON_EVENT_FUNCTION(moveHandler, IMoveHandler, OnMove, AxisEventData)
MOON_EVENT_FUNCTION(submitHandler, ISubmitHandler, OnSubmit, BaseEventData)
MOON_EVENT_FUNCTION(cancelHandler, ICancelHandler, OnCancel, BaseEventData)

#undef MOON_EVENT_FUNCTION

}  // namespace moon::engine
