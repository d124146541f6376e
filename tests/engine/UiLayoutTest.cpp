/*
 * Builds small trees of rect transforms, lets the layout code size and place them, and compares
 * the results with sums worked out by hand. Node() and Element() make the objects, a group or
 * fitter is set up on the parent, and after each change a rebuild has to run before ExpectPlaced()
 * reads the new rects. Sizes asked of LayoutUtility need no rebuild. The text test forces no
 * rebuild of its own but relies on a changed string to mark the layout.
 */
#include <gtest/gtest.h>

#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/ui/Image.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"

using namespace moon::engine;

namespace {

class LayoutTest : public ::testing::Test {
 protected:
  // A null parent leaves the node as a root. The size is set as a size delta, which equals the
  // rect's size as long as the anchors coincide.
  std::shared_ptr<RectTransform> Node(const char* name, const std::shared_ptr<Transform>& under, Vector2 size) {
    auto go = GameObject::Create(name);
    auto& r = RequireRectTransform(*go);
    auto rt = std::static_pointer_cast<RectTransform>(r.shared_from_this());
    if (under) rt->SetParent(under, false);
    rt->SetSizeDelta(size);
    return rt;
  }
  // A child whose element prefers (pw, ph), at least (mw, mh), with
  // flexibility (fw, fh).
  std::shared_ptr<RectTransform> Element(const std::shared_ptr<Transform>& under, float mw, float pw, float fw,
                                         float mh = -1, float ph = -1, float fh = -1) {
    // The 10 x 10 is only a start, which a group that controls the size replaces. Negative values,
    // the default for the heights, mean no opinion.
    auto rt = Node("element", under, {10, 10});
    auto e = rt->gameObject()->AddComponent<LayoutElement>();
    e->SetMinWidth(mw);
    e->SetPreferredWidth(pw);
    e->SetFlexibleWidth(fw);
    e->SetMinHeight(mh);
    e->SetPreferredHeight(ph);
    e->SetFlexibleHeight(fh);
    return rt;
  }
  static Rect Placed(const RectTransform& r) {
    // The child's rect in its parent's space, from the parent's top-left.
    Vector3 c[4];
    r.GetLocalCorners(c);
    Rect parent = r.ParentRect();
    Vector3 p = r.localPosition();
    // Corner 0 is the lower left, 1 the upper left and 2 the upper right. y is turned round to
    // grow downwards: in a 300 x 50 parent with a centred pivot, a top-left corner at (-140, 20)
    // gives x = -140 + 150 = 10 and y = 25 - 20 = 5.
    return {c[0].x + p.x - parent.xMin(), parent.yMax() - (c[1].y + p.y), c[2].x - c[0].x, c[1].y - c[0].y};
  }
  static void ExpectPlaced(const Rect& expected, const RectTransform& r) {
    Rect got = Placed(r);
    EXPECT_NEAR(expected.x, got.x, 1e-3f);
    EXPECT_NEAR(expected.y, got.y, 1e-3f);
    EXPECT_NEAR(expected.width, got.width, 1e-3f);
    EXPECT_NEAR(expected.height, got.height, 1e-3f);
  }

