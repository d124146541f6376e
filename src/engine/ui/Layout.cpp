/*
 * Computes and applies automatic layout for rect transforms. A change marks a rect, which queues
 * the topmost group above it; RebuildPending later takes the queue and rebuilds each root in four
 * passes: widths are measured bottom up, applied top down, then heights likewise. The order
 * matters, because heights may depend on widths just applied and because groups collect their
 * children in the horizontal measuring pass and reuse that list in the other three. Controllers
 * also remember the size and children they last laid out, so that a later check can notice changes
 * nobody reported.
 */
#include "engine/ui/Layout.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "UiSystem.h"
#include "core/TypeInfo.h"
#include "engine/math/Mathf.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(LayoutElement, "UnityEngine.UI", UIBehaviour)
MOON_DEFINE_TYPE(LayoutController, "UnityEngine.UI", UIBehaviour, Abstract)
MOON_DEFINE_TYPE(LayoutGroup, "UnityEngine.UI", LayoutController, Abstract)
MOON_DEFINE_TYPE(HorizontalOrVerticalLayoutGroup, "UnityEngine.UI", LayoutGroup, Abstract)
MOON_DEFINE_TYPE(HorizontalLayoutGroup, "UnityEngine.UI", HorizontalOrVerticalLayoutGroup)
MOON_DEFINE_TYPE(VerticalLayoutGroup, "UnityEngine.UI", HorizontalOrVerticalLayoutGroup)
MOON_DEFINE_TYPE(GridLayoutGroup, "UnityEngine.UI", LayoutGroup)
MOON_DEFINE_TYPE(ContentSizeFitter, "UnityEngine.UI", LayoutController)

namespace {

// A component that is not a Behaviour has no enabled state and counts as enabled.
bool Enabled(const Component& c) {
  auto* b = dynamic_cast<const Behaviour*>(&c);
  return b == nullptr || b->isActiveAndEnabled();
}

// Calls f on each live, enabled component of the object that implements I. The interface is found
// by dynamic_cast, so one component can be visited under several interfaces.
template <typename I, typename F>
void ForEachEnabled(const Transform& t, F&& f) {
  GameObject* go = t.gameObject().get();
  if (go == nullptr) return;
  for (const auto& c : go->components())
    if (!c->IsDestroyed() && Enabled(*c))
      if (auto* i = dynamic_cast<I*>(c.get())) f(*i);
}

template <typename I>
bool HasEnabled(const Transform& t) {
  bool found = false;
  ForEachEnabled<I>(t, [&found](I&) { found = true; });
  return found;
}

// Null when the child has a plain Transform; callers skip such children.
RectTransform* RectChild(const Transform& t, int i) { return dynamic_cast<RectTransform*>(t.GetChild(i).get()); }

// Children first, then the object's own elements; only into objects that
// have elements or a group.
void PerformLayoutCalculation(RectTransform& rect, void (ILayoutElement::*action)()) {
  // The walk stops at an object with neither, so elements deeper down are not measured through it.
  // Below this line, children go first because a group adds up their sizes in its own calculation.
  if (!HasEnabled<ILayoutElement>(rect) && !HasEnabled<ILayoutGroup>(rect)) return;
  for (int i = 0; i < rect.childCount(); ++i)
    if (RectTransform* child = RectChild(rect, i)) PerformLayoutCalculation(*child, action);
  ForEachEnabled<ILayoutElement>(rect, [action](ILayoutElement& e) { (e.*action)(); });
}

// Self controllers, then groups, then the children; only below objects
// with controllers.
void PerformLayoutControl(RectTransform& rect, void (ILayoutController::*action)()) {
  // Parents act before their children here, the reverse of the calculation: a child's controllers
  // divide up a rect that its parent has already sized.
  if (!HasEnabled<ILayoutController>(rect)) return;
  ForEachEnabled<ILayoutSelfController>(rect, [action](ILayoutSelfController& c) { (c.*action)(); });
  ForEachEnabled<ILayoutController>(rect, [action](ILayoutController& c) {
    // Self controllers already ran in the loop above; without this test they would run twice in
    // each pass.
    if (dynamic_cast<ILayoutSelfController*>(&c) == nullptr) (c.*action)();
  });
  for (int i = 0; i < rect.childCount(); ++i)
    if (RectTransform* child = RectChild(rect, i)) PerformLayoutControl(*child, action);
}

struct Pending {
  // Weak, so a rect destroyed while queued is dropped at the rebuild instead of being kept alive
  // by the queue.
  std::vector<std::weak_ptr<Component>> roots;
};
Pending& pending() {
  // Allocated once and not freed, so the queue can still be used by code that runs during static
  // destruction.
  static Pending* p = new Pending;
  return *p;
}

// Number of ancestors: 0 for a root, 1 for its child.
int Depth(const Transform& t) {
  int d = 0;
  for (auto p = t.parent(); p; p = p->parent()) ++d;
  return d;
}

}  // namespace

