/*
 * Checks how a RectTransform turns anchors, pivot, anchored position and size delta into a rect, a
 * local position and world corners, and what survives a resize, a new parent or a copy. The
 * fixture builds a 200 x 100 parent before each test; the tests hang children under it through
 * Rect() and read the results back. The last test derives a root canvas's rect and scale from the
 * static Screen size instead.
 */
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

using namespace moon::engine;

namespace {

void ExpectRect(const Rect& expected, const Rect& actual) {
  EXPECT_NEAR(expected.x, actual.x, 1e-4f);
  EXPECT_NEAR(expected.y, actual.y, 1e-4f);
  EXPECT_NEAR(expected.width, actual.width, 1e-4f);
  EXPECT_NEAR(expected.height, actual.height, 1e-4f);
}

void ExpectVec(const Vector2& expected, const Vector2& actual) {
  EXPECT_NEAR(expected.x, actual.x, 1e-4f);
  EXPECT_NEAR(expected.y, actual.y, 1e-4f);
}

class RectTransformTest : public ::testing::Test {
 protected:
  // A 200 x 100 parent with its pivot in the middle.
  void SetUp() override {
    parent_ = Rect("parent");
    parent_->SetSizeDelta({200, 100});
  }
  // Within the fixture this name hides the engine's Rect type, so the type has to be written
  // moon::engine::Rect there. Parenting with false keeps the local values, not the world position.
  std::shared_ptr<RectTransform> Rect(const char* name, const std::shared_ptr<Transform>& under = nullptr) {
    auto go = GameObject::Create(name);
    auto r = go->AddComponent<RectTransform>();
    if (under) r->SetParent(under, false);
    return r;
  }

