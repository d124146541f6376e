// Selectable: the base of the controls a pointer or the navigation buttons
// can pick. It tints its target graphic by state (normal, highlighted
// under the pointer, pressed, selected, disabled) and answers moves with
// the selectable named for that direction.
#pragma once

#include <memory>
#include <vector>

#include "engine/eventsystems/EventInterfaces.h"
#include "engine/math/Color.h"
#include "engine/math/Vector3.h"
#include "engine/ui/UIBehaviour.h"

namespace moon::engine {

class Graphic;

struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color pressedColor{0.7843f, 0.7843f, 0.7843f, 1};
  Color selectedColor{0.9608f, 0.9608f, 0.9608f, 1};
  Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
  float colorMultiplier = 1;
  float fadeDuration = 0.1f;
  bool operator==(const ColorBlock&) const = default;
};

class Selectable : public UIBehaviour,
                   public IPointerEnterHandler,
                   public IPointerExitHandler,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public ISelectHandler,
                   public IDeselectHandler,
                   public IMoveHandler {
  MOON_OBJECT(Selectable)

 public:
  enum class Transition { None = 0, ColorTint = 1 };
  enum class SelectionState { Normal = 0, Highlighted = 1, Pressed = 2, Selected = 3, Disabled = 4 };
  // Explicit: the four objects below; None: moves go nowhere; Horizontal,
  // Vertical and Automatic (both): the nearest selectable that way.
  enum class NavigationMode { None = 0, Horizontal = 1, Vertical = 2, Automatic = 3, Explicit = 4 };

  bool interactable() const { return interactable_; }
  void SetInteractable(bool v);
  Transition transition() const { return transition_; }
  void SetTransition(Transition t);
  const ColorBlock& colors() const { return colors_; }
  void SetColors(const ColorBlock& c);
  std::shared_ptr<Graphic> targetGraphic() const { return target_.lock(); }
  void SetTargetGraphic(const std::shared_ptr<Graphic>& g);

  NavigationMode navigationMode() const { return navMode_; }
  void SetNavigationMode(NavigationMode m) { navMode_ = m; }
  std::shared_ptr<Selectable> selectOnUp() const { return up_.lock(); }
  std::shared_ptr<Selectable> selectOnDown() const { return down_.lock(); }
  std::shared_ptr<Selectable> selectOnLeft() const { return left_.lock(); }
  std::shared_ptr<Selectable> selectOnRight() const { return right_.lock(); }
  void SetSelectOnUp(const std::shared_ptr<Selectable>& s) { up_ = s; }
  void SetSelectOnDown(const std::shared_ptr<Selectable>& s) { down_ = s; }
  void SetSelectOnLeft(const std::shared_ptr<Selectable>& s) { left_ = s; }
  void SetSelectOnRight(const std::shared_ptr<Selectable>& s) { right_ = s; }
  std::shared_ptr<Selectable> FindSelectableOnUp() const;
  std::shared_ptr<Selectable> FindSelectableOnDown() const;
  std::shared_ptr<Selectable> FindSelectableOnLeft() const;
  std::shared_ptr<Selectable> FindSelectableOnRight() const;
  // The enabled selectable scoring best that way from this one's rect
  // edge: of those ahead (dot > 0), the largest dot / distance squared to
  // their rect centre. `dir` is in world space.
  std::shared_ptr<Selectable> FindSelectable(Vector3 dir) const;
  // The enabled selectables, in the order they were enabled.
  static const std::vector<Selectable*>& allSelectables();

  // Interactable and active.
  bool IsInteractable() const;
  SelectionState currentSelectionState() const;
  // Makes it the event system's selected object.
  void Select();

  void OnPointerEnter(PointerEventData& eventData) override;
  void OnPointerExit(PointerEventData& eventData) override;
  void OnPointerDown(PointerEventData& eventData) override;
  void OnPointerUp(PointerEventData& eventData) override;
  void OnSelect(BaseEventData& eventData) override;
  void OnDeselect(BaseEventData& eventData) override;
  void OnMove(AxisEventData& eventData) override;

 protected:
  Selectable() = default;
  ~Selectable() override;
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void UpdateVisuals();

 private:
  std::shared_ptr<Selectable> FindInDirection(const std::weak_ptr<Selectable>& explicitTarget, NavigationMode axis,
                                              Vector3 localDir) const;

  bool interactable_ = true;
  Transition transition_ = Transition::ColorTint;
  ColorBlock colors_;
  std::weak_ptr<Graphic> target_;
  NavigationMode navMode_ = NavigationMode::Automatic;
  std::weak_ptr<Selectable> up_, down_, left_, right_;
  bool pointerInside_ = false, pointerDown_ = false, selected_ = false;
};

}  // namespace moon::engine