// Picks the value from the enabled element of highest priority; among equal priorities the largest
// wins. The result is the fallback when no element gives a value.
float LayoutUtility::GetLayoutProperty(const RectTransform& rect, float (ILayoutElement::*property)() const,
                                       float fallback) {
  float value = fallback;
  int best = INT_MIN;
  ForEachEnabled<ILayoutElement>(rect, [&](ILayoutElement& e) {
    int priority = e.layoutPriority();
    if (priority < best) return;
    float v = (e.*property)();
    // A negative value means "not given" and leaves best alone, so a lower priority can still
    // answer. With priority 1 giving -1 and priority 0 giving 40, the result is 40.
    if (v < 0) return;
    if (priority > best) {
      value = v;
      best = priority;
    } else if (v > value) {
      value = v;
    }
  });
  return value;
}

float LayoutUtility::GetPreferredWidth(const RectTransform& r) {
  // Minimum and preferred are looked up separately and may come from different elements, so the
  // larger is taken: minimum 80 with preferred 50 gives 80.
  return std::max(GetLayoutProperty(r, &ILayoutElement::minWidth, 0),
                  GetLayoutProperty(r, &ILayoutElement::preferredWidth, 0));
}

float LayoutUtility::GetPreferredHeight(const RectTransform& r) {
  return std::max(GetLayoutProperty(r, &ILayoutElement::minHeight, 0),
                  GetLayoutProperty(r, &ILayoutElement::preferredHeight, 0));
}

void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform& root) {
  // Each pass needs the one before it. The vertical calculation may read the width set by the
  // horizontal control pass, as the flexible grid does to count its columns.
  PerformLayoutCalculation(root, &ILayoutElement::CalculateLayoutInputHorizontal);
  PerformLayoutControl(root, &ILayoutController::SetLayoutHorizontal);
  PerformLayoutCalculation(root, &ILayoutElement::CalculateLayoutInputVertical);
  PerformLayoutControl(root, &ILayoutController::SetLayoutVertical);
}

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform& rect) {
  RectTransform* root = &rect;
  // Climbs while the direct parent has an enabled group, since a changed child can alter the size
  // of every group in that chain. One parent without a group ends the climb, even if there are
  // groups further up.
  for (;;) {
    auto* parent = dynamic_cast<RectTransform*>(root->parent().get());
    if (parent == nullptr || !HasEnabled<ILayoutGroup>(*parent)) break;
    root = parent;
  }
  // With no group above and no controller on the rect itself, a rebuild would move nothing.
  if (root == &rect && !HasEnabled<ILayoutController>(rect)) return;
  auto& roots = pending().roots;
  // A root is queued once, however many of its descendants ask for a rebuild.
  for (const auto& w : roots)
    if (w.lock().get() == root) return;
  roots.push_back(std::static_pointer_cast<Component>(root->shared_from_this()));
}

