// Layout: elements report minimum, preferred and flexible sizes; controllers
// (layout groups, the content size fitter) size and place RectTransforms by
// them. A rebuild computes the horizontal inputs children first, sets the
// horizontal layout parents first, then does the same vertically. Changes
// mark a layout root for rebuild, done before the next frame renders.
#pragma once

#include <memory>
#include <vector>

#include "engine/math/Vector2.h"
#include "engine/gui/GUIStyle.h"
#include "engine/text/TextGenerator.h"
#include "engine/ui/UIBehaviour.h"

namespace moon::engine {

class ILayoutElement {
 public:
  virtual ~ILayoutElement() = default;
  virtual void CalculateLayoutInputHorizontal() {}
  virtual void CalculateLayoutInputVertical() {}
  // A negative value means "no opinion".
  virtual float minWidth() const = 0;
  virtual float preferredWidth() const = 0;
  virtual float flexibleWidth() const = 0;
  virtual float minHeight() const = 0;
  virtual float preferredHeight() const = 0;
  virtual float flexibleHeight() const = 0;
  virtual int layoutPriority() const = 0;
};

// An element with no minimum and no flexibility at priority 0, as graphics
// that only prefer a size (images, text) report.
class ContentLayoutElement : public ILayoutElement {
 public:
  float minWidth() const override { return 0; }
  float flexibleWidth() const override { return -1; }
  float minHeight() const override { return 0; }
  float flexibleHeight() const override { return -1; }
  int layoutPriority() const override { return 0; }
};

class ILayoutController {
 public:
  virtual ~ILayoutController() = default;
  virtual void SetLayoutHorizontal() = 0;
  virtual void SetLayoutVertical() = 0;
};
// Sizes its own RectTransform (run before the groups on the same object).
class ILayoutSelfController : public ILayoutController {};
// Places its children.
class ILayoutGroup : public ILayoutController {};
// An element a parent group leaves out.
class ILayoutIgnorer {
 public:
  virtual ~ILayoutIgnorer() = default;
  virtual bool ignoreLayout() const = 0;
};

class LayoutUtility {
 public:
  LayoutUtility() = delete;
  // The winning element's value: the highest priority among the object's
  // enabled elements that have an opinion, the largest value among equals;
  // `fallback` when none has one.
  static float GetLayoutProperty(const RectTransform& rect, float (ILayoutElement::*property)() const,
                                 float fallback);
  static float GetMinWidth(const RectTransform& r) { return GetLayoutProperty(r, &ILayoutElement::minWidth, 0); }
  static float GetMinHeight(const RectTransform& r) { return GetLayoutProperty(r, &ILayoutElement::minHeight, 0); }
  // Never below the minimum.
  static float GetPreferredWidth(const RectTransform& r);
  static float GetPreferredHeight(const RectTransform& r);
  static float GetFlexibleWidth(const RectTransform& r) {
    return GetLayoutProperty(r, &ILayoutElement::flexibleWidth, 0);
  }
  static float GetFlexibleHeight(const RectTransform& r) {
    return GetLayoutProperty(r, &ILayoutElement::flexibleHeight, 0);
  }
  static float GetMinSize(const RectTransform& r, int axis) { return axis == 0 ? GetMinWidth(r) : GetMinHeight(r); }
  static float GetPreferredSize(const RectTransform& r, int axis) {
    return axis == 0 ? GetPreferredWidth(r) : GetPreferredHeight(r);
  }
  static float GetFlexibleSize(const RectTransform& r, int axis) {
    return axis == 0 ? GetFlexibleWidth(r) : GetFlexibleHeight(r);
  }
};

class LayoutRebuilder {
 public:
  LayoutRebuilder() = delete;
  // Runs the whole layout of `layoutRoot`'s subtree now.
  static void ForceRebuildLayoutImmediate(RectTransform& layoutRoot);
  // Queues the layout root above `rect` (its topmost ancestor chain of
  // enabled layout groups) for the rebuild before the next frame.
  static void MarkLayoutForRebuild(RectTransform& rect);
  // Runs every queued rebuild.
  static void RebuildPending();
};

// LayoutElement: overrides the sizes other elements on its object report.
class LayoutElement final : public UIBehaviour, public ILayoutElement, public ILayoutIgnorer {
  MOON_OBJECT(LayoutElement)