  // The player takes the clock in its constructor, so the clock has to be declared first.
  ManualClock clock_;
  Player player_{clock_};
  std::shared_ptr<RectTransform> parent_;
};

TEST_F(RectTransformTest, AddingOneReplacesThePlainTransformKeepingItsPlace) {
  auto root = GameObject::Create("root");
  auto go = GameObject::Create("go");
  auto kid = GameObject::Create("kid");
  go->transformRef().SetParent(root->transform(), false);
  kid->transformRef().SetParent(go->transform(), false);
  go->transformRef().SetLocalPosition({1, 2, 3});
  auto plain = go->transform();

  auto r = go->AddComponent<RectTransform>();
  EXPECT_EQ(go->transform(), r);
  EXPECT_TRUE(plain->IsDestroyed());
  // The replacement takes over both links, the root's child slot and the kid's parent, so neither
  // still points at the old transform.
  EXPECT_EQ(r->parent(), root->transform());
  EXPECT_EQ(root->transformRef().GetChild(0), r);
  EXPECT_EQ(kid->transformRef().parent(), r);
  EXPECT_EQ(r->localPosition(), Vector3(1, 2, 3));
  EXPECT_EQ(go->GetComponent<Transform>(), r);
  EXPECT_THROW(go->AddComponent<RectTransform>(), moon::core::InvalidOperationError);
}

// rect, local position and offsets from anchors, pivot, anchored position
// and size delta inside the 200 x 100 parent (its rect -100..100, -50..50).
TEST_F(RectTransformTest, PlacementFollowsTheAnchorRules) {
  struct Case {
    const char* what;
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    moon::engine::Rect rect;
    Vector2 localPosition, offsetMin, offsetMax;
  };
  // In the last case the anchors span 100 x 60, which the size delta turns into 110 x 40. Pivot
  // (1, 0) is the lower right corner, hence x -110. The pivot's point between the anchors is (50,
  // -30), and adding (-3, 4) gives (47, -26). offsetMin is the anchored position less pivot times
  // size delta, (-13, 4); adding the size delta gives offsetMax (-3, -16).
  const Case cases[] = {
      {"centred", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 20}, {50, 40}, {-25, -20, 50, 40}, {10, 20}, {-15, 0}, {35, 40}},
      {"stretched both ways", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-20, -10}, {-90, -45, 180, 90}, {0, 0}, {10, 5}, {-10, -5}},
      {"top left", {0, 1}, {0, 1}, {0, 1}, {5, -5}, {30, 20}, {0, -20, 30, 20}, {-95, 45}, {5, -25}, {35, -5}},
      {"bottom strip", {0, 0}, {1, 0}, {0.5f, 0}, {0, 10}, {-40, 30}, {-80, 0, 160, 30}, {0, -40}, {20, 10}, {-20, 40}},
      {"partial anchors, corner pivot", {0.25f, 0.2f}, {0.75f, 0.8f}, {1, 0}, {-3, 4}, {10, -20}, {-110, 0, 110, 40}, {47, -26}, {-13, 4}, {-3, -16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = Rect("child", parent_);
    r->SetAnchorMin(c.anchorMin);
    r->SetAnchorMax(c.anchorMax);
    r->SetPivot(c.pivot);
    r->SetSizeDelta(c.sizeDelta);
    r->SetAnchoredPosition(c.anchoredPosition);
    ExpectRect(c.rect, r->rect());
    ExpectVec(c.localPosition, {r->localPosition().x, r->localPosition().y});
    ExpectVec(c.anchoredPosition, r->anchoredPosition());
    ExpectVec(c.offsetMin, r->offsetMin());
    ExpectVec(c.offsetMax, r->offsetMax());
  }
}

TEST_F(RectTransformTest, ChildrenKeepTheirAnchoredPositionWhenTheParentResizes) {
  auto stretched = Rect("stretched", parent_);
  stretched->SetAnchorMin({0, 0});
  stretched->SetAnchorMax({1, 1});
  stretched->SetSizeDelta({-20, -20});
  auto corner = Rect("corner", stretched);
  corner->SetAnchorMin({1, 1});
  corner->SetAnchorMax({1, 1});
  corner->SetSizeDelta({10, 10});
  corner->SetAnchoredPosition({-5, -5});

  // The stretched rect becomes 400 - 20 by 300 - 20 around its centre, which carries the corner's
  // anchors to (190, 140). World and parent coordinates agree because the parent sits at the
  // origin.
  parent_->SetSizeDelta({400, 300});
  ExpectRect({-190, -140, 380, 280}, stretched->rect());
  ExpectVec({-5, -5}, corner->anchoredPosition());
  // The grandchild's corner stays 5 in from the stretched rect's top right.
  Vector3 world[4];
  corner->GetWorldCorners(world);
  EXPECT_NEAR(world[2].x, 190, 1e-4f);
  EXPECT_NEAR(world[2].y, 140, 1e-4f);

  // Anchors and pivot change the placement, never the anchored position.
  corner->SetPivot({0, 0});
  ExpectVec({-5, -5}, corner->anchoredPosition());
  // Both anchors are one point, so the new pivot does not shift the reference: the pivot stays at
  // 185 and the box now runs from 185 to 195.
  EXPECT_NEAR(corner->localPosition().x, 190 - 5, 1e-4f);
}

TEST_F(RectTransformTest, SizingHelpers) {
  auto r = Rect("r", parent_);
  r->SetAnchorMin({0, 0});
  r->SetAnchorMax({1, 1});
  // The anchors already span the parent's 200, so a width of 50 needs a size delta of 50 - 200.
  r->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 50);
  EXPECT_NEAR(r->sizeDelta().x, -150, 1e-4f);
  EXPECT_NEAR(r->rect().width, 50, 1e-4f);

  // Both y anchors move to the top edge, and the centred pivot lands 10 + 30 / 2 = 25 below it.
  // Corners are numbered 0 lower left, 1 upper left, 2 upper right.
  r->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Top, 10, 30);
  EXPECT_EQ(r->anchorMin().y, 1);
  EXPECT_EQ(r->anchorMax().y, 1);
  EXPECT_NEAR(r->anchoredPosition().y, -25, 1e-4f);
  Vector3 world[4];
  r->GetWorldCorners(world);
  EXPECT_NEAR(world[1].y, 50 - 10, 1e-4f);  // top edge, 10 below the parent's
  EXPECT_NEAR(world[0].y, 50 - 40, 1e-4f);

  r->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Right, 4, 20);
  r->GetWorldCorners(world);
  EXPECT_NEAR(world[2].x, 100 - 4, 1e-4f);
  EXPECT_NEAR(world[0].x, 100 - 24, 1e-4f);
}

TEST_F(RectTransformTest, OffsetsSetTheEdgesRelativeToTheAnchors) {
  auto r = Rect("r", parent_);
  r->SetAnchorMin({0, 1});
  r->SetAnchorMax({0, 1});
  r->SetPivot({0.5f, 0.5f});
  // Each setter has to leave the opposite corner alone, or the second call would undo the first.
  // The size is 218 - 2 by -4 + 56, with the centred pivot midway.
  r->SetOffsetMin({2, -56});
  r->SetOffsetMax({218, -4});
  ExpectVec({2, -56}, r->offsetMin());
  ExpectVec({218, -4}, r->offsetMax());
  ExpectVec({216, 52}, r->sizeDelta());
  ExpectVec({110, -30}, r->anchoredPosition());
}

