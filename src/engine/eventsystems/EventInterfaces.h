// The handler interfaces: a component derives from the ones it answers,
// and ExecuteEvents calls them on the components of the object an event
// reaches.
#pragma once

namespace moon::engine {

class BaseEventData;
class AxisEventData;
class PointerEventData;

// The virtual destructor makes this base polymorphic, so dynamic_cast can ask a component for one
// particular handler interface.
class IEventSystemHandler {
 public:
  virtual ~IEventSystemHandler() = default;
};

// Each use defines an interface with one pure virtual method. The virtual inheritance gives a
// component with several handlers a single IEventSystemHandler; without it, converting such a
// component to the base would be ambiguous. It also rules out static_cast from the base down to a
// handler.
#define MOON_EVENT_HANDLER(Name, Method, Data)        \
  class Name : public virtual IEventSystemHandler {   \
   public:                                            \
    virtual void Method(Data& eventData) = 0;         \
  };

// A component that derives from both the down and the click handler has to override both methods,
// or it stays abstract. The third argument fixes the data type that the override must take by
// reference.
MOON_EVENT_HANDLER(IPointerEnterHandler, OnPointerEnter, PointerEventData)
MOON_EVENT_HANDLER(IPointerExitHandler, OnPointerExit, PointerEventData)
MOON_EVENT_HANDLER(IPointerDownHandler, OnPointerDown, PointerEventData)
MOON_EVENT_HANDLER(IPointerUpHandler, OnPointerUp, PointerEventData)
MOON_EVENT_HANDLER(IPointerClickHandler, OnPointerClick, PointerEventData)
MOON_EVENT_HANDLER(IInitializePotentialDragHandler, OnInitializePotentialDrag, PointerEventData)
MOON_EVENT_HANDLER(IBeginDragHandler, OnBeginDrag, PointerEventData)
MOON_EVENT_HANDLER(IDragHandler, OnDrag, PointerEventData)
MOON_EVENT_HANDLER(IEndDragHandler, OnEndDrag, PointerEventData)
MOON_EVENT_HANDLER(IDropHandler, OnDrop, PointerEventData)
MOON_EVENT_HANDLER(IScrollHandler, OnScroll, PointerEventData)
MOON_EVENT_HANDLER(IUpdateSelectedHandler, OnUpdateSelected, BaseEventData)
MOON_EVENT_HANDLER(ISelectHandler, OnSelect, BaseEventData)
MOON_EVENT_HANDLER(IDeselectHandler, OnDeselect, BaseEventData)
MOON_EVENT_HANDLER(IMoveHandler, OnMove, AxisEventData)
MOON_EVENT_HANDLER(ISubmitHandler, OnSubmit, BaseEventData)
MOON_EVENT_HANDLER(ICancelHandler, OnCancel, BaseEventData)

#undef MOON_EVENT_HANDLER

}  // namespace moon::engine
