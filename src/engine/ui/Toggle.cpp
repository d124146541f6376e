/*
 * Flips a boolean on click or submit, and lets a group switch its other members off in response.
 * Each change ends in Toggle::Set, which consults the group, updates the graphic and then raises
 * the event. Groups hold raw pointers, so toggles sign off when disabled, moved or destroyed.
 */
#include "engine/ui/Toggle.h"

#include <algorithm>

#include "engine/eventsystems/EventData.h"
#include "engine/ui/Graphic.h"

namespace moon::engine {

MOON_DEFINE_TYPE(ToggleGroup, "UnityEngine.UI", UIBehaviour, Sealed)
MOON_DEFINE_TYPE(Toggle, "UnityEngine.UI", Selectable, Sealed)

void ToggleGroup::RegisterToggle(Toggle& toggle) {
  if (std::find(toggles_.begin(), toggles_.end(), &toggle) == toggles_.end()) toggles_.push_back(&toggle);
}

void ToggleGroup::UnregisterToggle(Toggle& toggle) { std::erase(toggles_, &toggle); }

void ToggleGroup::NotifyToggleOn(Toggle& toggle, bool sendCallback) {
  // Iterates over a copy, because a listener may disable a toggle or change its group and so alter
  // toggles_.
  const std::vector<Toggle*> members = toggles_;
  for (Toggle* t : members)
    if (t != &toggle) t->Set(false, sendCallback);
}

void ToggleGroup::SetAllTogglesOff(bool sendCallback) {
  const bool old = allowSwitchOff_;
  // Without this, the last member switched off would turn itself back on in Set.
  allowSwitchOff_ = true;
  const std::vector<Toggle*> members = toggles_;
  for (Toggle* t : members) t->Set(false, sendCallback);
  allowSwitchOff_ = old;
}

bool ToggleGroup::AnyTogglesOn() const {
  return std::any_of(toggles_.begin(), toggles_.end(), [](const Toggle* t) { return t->isOn(); });
}

std::vector<std::shared_ptr<Toggle>> ToggleGroup::ActiveToggles() const {
  std::vector<std::shared_ptr<Toggle>> out;
  for (Toggle* t : toggles_)
    if (t->isOn()) out.push_back(std::static_pointer_cast<Toggle>(t->shared_from_this()));
  return out;
}

Toggle::~Toggle() {
  if (auto g = group_.lock()) g->UnregisterToggle(*this);
}

void Toggle::OnEnable() {
  Selectable::OnEnable();
  if (auto g = group_.lock()) g->RegisterToggle(*this);
  ShowGraphic();
}

void Toggle::OnDisable() {
  if (auto g = group_.lock()) g->UnregisterToggle(*this);
  Selectable::OnDisable();
}

void Toggle::SetGroup(const std::shared_ptr<ToggleGroup>& group) {
  if (auto old = group_.lock()) old->UnregisterToggle(*this);
  group_ = group;
  if (group && IsActive()) {
    group->RegisterToggle(*this);
    // An active toggle that joins while on switches the others off; an inactive one registers in
    // OnEnable.
    if (isOn_) group->NotifyToggleOn(*this);
  }
}

void Toggle::SetGraphic(const std::shared_ptr<Graphic>& g) {
  graphic_ = g;
  ShowGraphic();
}

void Toggle::Set(bool value, bool sendCallback) {
  const bool before = isOn_;
  isOn_ = value;
  auto group = group_.lock();
  if (group && group->isActiveAndEnabled() && IsActive()) {
    // The last one on in a group that may not be empty stays on.
    if (isOn_ || (!group->AnyTogglesOn() && !group->allowSwitchOff())) {
      // Must be true before the others are told: when B replaces A, A's Set finds B on and so
      // stays off. A lone toggle clicked off returns to true here, matches before, and raises no
      // event.
      isOn_ = true;
      group->NotifyToggleOn(*this, sendCallback);
    }
  }
  if (before == isOn_) return;
  ShowGraphic();
  if (sendCallback) onValueChanged_.Invoke(isOn_);
}

void Toggle::ShowGraphic() {
  auto g = graphic_.lock();
  if (g && !g->IsDestroyed()) g->SetEnabled(isOn_);
}

void Toggle::InternalToggle() {
  if (!IsActive() || !IsInteractable()) return;
  SetIsOn(!isOn_);
}

void Toggle::OnPointerClick(PointerEventData& eventData) {
  if (eventData.button != PointerEventData::InputButton::Left) return;
  InternalToggle();
}

void Toggle::OnSubmit(BaseEventData&) { InternalToggle(); }

}  // namespace moon::engine