TEST_F(RectTransformTest, ReparentingKeepsAnchoredPositionOrWorldPosition) {
  auto other = Rect("other");
  other->SetSizeDelta({50, 50});
  other->SetLocalPosition({300, 0, 0});
  auto r = Rect("r", parent_);
  r->SetAnchorMin({0, 0});
  r->SetAnchorMax({0, 0});
  r->SetAnchoredPosition({10, 10});

  r->SetParent(other, false);
  ExpectVec({10, 10}, r->anchoredPosition());
  // The new parent's lower left is at -25, so the pivot sits at -15 locally and at 285 in the
  // world.
  EXPECT_NEAR(r->localPosition().x, -25 + 10, 1e-4f);

  Vector3 before = r->position();
  r->SetParent(parent_, true);
  EXPECT_NEAR(r->position().x, before.x, 1e-4f);
  // The kept world position (285, -15) is measured again from the lower left corner of parent_,
  // (-100, -50), which gives (385, 35).
  ExpectVec({before.x + 100, before.y + 50}, r->anchoredPosition());
}

TEST_F(RectTransformTest, InstantiatedCopiesKeepTheirRects) {
  auto r = Rect("item", parent_);
  r->SetAnchorMin({0, 1});
  r->SetAnchorMax({1, 1});
  r->SetPivot({0, 1});
  r->SetSizeDelta({-10, 30});
  r->SetAnchoredPosition({5, -7});
  auto copy = std::dynamic_pointer_cast<GameObject>(EngineObject::Instantiate(r->gameObject(), parent_));
  ASSERT_TRUE(copy);
  auto cr = std::dynamic_pointer_cast<RectTransform>(copy->transform());
  ASSERT_TRUE(cr);
  ExpectRect(r->rect(), cr->rect());
  ExpectVec({5, -7}, cr->anchoredPosition());
  EXPECT_EQ(cr->parent(), parent_);
}

TEST_F(RectTransformTest, RootCanvasCoversTheScreenAtItsScale) {
  Screen::SetResolution(1600, 1200, false);
  auto go = GameObject::Create("canvas");
  auto canvas = go->AddComponent<Canvas>();
  auto scaler = go->AddComponent<CanvasScaler>();
  scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ScaleWithScreenSize);
  scaler->SetReferenceResolution({800, 600});
  // Called directly because no frame is stepped here. Both ratios are 2, so the canvas measures
  // 800 x 600 units, centred on the screen in pixels.
  scaler->Handle();
  auto rt = canvas->rectTransform();
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2);
  ExpectRect({-400, -300, 800, 600}, rt->rect());
  EXPECT_EQ(rt->position(), Vector3(800, 600, 0));
  EXPECT_EQ(rt->localScale(), Vector3(2, 2, 2));

  struct Case {
    CanvasScaler::ScreenMatchMode mode;
    float match;
    Vector2 screen;
    float expected;
  };
  // Against the 800 x 600 reference a 1600 x 600 screen has ratios 2 and 1. Match 0 takes the
  // width's, 1 the height's, 0.5 their geometric mean; Expand takes the smaller, Shrink the
  // larger.
  const Case cases[] = {
      {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0, {1600, 600}, 2},
      {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 1, {1600, 600}, 1},
      {CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.5f, {1600, 600}, std::sqrt(2.0f)},
      {CanvasScaler::ScreenMatchMode::Expand, 0, {1600, 600}, 1},
      {CanvasScaler::ScreenMatchMode::Shrink, 0, {1600, 600}, 2},
  };
  for (const Case& c : cases) {
    scaler->SetScreenMatchMode(c.mode);
    scaler->SetMatchWidthOrHeight(c.match);
    EXPECT_NEAR(scaler->ScaleFor(c.screen), c.expected, 1e-5f);
  }
  scaler->SetUiScaleMode(CanvasScaler::ScaleMode::ConstantPixelSize);
  scaler->SetScaleFactor(1.5f);
  EXPECT_FLOAT_EQ(scaler->ScaleFor({1, 1}), 1.5f);
  EXPECT_THROW(scaler->SetScaleFactor(0), moon::core::ArgumentError);
  // The resolution is static and outlives the fixture, so this test's size must not leak into
  // later tests.
  Screen::SetResolution(640, 480, false);
}

}  // namespace