void LayoutRebuilder::RebuildPending() {
  auto& roots = pending().roots;
  // A rebuild can queue more (a fitter resizing a group's child): run until
  // quiet, with a bound against controllers that fight each other.
  for (int round = 0; round < 8 && !roots.empty(); ++round) {
    // Shared pointers keep this round's rects alive while their layouts run.
    std::vector<std::shared_ptr<RectTransform>> now;
    for (const auto& w : roots)
      if (auto c = w.lock(); c && !c->IsDestroyed()) now.push_back(std::static_pointer_cast<RectTransform>(c));
    // Emptied before any rebuild runs, so that marks made during this round land in the queue for
    // the next one.
    roots.clear();
    // Parents before children, so that a child's layout sees its final rect.
    std::stable_sort(now.begin(), now.end(), [](const auto& a, const auto& b) { return Depth(*a) < Depth(*b); });
    for (const auto& r : now) ForceRebuildLayoutImmediate(*r);
  }
  // Whatever is still queued after eight rounds is dropped and not carried over to the next call.
  roots.clear();
}

void LayoutElement::SetDirty() {
  GameObject* go = gameObjectRaw();
  // Tests the object only, not whether this element is enabled, so a disabled element on an active
  // object still asks for a rebuild.
  if (go != nullptr && go->activeInHierarchy()) LayoutRebuilder::MarkLayoutForRebuild(*rectTransformRaw());
}

// Unregisters here as well as in OnDisable, so the registration ends with the object however it
// goes away.
LayoutController::~LayoutController() { ui_system::Unregister(this); }

void LayoutController::OnEnable() {
  ui_system::Register(this);
  SetDirty();
}

void LayoutController::OnDisable() {
  ui_system::Unregister(this);
  // Marks directly because SetDirty turns away a controller that is not active and enabled, while
  // the layout still has to be redone without this one.
  if (RectTransform* r = rectTransformRaw()) LayoutRebuilder::MarkLayoutForRebuild(*r);
}

void LayoutController::SetDirty() {
  if (!isActiveAndEnabled()) return;
  if (RectTransform* r = rectTransformRaw()) LayoutRebuilder::MarkLayoutForRebuild(*r);
}

namespace {
// Folds each child's address and own active flag into one hash, in sibling order. Adding,
// removing, reordering or toggling a child therefore shows up as a different number without a
// stored list of children.
uint64_t ChildrenSignature(const Transform& t) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < t.childCount(); ++i) {
    auto child = t.GetChild(i);
    GameObject* go = child->gameObject().get();
    h = (h ^ reinterpret_cast<uintptr_t>(child.get())) * 1099511628211ull;
    h = (h ^ (go && go->activeSelf() ? 1u : 2u)) * 1099511628211ull;
  }
  return h;
}
}  // namespace

// Records the state CheckForChanges compares against. Controllers call it at the end of their
// vertical pass, the last of a rebuild, so the size they end up with is not taken for a new
// change.
void LayoutController::Seen() {
  if (RectTransform* r = rectTransformRaw()) {
    seenSize_ = r->rect().size();
    seenChildren_ = ChildrenSignature(*r);
  }
}

void LayoutController::CheckForChanges() {
  RectTransform* r = rectTransformRaw();
  if (r == nullptr) return;
  Rect now = r->rect();
  if (now.width != seenSize_.x || now.height != seenSize_.y || ChildrenSignature(*r) != seenChildren_) {
    SetDirty();
    // Recorded at once, so the same change does not ask again on the next check.
    Seen();
  }
}

