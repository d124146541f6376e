#include "engine/ui/Selectable.h"

#include "engine/eventsystems/EventData.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Graphic.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Selectable, "UnityEngine.UI", UIBehaviour)

void Selectable::Awake() {
  UIBehaviour::Awake();
  if (target_.expired()) target_ = GetComponent<Graphic>();
}

void Selectable::OnEnable() { UpdateVisuals(); }

void Selectable::OnDisable() {
  pointerInside_ = pointerDown_ = selected_ = false;
  UpdateVisuals();
}

void Selectable::SetInteractable(bool v) {
  if (interactable_ == v) return;
  interactable_ = v;
  // A control that stops being interactable gives up the selection.
  if (!v) {
    EventSystem* system = EventSystem::current();
    if (system && system->currentSelectedGameObject() == gameObject()) system->SetSelectedGameObject(nullptr);
  }
  UpdateVisuals();
}

void Selectable::SetTransition(Transition t) {
  transition_ = t;
  UpdateVisuals();
}

void Selectable::SetColors(const ColorBlock& c) {
  colors_ = c;
  UpdateVisuals();
}

void Selectable::SetTargetGraphic(const std::shared_ptr<Graphic>& g) {
  target_ = g;
  UpdateVisuals();
}

bool Selectable::IsInteractable() const { return interactable_; }

Selectable::SelectionState Selectable::currentSelectionState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pointerDown_) return SelectionState::Pressed;
  if (selected_) return SelectionState::Selected;
  if (pointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::UpdateVisuals() {
  if (transition_ != Transition::ColorTint) return;
  auto g = target_.lock();
  if (!g || g->IsDestroyed()) return;
  Color c = colors_.normalColor;
  switch (currentSelectionState()) {
    case SelectionState::Normal: c = colors_.normalColor; break;
    case SelectionState::Highlighted: c = colors_.highlightedColor; break;
    case SelectionState::Pressed: c = colors_.pressedColor; break;
    case SelectionState::Selected: c = colors_.selectedColor; break;
    case SelectionState::Disabled: c = colors_.disabledColor; break;
  }
  // The tint multiplies the graphic's own colour when drawn; here it is set at once.
  g->SetColor(c * colors_.colorMultiplier);
}

void Selectable::Select() {
  EventSystem* system = EventSystem::current();
  if (!system || system->alreadySelecting()) return;
  system->SetSelectedGameObject(gameObject());
}

namespace {

std::shared_ptr<Selectable> Usable(const std::weak_ptr<Selectable>& w) {
  auto s = w.lock();
  return s && !s->IsDestroyed() && s->IsActive() && s->IsInteractable() ? s : nullptr;
}

}  // namespace

std::shared_ptr<Selectable> Selectable::FindSelectableOnUp() const {
  return navMode_ == NavigationMode::Explicit ? Usable(up_) : nullptr;
}
std::shared_ptr<Selectable> Selectable::FindSelectableOnDown() const {
  return navMode_ == NavigationMode::Explicit ? Usable(down_) : nullptr;
}
std::shared_ptr<Selectable> Selectable::FindSelectableOnLeft() const {
  return navMode_ == NavigationMode::Explicit ? Usable(left_) : nullptr;
}
std::shared_ptr<Selectable> Selectable::FindSelectableOnRight() const {
  return navMode_ == NavigationMode::Explicit ? Usable(right_) : nullptr;
}

void Selectable::OnPointerEnter(PointerEventData&) {
  pointerInside_ = true;
  UpdateVisuals();
}

void Selectable::OnPointerExit(PointerEventData&) {
  pointerInside_ = false;
  UpdateVisuals();
}

void Selectable::OnPointerDown(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  if (IsInteractable() && eventData.eventSystem()) eventData.eventSystem()->SetSelectedGameObject(gameObject(), eventData);
  pointerDown_ = true;
  UpdateVisuals();
}

void Selectable::OnPointerUp(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  pointerDown_ = false;
  UpdateVisuals();
}

void Selectable::OnSelect(BaseEventData&) {
  selected_ = true;
  UpdateVisuals();
}

void Selectable::OnDeselect(BaseEventData&) {
  selected_ = false;
  UpdateVisuals();
}

void Selectable::OnMove(AxisEventData& eventData) {
  std::shared_ptr<Selectable> next;
  switch (eventData.moveDir) {
    case MoveDirection::Up: next = FindSelectableOnUp(); break;
    case MoveDirection::Down: next = FindSelectableOnDown(); break;
    case MoveDirection::Left: next = FindSelectableOnLeft(); break;
    case MoveDirection::Right: next = FindSelectableOnRight(); break;
    case MoveDirection::None: break;
  }
  if (next && eventData.eventSystem()) eventData.eventSystem()->SetSelectedGameObject(next->gameObject(), eventData);
}

}  // namespace moon::engine