 public:
  bool ignoreLayout() const override { return ignoreLayout_; }
  void SetIgnoreLayout(bool v) { Set(ignoreLayout_, v); }
  float minWidth() const override { return minWidth_; }
  void SetMinWidth(float v) { Set(minWidth_, v); }
  float minHeight() const override { return minHeight_; }
  void SetMinHeight(float v) { Set(minHeight_, v); }
  float preferredWidth() const override { return preferredWidth_; }
  void SetPreferredWidth(float v) { Set(preferredWidth_, v); }
  float preferredHeight() const override { return preferredHeight_; }
  void SetPreferredHeight(float v) { Set(preferredHeight_, v); }
  float flexibleWidth() const override { return flexibleWidth_; }
  void SetFlexibleWidth(float v) { Set(flexibleWidth_, v); }
  float flexibleHeight() const override { return flexibleHeight_; }
  void SetFlexibleHeight(float v) { Set(flexibleHeight_, v); }
  int layoutPriority() const override { return layoutPriority_; }
  void SetLayoutPriority(int v) { Set(layoutPriority_, v); }

 protected:
  void OnEnable() override { SetDirty(); }
  void OnDisable() override { SetDirty(); }

 private:
  template <typename T>
  void Set(T& field, T v) {
    if (field == v) return;
    field = v;
    SetDirty();
  }
  void SetDirty();

  bool ignoreLayout_ = false;
  float minWidth_ = -1, minHeight_ = -1, preferredWidth_ = -1, preferredHeight_ = -1, flexibleWidth_ = -1,
        flexibleHeight_ = -1;
  int layoutPriority_ = 1;
};

// LayoutController: a controller the frame checks for changes it did not
// hear of (its rect resized, its children added, removed or toggled).
class LayoutController : public UIBehaviour {
  MOON_OBJECT(LayoutController)

 public:
  ~LayoutController() override;
  // Marks its layout for rebuild.
  void SetDirty();
  // Marks it dirty if its rect or its children changed since last seen.
  void CheckForChanges();

 protected:
  LayoutController() = default;
  void OnEnable() override;
  void OnDisable() override;
  // Remembers what it laid out against.
  void Seen();

 private:
  Vector2 seenSize_{-1, -1};
  uint64_t seenChildren_ = 0;
};

// LayoutGroup: places the active children that do not ignore layout inside
// its rect less padding, aligned by childAlignment. It is an element too:
// its totals are the sizes it needs.
class LayoutGroup : public LayoutController, public ILayoutElement, public ILayoutGroup {
  MOON_OBJECT(LayoutGroup)

 public:
  const RectOffset& padding() const { return padding_; }
  void SetPadding(const RectOffset& p);
  TextAnchor childAlignment() const { return childAlignment_; }
  void SetChildAlignment(TextAnchor a) { Set(childAlignment_, a); }

  void CalculateLayoutInputHorizontal() override;
  float minWidth() const override { return totalMin_[0]; }
  float preferredWidth() const override { return totalPreferred_[0]; }
  float flexibleWidth() const override { return totalFlexible_[0]; }
  float minHeight() const override { return totalMin_[1]; }
  float preferredHeight() const override { return totalPreferred_[1]; }
  float flexibleHeight() const override { return totalFlexible_[1]; }
  int layoutPriority() const override { return 0; }

  // The children laid out, as of the last horizontal input pass.
  const std::vector<RectTransform*>& rectChildren() const { return rectChildren_; }

 protected:
  LayoutGroup() = default;
  template <typename T>
  void Set(T& field, T v) {
    if (field == v) return;
    field = v;
    SetDirty();
  }
  float GetTotalMinSize(int axis) const { return totalMin_[axis]; }
  float GetTotalPreferredSize(int axis) const { return totalPreferred_[axis]; }
  float GetTotalFlexibleSize(int axis) const { return totalFlexible_[axis]; }
  void SetLayoutInputForAxis(float min, float preferred, float flexible, int axis);
  // 0, 0.5 or 1 along the axis (top is 0 vertically).
  float GetAlignmentOnAxis(int axis) const;
  // Where content of this size starts inside the padding, by alignment.
  float GetStartOffset(int axis, float requiredSpaceWithoutPadding) const;
  // Anchors the child to the left or top edge, `pos` from it.
  static void SetChildAlongAxis(RectTransform& child, int axis, float pos);
  static void SetChildAlongAxis(RectTransform& child, int axis, float pos, float size);

  std::vector<RectTransform*> rectChildren_;