// Rebuilds the list of children that take part, which the later passes reuse. Derived groups must
// call this before they measure anything, or they would work on the children of the previous
// rebuild.
void LayoutGroup::CalculateLayoutInputHorizontal() {
  rectChildren_.clear();
  RectTransform* self = rectTransformRaw();
  if (self == nullptr) return;
  for (int i = 0; i < self->childCount(); ++i) {
    RectTransform* child = RectChild(*self, i);
    GameObject* go = child ? child->gameObject().get() : nullptr;
    if (go == nullptr || !go->activeInHierarchy()) continue;
    // A child is left out only if it has at least one ignorer and every one of them says to ignore
    // it; a single dissenting ignorer keeps it. Disabled ignorers count too, as only destroyed
    // ones are skipped.
    bool hasIgnorer = false, keep = false;
    for (const auto& c : go->components())
      if (auto* ignorer = dynamic_cast<ILayoutIgnorer*>(c.get()); ignorer && !c->IsDestroyed()) {
        hasIgnorer = true;
        if (!ignorer->ignoreLayout()) keep = true;
      }
    if (!hasIgnorer || keep) rectChildren_.push_back(child);
  }
}

void LayoutGroup::SetPadding(const RectOffset& p) {
  if (p.left == padding_.left && p.right == padding_.right && p.top == padding_.top && p.bottom == padding_.bottom)
    return;
  padding_ = p;
  SetDirty();
}

void LayoutGroup::SetLayoutInputForAxis(float min, float preferred, float flexible, int axis) {
  totalMin_[axis] = min;
  totalPreferred_[axis] = preferred;
  totalFlexible_[axis] = flexible;
}

float LayoutGroup::GetAlignmentOnAxis(int axis) const {
  int a = static_cast<int>(childAlignment_);
  return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// Distance from the left or top edge to where the content starts. With 200 available, padding 10
// on both sides, content 100 and alignment 0.5, the surplus is 80 and the start 10 + 40 = 50. A
// negative surplus moves the start back by the same share.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
  float required = requiredSpaceWithoutPadding + static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
  RectTransform* self = rectTransformRaw();
  float available = self ? self->rect().size()[axis] : 0.0f;
  float surplus = available - required;
  return static_cast<float>(axis == 0 ? padding_.left : padding_.top) + surplus * GetAlignmentOnAxis(axis);
}

// Places the child and keeps its size, for groups that do not control that axis.
void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos) {
  child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, pos,
                                      child.sizeDelta()[axis]);
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float size) {
  child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, pos, size);
}

void HorizontalOrVerticalLayoutGroup::GetChildSizes(const RectTransform& child, int axis, float& min,
                                                     float& preferred, float& flexible) const {
  // An uncontrolled child keeps its current size, so minimum and preferred are both that size and
  // it has no flexibility of its own.
  if (!control_[axis]) {
    min = child.sizeDelta()[axis];
    preferred = min;
    flexible = 0;
  } else {
    min = LayoutUtility::GetMinSize(child, axis);
    preferred = LayoutUtility::GetPreferredSize(child, axis);
    flexible = LayoutUtility::GetFlexibleSize(child, axis);
  }
  // Forced expansion gives each child a weight of at least 1; larger weights stay as they are.
  if (forceExpand_[axis]) flexible = std::max(flexible, 1.0f);
}

