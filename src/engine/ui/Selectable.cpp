/*
 * Tracks pointer, press and selection flags for a control, tints its target graphic to match, and
 * finds the neighbour that a navigation move should select. Event handlers only change their flag
 * and call UpdateVisuals, which derives the state and colour afresh. Enabled controls sit in one
 * shared registry, which FindSelectable searches. OnEnable adds to it, and both OnDisable and the
 * destructor remove from it, so subclasses that override those two must call these versions.
 */
#include "engine/ui/Selectable.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/eventsystems/EventData.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Selectable, "UnityEngine.UI", UIBehaviour)

void Selectable::Awake() {
  UIBehaviour::Awake();
  // A target set earlier is kept; only an empty or expired one is replaced by the graphic on the
  // same object.
  if (target_.expired()) target_ = GetComponent<Graphic>();
}

namespace {

// Built on first use, so it doesn't depend on the order in which other statics are initialised. It
// holds plain pointers and owns nothing, which is why the destructor must take its own entry out.
std::vector<Selectable*>& Registry() {
  static std::vector<Selectable*> all;
  return all;
}

}  // namespace

const std::vector<Selectable*>& Selectable::allSelectables() { return Registry(); }

Selectable::~Selectable() { std::erase(Registry(), this); }

void Selectable::OnEnable() {
  // The search keeps a control from being listed twice if it is enabled again without a disable
  // between.
  if (std::find(Registry().begin(), Registry().end(), this) == Registry().end()) Registry().push_back(this);
  UpdateVisuals();
}

void Selectable::OnDisable() {
  std::erase(Registry(), this);
  // The matching exit, release or deselect event may not arrive while disabled, so the flags are
  // dropped here. Otherwise the control could come back looking pressed.
  pointerInside_ = pointerDown_ = selected_ = false;
  UpdateVisuals();
}