  ManualClock clock_;
  Player player_{clock_};
};

TEST_F(LayoutTest, LayoutUtilityTakesTheHighestPriorityThenTheLargest) {
  auto r = Node("r", nullptr, {10, 10});
  auto go = r->gameObject();
  auto image = go->AddComponent<Image>();  // priority 0: prefers its sprite size, 0 without
  EXPECT_EQ(LayoutUtility::GetPreferredWidth(*r), 0);
  auto a = go->AddComponent<LayoutElement>();
  a->SetPreferredWidth(40);
  auto b = go->AddComponent<LayoutElement>();
  b->SetPreferredWidth(70);
  // Both elements have the same priority, so the larger value wins.
  EXPECT_EQ(LayoutUtility::GetPreferredWidth(*r), 70);
  a->SetLayoutPriority(2);
  // Priority 2 wins outright, though 40 is less than 70.
  EXPECT_EQ(LayoutUtility::GetPreferredWidth(*r), 40);
  // No opinion (negative) does not count; the minimum floors the preferred.
  a->SetPreferredWidth(-1);
  EXPECT_EQ(LayoutUtility::GetPreferredWidth(*r), 70);
  b->SetMinWidth(90);
  EXPECT_EQ(LayoutUtility::GetPreferredWidth(*r), 90);
  b->SetEnabled(false);
  // b is off and a has no opinion, so the Image's 0 remains.
  EXPECT_EQ(LayoutUtility::GetPreferredWidth(*r), 0);
  EXPECT_EQ(LayoutUtility::GetFlexibleWidth(*r), 0);
}

TEST_F(LayoutTest, HorizontalGroupSharesRoomByMinPreferredAndFlexible) {
  auto row = Node("row", nullptr, {300, 50});
  auto group = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  // Left 10, right 20, top 5 and bottom 5.
  group->SetPadding({10, 20, 5, 5});
  group->SetSpacing(5);
  group->SetChildForceExpandWidth(false);
  group->SetChildForceExpandHeight(false);
  auto a = Element(row, 20, 50, 0);
  auto b = Element(row, 20, 50, 1);
  auto c = Element(row, 20, 50, 3);

  // Preferred total 10 + 150 + 10 + 20 = 190; 110 left over for flex 1 : 3.
  LayoutRebuilder::ForceRebuildLayoutImmediate(*row);
  EXPECT_FLOAT_EQ(group->preferredWidth(), 190);
  // Padding 30, three minimums of 20 and two gaps of 5.
  EXPECT_FLOAT_EQ(group->minWidth(), 100);
  EXPECT_FLOAT_EQ(group->flexibleWidth(), 4);
  ExpectPlaced({10, 5, 50, 0}, *a);  // height: the element's preferred, none given
  // Starts at 10 + 50 + 5 = 65 and gains 110 / 4 = 27.5. c starts at 65 + 77.5 + 5 = 147.5 and
  // ends at 280, where the right padding begins.
  ExpectPlaced({65, 5, 50 + 27.5f, 0}, *b);
  ExpectPlaced({147.5f, 5, 50 + 82.5f, 0}, *c);

  // Narrower than preferred: between minimum and preferred, no flex.
  row->SetSizeDelta({145, 50});
  LayoutRebuilder::ForceRebuildLayoutImmediate(*row);
  // (145 - 100) / (190 - 100) = 0.5 of the way: 35 each.
  ExpectPlaced({10, 5, 35, 0}, *a);
  // Each width is 20 + 0.5 * (50 - 20) = 35, and each start lies 35 + 5 after the one before.
  ExpectPlaced({50, 5, 35, 0}, *b);
  ExpectPlaced({90, 5, 35, 0}, *c);

  // An ignored child and an inactive one take no place.
  b->gameObject()->GetComponent<LayoutElement>()->SetIgnoreLayout(true);
  c->gameObject()->SetActive(false);
  row->SetSizeDelta({300, 50});
  LayoutRebuilder::ForceRebuildLayoutImmediate(*row);
  // Padding 30 plus one child of 50; a single child needs no gap.
  EXPECT_FLOAT_EQ(group->preferredWidth(), 80);
  // No flexibility: the surplus goes to the alignment (upper left).
  ExpectPlaced({10, 5, 50, 0}, *a);
}

TEST_F(LayoutTest, VerticalGroupAlignsUncontrolledChildrenAndForceExpands) {
  auto column = Node("column", nullptr, {100, 200});
  auto group = column->gameObject()->AddComponent<VerticalLayoutGroup>();
  // Without control the children keep their own sizes and the group only moves them.
  group->SetChildControlWidth(false);
  group->SetChildControlHeight(false);
  group->SetChildForceExpandWidth(false);
  group->SetChildForceExpandHeight(false);
  group->SetChildAlignment(TextAnchor::LowerRight);
  group->SetSpacing(10);
  auto a = Node("a", column, {40, 30});
  auto b = Node("b", column, {60, 50});
  LayoutRebuilder::ForceRebuildLayoutImmediate(*column);
  // 90 of 200 used, pushed to the bottom; each child to the right edge.
  ExpectPlaced({60, 110, 40, 30}, *a);
  // a starts at 200 - 90 = 110 and b at 110 + 30 + 10 = 150, which ends it exactly at 200.
  ExpectPlaced({40, 150, 60, 50}, *b);

  // Force-expanded and controlled: the children share the height equally.
  group->SetChildControlHeight(true);
  group->SetChildForceExpandHeight(true);
  LayoutRebuilder::ForceRebuildLayoutImmediate(*column);
  ExpectPlaced({60, 0, 40, 95}, *a);
  // Each gets (200 - 10) / 2 = 95; their own heights of 30 and 50 no longer count. The widths are
  // still uncontrolled and stay as they were.
  ExpectPlaced({40, 105, 60, 95}, *b);
}

TEST_F(LayoutTest, GridFillsRowsFromItsStartCorner) {
  auto grid = Node("grid", nullptr, {250, 300});
  auto g = grid->gameObject()->AddComponent<GridLayoutGroup>();
  g->SetCellSize({100, 40});
  g->SetSpacing({10, 5});
  std::vector<std::shared_ptr<RectTransform>> cells;
  for (int i = 0; i < 5; ++i) cells.push_back(Node("cell", grid, {1, 1}));
  LayoutRebuilder::ForceRebuildLayoutImmediate(*grid);
  // Two columns fit in 250.
  ExpectPlaced({0, 0, 100, 40}, *cells[0]);
  // Two columns take 100 + 10 + 100 = 210, and a third would need 320.
  ExpectPlaced({110, 0, 100, 40}, *cells[1]);
  ExpectPlaced({0, 45, 100, 40}, *cells[2]);
  ExpectPlaced({0, 90, 100, 40}, *cells[4]);
  // Three rows of 40 with two gaps of 5 make 130; no gap follows the last row.
  EXPECT_FLOAT_EQ(g->preferredHeight(), 3 * 45 - 5);

  g->SetStartCorner(GridLayoutGroup::Corner::LowerRight);
  g->SetConstraint(GridLayoutGroup::Constraint::FixedColumnCount);
  // The fixed count holds even where the columns do not fit, so the grid sticks out by 35 on both
  // sides.
  g->SetConstraintCount(3);
  g->SetChildAlignment(TextAnchor::UpperCenter);
  LayoutRebuilder::ForceRebuildLayoutImmediate(*grid);
  // Three columns (320 wide) centred in 250: starting at -35; two rows,
  // filled from the bottom right.
  ExpectPlaced({-35 + 220, 45, 100, 40}, *cells[0]);
  // Cells run leftwards from offset 220 to 110 and 0, and cell 3 then starts the row above at 220
  // again.
  ExpectPlaced({-35 + 110, 45, 100, 40}, *cells[1]);
  ExpectPlaced({-35 + 220, 0, 100, 40}, *cells[3]);
}

TEST_F(LayoutTest, ContentSizeFitterSizesToTheGroupItHolds) {
  auto list = Node("list", nullptr, {100, 10});
  // With the pivot on the top edge, a new height moves only the bottom edge.
  list->SetPivot({0.5f, 1});
  auto group = list->gameObject()->AddComponent<VerticalLayoutGroup>();
  group->SetPadding({0, 0, 4, 6});
  group->SetSpacing(2);
  auto fitter = list->gameObject()->AddComponent<ContentSizeFitter>();
  // The group on the same object works out the preferred height, and the fitter applies it to the
  // rect.
  fitter->SetVerticalFit(ContentSizeFitter::FitMode::PreferredSize);
  for (int i = 0; i < 3; ++i) Element(list, -1, -1, -1, 10, 20, -1);
  LayoutRebuilder::ForceRebuildLayoutImmediate(*list);
  EXPECT_FLOAT_EQ(list->rect().height, 4 + 3 * 20 + 2 * 2 + 6);
  EXPECT_FLOAT_EQ(list->rect().width, 100);  // unconstrained

  fitter->SetHorizontalFit(ContentSizeFitter::FitMode::MinSize);
  LayoutRebuilder::ForceRebuildLayoutImmediate(*list);
  // The children have no opinion on width and there is no side padding, so the minimum is 0.
  EXPECT_FLOAT_EQ(list->rect().width, 0);
}

TEST_F(LayoutTest, TextPrefersItsOwnSizeAndMarksTheLayoutOnChange) {
  auto row = Node("row", nullptr, {500, 40});
  auto group = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
  // Otherwise the label would be stretched over the row's spare width and not show the size its
  // text prefers.
  group->SetChildForceExpandWidth(false);
  auto label = Node("label", row, {10, 10});
  auto text = label->gameObject()->AddComponent<Text>();
  text->SetFontSize(20);
  text->SetText("Hello");
  Canvas::ForceUpdateCanvases();
  float hello = text->preferredWidth();
  EXPECT_GT(hello, 20);
  EXPECT_NEAR(label->rect().width, hello, 1e-3f);

  // A longer string re-lays the row before the next frame.
  text->SetText("Hello, wider world");
  // No rebuild of the row is asked for: SetText() has to mark it, or the label would keep its old
  // width.
  Canvas::ForceUpdateCanvases();
  EXPECT_GT(label->rect().width, hello * 2);
  EXPECT_NEAR(label->rect().width, text->preferredWidth(), 1e-3f);
  EXPECT_NEAR(LayoutUtility::GetPreferredHeight(*label), text->preferredHeight(), 1e-3f);
}

}  // namespace