void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
  float combinedPadding = static_cast<float>(axis == 0 ? padding().horizontal() : padding().vertical());
  float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0;
  // True when this axis runs across the stacking direction: the width of a vertical group or the
  // height of a horizontal one. Across it the largest child decides; along it the children add up.
  bool alongOtherAxis = isVertical ^ (axis == 1);
  for (RectTransform* child : rectChildren_) {
    float min, preferred, flexible;
    GetChildSizes(*child, axis, min, preferred, flexible);
    if (alongOtherAxis) {
      totalMin = std::max(min + combinedPadding, totalMin);
      totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
      totalFlexible = std::max(flexible, totalFlexible);
    } else {
      totalMin += min + spacing_;
      totalPreferred += preferred + spacing_;
      totalFlexible += flexible;
    }
  }
  // The loop adds spacing after each child, so the last one is taken off. Padding 20, spacing 5
  // and children of 30 and 40 give 20 + 35 + 45 - 5 = 95; an empty group keeps just its padding.
  if (!alongOtherAxis && !rectChildren_.empty()) {
    totalMin -= spacing_;
    totalPreferred -= spacing_;
  }
  totalPreferred = std::max(totalMin, totalPreferred);
  SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
  RectTransform* self = rectTransformRaw();
  if (self == nullptr) return;
  float size = self->rect().size()[axis];
  float alignment = GetAlignmentOnAxis(axis);
  bool alongOtherAxis = isVertical ^ (axis == 1);
  float paddingOnAxis = static_cast<float>(axis == 0 ? padding().horizontal() : padding().vertical());
  if (alongOtherAxis) {
    float innerSize = size - paddingOnAxis;
    for (RectTransform* child : rectChildren_) {
      float min, preferred, flexible;
      GetChildSizes(*child, axis, min, preferred, flexible);
      // A flexible child fills the inner size, others stop at their preferred size, and neither
      // goes below the minimum. With inner size 180, minimum 50 and preferred 100 the result is
      // 100, or 180 if flexible.
      float required = Mathf::Clamp(innerSize, min, flexible > 0 ? size : preferred);
      float start = GetStartOffset(axis, required);
      if (control_[axis]) {
        SetChildAlongAxis(*child, axis, start, required);
      } else {
        // An uncontrolled child keeps its size and is aligned inside the space reserved for it.
        float offsetInCell = (required - child->sizeDelta()[axis]) * alignment;
        SetChildAlongAxis(*child, axis, start + offsetInCell);
      }
    }
    return;
  }
  float pos = static_cast<float>(axis == 0 ? padding().left : padding().top);
  float itemFlexibleMultiplier = 0;
  float surplus = size - GetTotalPreferredSize(axis);
  // Space beyond the preferred total either shifts the whole row, when no child is flexible, or is
  // shared by weight. Size 300, preferred 200 and total weight 4 give 25 per unit, so a child of
  // weight 3 grows by 75. Padding is subtracted for GetStartOffset because that adds it back.
  if (surplus > 0) {
    if (GetTotalFlexibleSize(axis) == 0)
      pos = GetStartOffset(axis, GetTotalPreferredSize(axis) - paddingOnAxis);
    else if (GetTotalFlexibleSize(axis) > 0)
      itemFlexibleMultiplier = surplus / GetTotalFlexibleSize(axis);
  }
  // How far children grow from minimum to preferred: totals of 100 and 200 in a size of 150 give
  // 0.5. Below the minimum total it stays 0, so children overflow rather than shrink further.
  // Equal totals are skipped to avoid dividing by zero.
  float minMaxLerp = 0;
  if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis))
    minMaxLerp = Mathf::Clamp01((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)));
  for (RectTransform* child : rectChildren_) {
    float min, preferred, flexible;
    GetChildSizes(*child, axis, min, preferred, flexible);
    float childSize = Mathf::Lerp(min, preferred, minMaxLerp) + flexible * itemFlexibleMultiplier;
    if (control_[axis]) {
      SetChildAlongAxis(*child, axis, pos, childSize);
    } else {
      float offsetInCell = (childSize - child->sizeDelta()[axis]) * alignment;
      SetChildAlongAxis(*child, axis, pos + offsetInCell);
    }
    pos += childSize + spacing_;
  }
}

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
  // Must come first: CalcAlongAxis reads the child list collected here.
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, false);
}

void HorizontalLayoutGroup::SetLayoutVertical() {
  SetChildrenAlongAxis(1, false);
  Seen();
}

void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  CalcAlongAxis(0, true);
}

void VerticalLayoutGroup::SetLayoutVertical() {
  SetChildrenAlongAxis(1, true);
  Seen();
}