void Selectable::SetInteractable(bool v) {
  if (interactable_ == v) return;
  interactable_ = v;
  // A control that stops being interactable gives up the selection.
  if (!v) {
    EventSystem* system = EventSystem::current();
    // Only this object's own selection is cleared; one held by another control is left alone.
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

// The order of the tests is the priority. A control that is pressed, selected and under the
// pointer counts as Pressed; once released it shows as Selected, not Highlighted, until it loses
// the selection.
Selectable::SelectionState Selectable::currentSelectionState() const {
  if (!IsInteractable()) return SelectionState::Disabled;
  if (pointerDown_) return SelectionState::Pressed;
  if (selected_) return SelectionState::Selected;
  if (pointerInside_) return SelectionState::Highlighted;
  return SelectionState::Normal;
}

void Selectable::UpdateVisuals() {
  // Other transitions leave the graphic's colour untouched, including whatever tint was last set.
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
  // Refused while the event system is already changing the selection, so a call from a select or
  // deselect handler doesn't start a nested change.
  if (!system || system->alreadySelecting()) return;
  system->SetSelectedGameObject(gameObject());
}

namespace {

// Filters explicitly named neighbours: one that is gone, inactive or not interactable counts as
// none, and no search is made for a substitute.
std::shared_ptr<Selectable> Usable(const std::weak_ptr<Selectable>& w) {
  auto s = w.lock();
  return s && !s->IsDestroyed() && s->IsActive() && s->IsInteractable() ? s : nullptr;
}

}  // namespace

namespace {

// The point of the rect's edge (local space) that `dir` points at from its centre.
Vector3 PointOnRectEdge(const RectTransform* rect, Vector3 dir) {
  if (!rect) return {};
  const float longest = std::max(std::fabs(dir.x), std::fabs(dir.y));
  // Scaling the longer component to 1 carries the direction out to the edge of a square, which is
  // then stretched to the rect. For a 100 by 40 rect centred on the origin, (0.6, 0.8) becomes
  // (0.75, 1) and gives (37.5, 20) on the top edge. A zero direction skips this and yields the
  // centre.
  if (longest > 0) dir = dir * (1.0f / longest);
  const Rect r = rect->rect();
  return {r.center().x + r.width * dir.x * 0.5f, r.center().y + r.height * dir.y * 0.5f, 0};
}

}  // namespace

// Takes a world space direction and measures from the edge of this control that faces it, to the
// centres of the others. Distances are compared in world space, so controls under different
// parents can be ranked together.
std::shared_ptr<Selectable> Selectable::FindSelectable(Vector3 dir) const {
  dir = dir.normalized();
  const auto self = transform();
  // The edge point is worked out in local space, so the direction is brought there first and the
  // result is taken back to world space.
  const Vector3 localDir = self->InverseTransformDirection(dir);
  const Vector3 from = self->TransformPoint(PointOnRectEdge(dynamic_cast<const RectTransform*>(self.get()), localDir));
  float best = -std::numeric_limits<float>::infinity();
  Selectable* pick = nullptr;
  for (Selectable* other : Registry()) {
    // Disabled controls are already absent from the registry. Those with navigation None are
    // passed over as targets too, not just as starting points.
    if (other == this || other->IsDestroyed() || !other->IsInteractable() ||
        other->navMode_ == NavigationMode::None)
      continue;
    const auto t = other->transform();
    const auto* rect = dynamic_cast<const RectTransform*>(t.get());
    // The rect's centre is used because the transform's own origin is the pivot, which may lie off
    // centre.
    const Vector3 centre = rect ? Vector3{rect->rect().center().x, rect->rect().center().y, 0} : Vector3{};
    const Vector3 toOther = t->TransformPoint(centre) - from;
    const float dot = Vector3::Dot(dir, toOther);
    // Only what lies ahead; nearer and straighter scores higher.
    if (dot <= 0) continue;
    // This equals the cosine of the angle divided by the distance. A control straight ahead at 100
    // units scores 0.01, while one 45 degrees off at 50 units scores about 0.014 and wins. The
    // test above also rules out a zero distance here.
    const float score = dot / toOther.sqrMagnitude();
    // On equal scores the one registered earlier stays.
    if (score > best) {
      best = score;
      pick = other;
    }
  }
  return pick ? std::static_pointer_cast<Selectable>(pick->shared_from_this()) : nullptr;
}

std::shared_ptr<Selectable> Selectable::FindInDirection(const std::weak_ptr<Selectable>& explicitTarget,
                                                        NavigationMode axis, Vector3 localDir) const {
  // Explicit mode is settled first and never falls through to the search, even when its target is
  // unusable.
  if (navMode_ == NavigationMode::Explicit) return Usable(explicitTarget);
  // Modes are treated as bit flags: the search runs only if this control's mode shares a bit with
  // the axis asked for.
  if ((static_cast<int>(navMode_) & static_cast<int>(axis)) == 0) return nullptr;
  // Turning the direction by the control's rotation makes "up" mean the control's own up, so
  // navigation follows a rotated layout.
  return FindSelectable(transform()->rotation() * localDir);
}

std::shared_ptr<Selectable> Selectable::FindSelectableOnUp() const {
  return FindInDirection(up_, NavigationMode::Vertical, Vector3::up());
}
std::shared_ptr<Selectable> Selectable::FindSelectableOnDown() const {
  return FindInDirection(down_, NavigationMode::Vertical, Vector3::down());
}
std::shared_ptr<Selectable> Selectable::FindSelectableOnLeft() const {
  return FindInDirection(left_, NavigationMode::Horizontal, Vector3::left());
}
std::shared_ptr<Selectable> Selectable::FindSelectableOnRight() const {
  return FindInDirection(right_, NavigationMode::Horizontal, Vector3::right());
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
  // Set even when the control isn't interactable; the tint stays disabled then, because
  // currentSelectionState tests that first.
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
  // With no neighbour that way, the current selection stays as it is.
  if (next && eventData.eventSystem()) eventData.eventSystem()->SetSelectedGameObject(next->gameObject(), eventData);
}

}  // namespace moon::engine
