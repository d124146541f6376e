// Button: a selectable that calls its onClick listeners when clicked with
// the left button or submitted while selected and interactable.
#pragma once

#include "engine/eventsystems/UnityEvent.h"
#include "engine/ui/Selectable.h"

namespace moon::engine {

class Button final : public Selectable, public IPointerClickHandler, public ISubmitHandler {
  MOON_OBJECT(Button)

 public:
  Button() = default;

  UnityEvent<>& onClick() { return onClick_; }

  void OnPointerClick(PointerEventData& eventData) override;
  void OnSubmit(BaseEventData& eventData) override;

 private:
  void Press();
  UnityEvent<> onClick_;
};

}  // namespace moon::engine