namespace {
int CeilCount(float v) { return static_cast<int>(std::ceil(v)); }
}  // namespace

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
  LayoutGroup::CalculateLayoutInputHorizontal();
  int count = static_cast<int>(rectChildren_.size());
  int minColumns, preferredColumns;
  if (constraint_ == Constraint::FixedColumnCount) {
    minColumns = preferredColumns = constraintCount_;
  } else if (constraint_ == Constraint::FixedRowCount) {
    // The small subtraction keeps rounding error from adding a column to an exact division: 6
    // children in 3 rows give 1.999, rounded up to 2, while 7 give 2.332, rounded up to 3.
    minColumns = preferredColumns = CeilCount(static_cast<float>(count) / static_cast<float>(constraintCount_) - 0.001f);
  } else {
    minColumns = 1;
    // Prefers a roughly square grid: 10 children have a root of about 3.16, so 4 columns.
    preferredColumns = CeilCount(std::sqrt(static_cast<float>(count)));
  }
  float h = static_cast<float>(padding().horizontal());
  // Each column counts a cell and a gap, and the last gap is taken off. The flexible size of -1 is
  // negative, so GetLayoutProperty treats it as not given.
  SetLayoutInputForAxis(h + (cellSize_.x + spacing_.x) * static_cast<float>(minColumns) - spacing_.x,
                        h + (cellSize_.x + spacing_.x) * static_cast<float>(preferredColumns) - spacing_.x, -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
  int count = static_cast<int>(rectChildren_.size());
  int minRows;
  if (constraint_ == Constraint::FixedColumnCount) {
    minRows = CeilCount(static_cast<float>(count) / static_cast<float>(constraintCount_) - 0.001f);
  } else if (constraint_ == Constraint::FixedRowCount) {
    minRows = constraintCount_;
  } else {
    RectTransform* self = rectTransformRaw();
    float width = self ? self->rect().width : 0.0f;
    // Adding one spacing to the width makes n cells need exactly n steps. Cells of 100 with
    // spacing 10 in a width of 320 give 330.001 / 110, so 3 columns; the 0.001 keeps such exact
    // fits from rounding down to 2.
    int cellCountX = std::max(
        1, static_cast<int>(std::floor((width - static_cast<float>(padding().horizontal()) + spacing_.x + 0.001f) /
                                       (cellSize_.x + spacing_.x))));
    minRows = CeilCount(static_cast<float>(count) / static_cast<float>(cellCountX));
  }
  float space = static_cast<float>(padding().vertical()) + (cellSize_.y + spacing_.y) * static_cast<float>(minRows) - spacing_.y;
  SetLayoutInputForAxis(space, space, -1, 1);
}

void GridLayoutGroup::SetLayoutVertical() {
  SetCellsAlongAxis(1);
  Seen();
}

