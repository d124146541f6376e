// Toggle: a selectable that flips on click or submit and shows its graphic
// (the check mark) only while on. In a ToggleGroup at most one is on, and
// unless the group allows switching off, the one that is on stays on.
#pragma once

#include <memory>
#include <vector>

#include "engine/eventsystems/UnityEvent.h"
#include "engine/ui/Selectable.h"

namespace moon::engine {

class Toggle;

class ToggleGroup final : public UIBehaviour {
  MOON_OBJECT(ToggleGroup)

 public:
  ToggleGroup() = default;
  bool allowSwitchOff() const { return allowSwitchOff_; }
  void SetAllowSwitchOff(bool v) { allowSwitchOff_ = v; }
  // Turns every other member off.
  void NotifyToggleOn(Toggle& toggle, bool sendCallback = true);
  void SetAllTogglesOff(bool sendCallback = true);
  bool AnyTogglesOn() const;
  std::vector<std::shared_ptr<Toggle>> ActiveToggles() const;
  void RegisterToggle(Toggle& toggle);
  void UnregisterToggle(Toggle& toggle);

 private:
  std::vector<Toggle*> toggles_;
  bool allowSwitchOff_ = false;
};

class Toggle final : public Selectable, public IPointerClickHandler, public ISubmitHandler {
  MOON_OBJECT(Toggle)

 public:
  Toggle() = default;
  ~Toggle() override;

  bool isOn() const { return isOn_; }
  // Calls onValueChanged when the value changes.
  void SetIsOn(bool value) { Set(value, true); }
  void SetIsOnWithoutNotify(bool value) { Set(value, false); }
  std::shared_ptr<ToggleGroup> group() const { return group_.lock(); }
  void SetGroup(const std::shared_ptr<ToggleGroup>& group);
  std::shared_ptr<Graphic> graphic() const { return graphic_.lock(); }
  void SetGraphic(const std::shared_ptr<Graphic>& g);
  UnityEvent<bool>& onValueChanged() { return onValueChanged_; }

  void OnPointerClick(PointerEventData& eventData) override;
  void OnSubmit(BaseEventData& eventData) override;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class ToggleGroup;
  void Set(bool value, bool sendCallback);
  void InternalToggle();
  void ShowGraphic();

  bool isOn_ = false;
  std::weak_ptr<ToggleGroup> group_;
  std::weak_ptr<Graphic> graphic_;
  UnityEvent<bool> onValueChanged_;
};

}  // namespace moon::engine