 private:
  RectOffset padding_;
  TextAnchor childAlignment_ = TextAnchor::UpperLeft;
  Vector2 totalMin_, totalPreferred_, totalFlexible_;
};

// HorizontalOrVerticalLayoutGroup: children in a row or a column, spaced,
// each sized between its minimum and preferred by the room there is, the
// surplus shared by flexibility. Child sizes are taken from the children's
// elements only where controlled; force-expand gives each at least
// flexibility 1.
class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
  MOON_OBJECT(HorizontalOrVerticalLayoutGroup)

 public:
  float spacing() const { return spacing_; }
  void SetSpacing(float v) { Set(spacing_, v); }
  bool childForceExpandWidth() const { return forceExpand_[0]; }
  void SetChildForceExpandWidth(bool v) { Set(forceExpand_[0], v); }
  bool childForceExpandHeight() const { return forceExpand_[1]; }
  void SetChildForceExpandHeight(bool v) { Set(forceExpand_[1], v); }
  bool childControlWidth() const { return control_[0]; }
  void SetChildControlWidth(bool v) { Set(control_[0], v); }
  bool childControlHeight() const { return control_[1]; }
  void SetChildControlHeight(bool v) { Set(control_[1], v); }

 protected:
  HorizontalOrVerticalLayoutGroup() = default;
  void CalcAlongAxis(int axis, bool isVertical);
  void SetChildrenAlongAxis(int axis, bool isVertical);

 private:
  void GetChildSizes(const RectTransform& child, int axis, float& min, float& preferred, float& flexible) const;

  float spacing_ = 0;
  bool forceExpand_[2] = {true, true};
  bool control_[2] = {true, true};
};

class HorizontalLayoutGroup final : public HorizontalOrVerticalLayoutGroup {
  MOON_OBJECT(HorizontalLayoutGroup)

 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, false); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, false); }
  void SetLayoutVertical() override;
};

class VerticalLayoutGroup final : public HorizontalOrVerticalLayoutGroup {
  MOON_OBJECT(VerticalLayoutGroup)

 public:
  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override { CalcAlongAxis(1, true); }
  void SetLayoutHorizontal() override { SetChildrenAlongAxis(0, true); }
  void SetLayoutVertical() override;
};

// GridLayoutGroup: children in cells of one size, filled row by row or
// column by column from a start corner; the column or row count is free
// (as many as fit) or fixed.
class GridLayoutGroup final : public LayoutGroup {
  MOON_OBJECT(GridLayoutGroup)

 public:
  enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
  enum class Axis { Horizontal = 0, Vertical = 1 };
  enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

  Corner startCorner() const { return startCorner_; }
  void SetStartCorner(Corner c) { Set(startCorner_, c); }
  Axis startAxis() const { return startAxis_; }
  void SetStartAxis(Axis a) { Set(startAxis_, a); }
  const Vector2& cellSize() const { return cellSize_; }
  void SetCellSize(const Vector2& s) { Set(cellSize_, s); }
  const Vector2& spacing() const { return spacing_; }
  void SetSpacing(const Vector2& s) { Set(spacing_, s); }
  Constraint constraint() const { return constraint_; }
  void SetConstraint(Constraint c) { Set(constraint_, c); }
  int constraintCount() const { return constraintCount_; }
  // At least 1.
  void SetConstraintCount(int n) { Set(constraintCount_, n < 1 ? 1 : n); }

  void CalculateLayoutInputHorizontal() override;
  void CalculateLayoutInputVertical() override;
  void SetLayoutHorizontal() override { SetCellsAlongAxis(0); }
  void SetLayoutVertical() override;

 private:
  void SetCellsAlongAxis(int axis);

  Corner startCorner_ = Corner::UpperLeft;
  Axis startAxis_ = Axis::Horizontal;
  Vector2 cellSize_{100, 100};
  Vector2 spacing_;
  Constraint constraint_ = Constraint::Flexible;
  int constraintCount_ = 2;
};

// ContentSizeFitter: sizes its own RectTransform to its minimum or preferred
// size along each axis it fits.
class ContentSizeFitter final : public LayoutController, public ILayoutSelfController {
  MOON_OBJECT(ContentSizeFitter)

 public:
  enum class FitMode { Unconstrained = 0, MinSize = 1, PreferredSize = 2 };

  FitMode horizontalFit() const { return fit_[0]; }
  void SetHorizontalFit(FitMode m);
  FitMode verticalFit() const { return fit_[1]; }
  void SetVerticalFit(FitMode m);

  void SetLayoutHorizontal() override { Fit(0); }
  void SetLayoutVertical() override;

 private:
  void Fit(int axis);
  FitMode fit_[2] = {FitMode::Unconstrained, FitMode::Unconstrained};
};

}  // namespace moon::engine