void GridLayoutGroup::SetCellsAlongAxis(int axis) {
  int count = static_cast<int>(rectChildren_.size());
  if (axis == 0) {
    // Sizes only; positions come with the vertical pass.
    for (RectTransform* child : rectChildren_) {
      // With both anchors at the top left corner, sizeDelta is the cell's actual size.
      child->SetAnchorMin({0, 1});
      child->SetAnchorMax({0, 1});
      child->SetSizeDelta(cellSize_);
    }
    return;
  }
  RectTransform* self = rectTransformRaw();
  if (self == nullptr) return;
  Vector2 size = self->rect().size();
  // Counts as wide as the arithmetic below allows when cells take no room.
  constexpr int kUnbounded = INT_MAX / 4;
  // How many cells fit in the extent, at least 1 even if the rect is too small for one.
  auto fit = [this](float extent, int a) {
    float step = cellSize_[a] + spacing_[a];
    if (step <= 0) return kUnbounded;
    float pad = static_cast<float>(a == 0 ? padding().horizontal() : padding().vertical());
    return std::max(1, static_cast<int>(std::floor((extent - pad + spacing_[a] + 0.001f) / step)));
  };
  int cellCountX = 1, cellCountY = 1;
  if (constraint_ == Constraint::FixedColumnCount) {
    cellCountX = constraintCount_;
    if (count > cellCountX) cellCountY = count / cellCountX + (count % cellCountX > 0 ? 1 : 0);
  } else if (constraint_ == Constraint::FixedRowCount) {
    cellCountY = constraintCount_;
    if (count > cellCountY) cellCountX = count / cellCountY + (count % cellCountY > 0 ? 1 : 0);
  } else {
    cellCountX = fit(size.x, 0);
    cellCountY = fit(size.y, 1);
  }
  // The corner splits into two flags: the remainder mirrors columns, the quotient mirrors rows.
  // Value 3 sets both, so filling starts at the bottom right.
  int cornerX = static_cast<int>(startCorner_) % 2;
  int cornerY = static_cast<int>(startCorner_) / 2;
  int cellsPerMainAxis, actualX, actualY;
  int lines = 0;
  if (startAxis_ == Axis::Horizontal) {
    cellsPerMainAxis = cellCountX;
    // Limited to the cells really used, so that alignment centers the visible block and not empty
    // columns. Two children in a grid 5 columns wide give 2.
    actualX = std::clamp(cellCountX, 1, std::max(1, count));
    lines = CeilCount(static_cast<float>(count) / static_cast<float>(cellsPerMainAxis));
    actualY = std::clamp(cellCountY, 1, std::max(1, lines));
  } else {
    cellsPerMainAxis = cellCountY;
    actualY = std::clamp(cellCountY, 1, std::max(1, count));
    lines = CeilCount(static_cast<float>(count) / static_cast<float>(cellsPerMainAxis));
    actualX = std::clamp(cellCountX, 1, std::max(1, lines));
  }
  Vector2 required(static_cast<float>(actualX) * cellSize_.x + static_cast<float>(actualX - 1) * spacing_.x,
                   static_cast<float>(actualY) * cellSize_.y + static_cast<float>(actualY - 1) * spacing_.y);
  Vector2 start(GetStartOffset(0, required.x), GetStartOffset(1, required.y));
  for (int i = 0; i < count; ++i) {
    int px, py;
    if (startAxis_ == Axis::Horizontal) {
      px = i % cellsPerMainAxis;
      py = i / cellsPerMainAxis;
    } else {
      px = i / cellsPerMainAxis;
      py = i % cellsPerMainAxis;
    }
    // Mirrors within the used cells: with 3 columns in use, column 0 becomes 2.
    if (cornerX == 1) px = actualX - 1 - px;
    if (cornerY == 1) py = actualY - 1 - py;
    // Both axes are placed in this vertical pass, because the cell counts and start offsets need
    // the rect's final width and height.
    SetChildAlongAxis(*rectChildren_[static_cast<size_t>(i)], 0,
                      start.x + (cellSize_.x + spacing_.x) * static_cast<float>(px), cellSize_.x);
    SetChildAlongAxis(*rectChildren_[static_cast<size_t>(i)], 1,
                      start.y + (cellSize_.y + spacing_.y) * static_cast<float>(py), cellSize_.y);
  }
}

void ContentSizeFitter::SetHorizontalFit(FitMode m) {
  if (fit_[0] == m) return;
  fit_[0] = m;
  SetDirty();
}

void ContentSizeFitter::SetVerticalFit(FitMode m) {
  if (fit_[1] == m) return;
  fit_[1] = m;
  SetDirty();
}

// Sizes the object to its own measured minimum or preferred size, so the calculation for this axis
// must have run first. An unconstrained axis is left untouched.
void ContentSizeFitter::Fit(int axis) {
  RectTransform* self = rectTransformRaw();
  if (self == nullptr || fit_[axis] == FitMode::Unconstrained) return;
  float size = fit_[axis] == FitMode::MinSize ? LayoutUtility::GetMinSize(*self, axis)
                                              : LayoutUtility::GetPreferredSize(*self, axis);
  self->SetSizeWithCurrentAnchors(static_cast<RectTransform::Axis>(axis), size);
}

void ContentSizeFitter::SetLayoutVertical() {
  Fit(1);
  // Taken after Fit, so the fitter's own resizing is part of the recorded size.
  Seen();
}

}  // namespace moon::engine
