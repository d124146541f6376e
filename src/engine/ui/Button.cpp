/*
 * Funnels left clicks and submits into one press, which reaches the listeners only while the
 * button is active and interactable.
 */
#include "engine/ui/Button.h"

#include "engine/eventsystems/EventData.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Button, "UnityEngine.UI", Selectable, Sealed)

void Button::Press() {
  if (!IsActive() || !IsInteractable()) return;
  onClick_.Invoke();
}

void Button::OnPointerClick(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  Press();
}

void Button::OnSubmit(BaseEventData&) { Press(); }

}  // namespace moon::engine
