// A scroll rect and its scrollbars driven by scripted input through the
// event system, the input module and the graphic raycaster: drags, the
// wheel, the movement types, inertia, normalised positions and the bars
// that follow (and move) the content.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "support/UiSceneFixture.h"

using namespace moon::engine;

namespace {

class UiScrollTest : public test::UiSceneFixture {
 protected:
  // An image placed by its lower-left corner in its parent's rect.
  static std::shared_ptr<Image> Panel(const std::string& name, const std::shared_ptr<Transform>& under, Rect r) {
    return Place(name, under, {0, 0}, {0, 0}, {0, 0}, r.position(), r.size())->AddComponent<Image>();
  }
  // A 200 x 100 view at (50, 50) over a 200 x 400 list hanging from its top.
  std::shared_ptr<ScrollRect> MakeView(Vector2 contentSize = {200, 400}) {
    auto view = Panel("view", canvas, {50, 50, 200, 100});
    auto content = Panel("content", view->transform(), {0, 0, contentSize.x, contentSize.y})->rectTransform();
    content->SetAnchorMin({0, 1});
    content->SetAnchorMax({0, 1});
    content->SetPivot({0, 1});
    content->SetAnchoredPosition({0, 0});
    auto scroll = view->gameObject()->AddComponent<ScrollRect>();
    scroll->SetContent(content);
    return scroll;
  }
  // A vertical bar, 20 x 100 at (210, 0) in `under` (beside a view at 50, 50),
  // whose handle fills its share.
  std::shared_ptr<Scrollbar> MakeBar(const std::shared_ptr<Transform>& under) {
    auto track = Panel("bar", under, {210, 0, 20, 100});
    auto handle = Panel("handle", track->transform(), {0, 0, 0, 0})->rectTransform();
    handle->SetSizeDelta({0, 0});
    auto bar = track->gameObject()->AddComponent<Scrollbar>();
    bar->SetDirection(Scrollbar::Direction::BottomToTop);
    bar->SetHandleRect(handle);
    return bar;
  }
  static std::string At(float x, float y) { return "mouse move " + std::to_string(x) + " " + std::to_string(y); }
  // Presses below (x, y) and drags past the threshold to it: the drag starts there.
  void BeginDrag(float x, float y) {
    Frame(At(x, y - 20) + ";mouse down 0");
    Frame(At(x, y));
  }
  static float Y(const std::shared_ptr<ScrollRect>& s) { return s->content()->anchoredPosition().y; }
};

TEST_F(UiScrollTest, ADragMovesTheContentWithThePointerWithinItsRange) {
  auto scroll = MakeView();
  Frame();
  BeginDrag(100, 100);
  Frame(At(100, 130));
  EXPECT_FLOAT_EQ(Y(scroll), 30);
  EXPECT_FLOAT_EQ(scroll->content()->anchoredPosition().x, 0);
  Frame(At(100, 100));
  EXPECT_FLOAT_EQ(Y(scroll), 0);
  // A view that does not scroll vertically keeps the content there.
  scroll->SetVertical(false);
  Frame(At(100, 140));
  EXPECT_FLOAT_EQ(Y(scroll), 0);
}

TEST_F(UiScrollTest, ClampedContentStopsAtBothEdges) {
  auto scroll = MakeView();
  scroll->SetMovementType(ScrollRect::MovementType::Clamped);
  Frame();
  BeginDrag(100, 100);
  Frame(At(100, 50));  // would pull the top below the view's top
  EXPECT_FLOAT_EQ(Y(scroll), 0);
  Frame(At(100, 600));  // would lift the bottom above the view's bottom
  EXPECT_FLOAT_EQ(Y(scroll), 300);
  Frame("mouse up 0");
  Frame();
  EXPECT_FLOAT_EQ(Y(scroll), 300);
  // The wheel is held by the same edges.
  scroll->SetScrollSensitivity(50);
  Frame(At(100, 100) + ";scroll 0 -1");
  EXPECT_FLOAT_EQ(Y(scroll), 300);
}

TEST_F(UiScrollTest, ElasticContentOvershootsLessThanThePointerAndSpringsBack) {
  auto scroll = MakeView();
  Frame();
  BeginDrag(100, 100);
  Frame(At(100, 50));
  // 50 past the edge gives way as a rubber band over a 100-unit view.
  const float rubber = (1 - 1 / (50 * 0.55f / 100 + 1)) * 100;
  EXPECT_NEAR(Y(scroll), -rubber, 1e-4);
  Frame();  // held still: no speed to carry
  Frame("mouse up 0");
  std::vector<float> ys{Y(scroll)};
  for (int i = 0; i < 12; ++i) {
    Frame();
    ys.push_back(Y(scroll));
  }
  EXPECT_LT(ys[0], -1);
  EXPECT_LT(ys[1], -0.5f);  // not in one frame
  for (size_t i = 1; i < ys.size(); ++i) EXPECT_GE(ys[i], ys[i - 1]) << i;  // straight back, no overshoot
  EXPECT_NEAR(ys.back(), 0, 0.01);
  EXPECT_LE(ys.back(), 0);
}

TEST_F(UiScrollTest, ReleasedDragsGlideOnSlowingDownUntilStopped) {
  auto scroll = MakeView();
  Frame();
  BeginDrag(100, 100);
  for (int i = 1; i <= 3; ++i) Frame(At(100, 100 + 30.0f * i));
  EXPECT_FLOAT_EQ(Y(scroll), 90);
  EXPECT_NEAR(scroll->velocity().y, 300, 1e-3);  // 30 units a frame of 0.1 s
  Frame("mouse up 0");
  std::vector<float> steps;
  float last = 90;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) Frame();
    steps.push_back(Y(scroll) - last);
    last = Y(scroll);
  }
  // The speed falls by decelerationRate^dt each frame.
  const float k = std::pow(0.135f, 0.1f);
  EXPECT_NEAR(steps[0], 300 * k * 0.1f, 1e-3);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_NEAR(steps[i], steps[i - 1] * k, 1e-3);
  scroll->StopMovement();
  EXPECT_EQ(scroll->velocity(), Vector2::zero());
  const float stopped = Y(scroll);
  Frame();
  EXPECT_FLOAT_EQ(Y(scroll), stopped);

  // Without inertia a release stops the content where it is.
  scroll->SetInertia(false);
  BeginDrag(100, 100);
  Frame(At(100, 130));
  Frame("mouse up 0");
  const float held = Y(scroll);
  Frame();
  EXPECT_FLOAT_EQ(Y(scroll), held);
}

TEST_F(UiScrollTest, TheWheelScrollsBySensitivityAlongTheViewsAxis) {
  auto scroll = MakeView({400, 400});
  scroll->SetMovementType(ScrollRect::MovementType::Unrestricted);  // no spring to blur the steps
  scroll->SetScrollSensitivity(10);
  Frame(At(100, 100));
  Frame("scroll 0 -1");  // wheel down: the content rises to show what is below
  EXPECT_FLOAT_EQ(Y(scroll), 10);
  Frame("scroll 0 2");
  EXPECT_FLOAT_EQ(Y(scroll), -10);
  EXPECT_FLOAT_EQ(scroll->content()->anchoredPosition().x, 0);
  // A horizontal-only view turns the wheel into sideways scrolling.
  scroll->SetVertical(false);
  Frame("scroll 0 -3");
  EXPECT_FLOAT_EQ(scroll->content()->anchoredPosition().x, 30);
  EXPECT_FLOAT_EQ(Y(scroll), -10);
  // Outside the view the wheel reaches nothing.
  Frame(At(350, 250) + ";scroll 0 -1");
  EXPECT_FLOAT_EQ(scroll->content()->anchoredPosition().x, 30);
}

TEST_F(UiScrollTest, NormalizedPositionsPlaceTheContentAndRoundTrip) {
  // Content 600 x 400 in the 200 x 100 view: 400 and 300 units hidden.
  auto scroll = MakeView({600, 400});
  Frame();
  struct Case {
    Vector2 normalized;
    Vector2 anchored;
  };
  const Case cases[] = {
      {{0, 1}, {0, 0}},          {{1, 0}, {-400, 300}},   {{0.5f, 0.5f}, {-200, 150}},
      {{0.25f, 0.75f}, {-100, 75}}, {{1.5f, -0.5f}, {-600, 450}},  // past the ends: not clamped
  };
  for (const Case& c : cases) {
    scroll->SetNormalizedPosition(c.normalized);
    const Vector2 at = scroll->content()->anchoredPosition();
    EXPECT_NEAR(at.x, c.anchored.x, 1e-3) << c.normalized.x;
    EXPECT_NEAR(at.y, c.anchored.y, 1e-3) << c.normalized.y;
    EXPECT_NEAR(scroll->horizontalNormalizedPosition(), c.normalized.x, 1e-5);
    EXPECT_NEAR(scroll->verticalNormalizedPosition(), c.normalized.y, 1e-5);
  }
  // Content no larger than the view has nothing to scroll.
  auto small = MakeView({200, 50});
  Frame();
  small->SetVerticalNormalizedPosition(0.3f);
  EXPECT_FLOAT_EQ(Y(small), 0);
  EXPECT_EQ(small->verticalNormalizedPosition(), 0);
}

TEST_F(UiScrollTest, OnValueChangedReportsEachFrameThePositionMoved) {
  auto scroll = MakeView();
  scroll->SetMovementType(ScrollRect::MovementType::Unrestricted);
  std::vector<Vector2> seen;
  scroll->onValueChanged().AddListener([&](Vector2 v) { seen.push_back(v); });
  Frame();
  Frame();
  EXPECT_TRUE(seen.empty());  // nothing moved
  scroll->SetVerticalNormalizedPosition(0.25f);
  EXPECT_TRUE(seen.empty());  // reported by the frame, not the setter
  Frame();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NEAR(seen[0].y, 0.25f, 1e-5);
  Frame();
  EXPECT_EQ(seen.size(), 1u);
  // A change of the content's size is a change of position too.
  scroll->content()->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 700);
  Frame();
  ASSERT_EQ(seen.size(), 2u);
}

TEST_F(UiScrollTest, ScrollbarsFollowTheContentAndMoveItWhenDragged) {
  auto scroll = MakeView();
  auto bar = MakeBar(scroll->transform());
  scroll->SetVerticalScrollbar(bar);
  Frame();
  EXPECT_FLOAT_EQ(bar->size(), 0.25f);  // 100 of 400 shown
  EXPECT_FLOAT_EQ(bar->value(), 1);     // at the top
  scroll->SetVerticalNormalizedPosition(0.5f);
  Frame();
  EXPECT_FLOAT_EQ(bar->value(), 0.5f);
  EXPECT_FLOAT_EQ(bar->handleRect()->anchorMin().y, 0.375f);
  EXPECT_FLOAT_EQ(bar->handleRect()->anchorMax().y, 0.625f);

  // Grab the handle (screen y 87.5 to 112.5 around its centre at 100), 2.5
  // above its centre, and drag it down 12.5: its anchor box then starts at
  // 25 of the 75 units it travels.
  Frame(At(270, 102.5f) + ";mouse down 0");
  Frame(At(270, 90));
  EXPECT_NEAR(bar->value(), 1.0f / 3, 1e-5);
  EXPECT_NEAR(Y(scroll), 200, 1e-3);
  Frame("mouse up 0");
  EXPECT_NEAR(scroll->verticalNormalizedPosition(), 1.0f / 3, 1e-5);
}

TEST_F(UiScrollTest, PressingTheTrackPagesTowardsThePointerUntilTheHandleIsThere) {
  auto holder = Panel("holder", canvas, {50, 50, 200, 100});
  auto bar = MakeBar(holder->transform());
  bar->SetSize(0.25f);
  bar->SetValue(1);
  std::vector<float> seen;
  bar->onValueChanged().AddListener([&](float v) { seen.push_back(v); });
  Frame(At(270, 55) + ";mouse down 0");  // near the bottom of the track
  for (int i = 0; i < 6; ++i) Frame();
  EXPECT_EQ(seen, (std::vector<float>{0.75f, 0.5f, 0.25f, 0}));
  Frame("mouse up 0");
  EXPECT_FLOAT_EQ(bar->handleRect()->anchorMin().y, 0);
  EXPECT_FLOAT_EQ(bar->handleRect()->anchorMax().y, 0.25f);
}

TEST_F(UiScrollTest, ScrollbarStepsAndMovesAlongItsAxis) {
  auto holder = Panel("holder", canvas, {50, 50, 200, 100});
  auto bar = MakeBar(holder->transform());
  bar->SetNumberOfSteps(5);
  bar->SetValue(0.3f);
  EXPECT_FLOAT_EQ(bar->value(), 0.25f);
  bar->SetValue(7);
  EXPECT_FLOAT_EQ(bar->value(), 1);
  bar->SetValue(0.5f);
  Frame();
  bar->Select();
  Frame("key down UpArrow");
  EXPECT_FLOAT_EQ(bar->value(), 0.75f);
  Frame("key up UpArrow;key down LeftArrow");  // across its axis: no change
  EXPECT_FLOAT_EQ(bar->value(), 0.75f);
  Frame("key up LeftArrow;key down DownArrow");
  EXPECT_FLOAT_EQ(bar->value(), 0.5f);
  // Reversed, up lowers the value.
  bar->SetDirection(Scrollbar::Direction::TopToBottom);
  Frame("key up DownArrow;key down UpArrow");
  EXPECT_FLOAT_EQ(bar->value(), 0.25f);
  EXPECT_FLOAT_EQ(bar->handleRect()->anchorMax().y, 1 - 0.25f * (1 - bar->size()));
  // A neighbour named for that way takes the move instead.
  auto other = Panel("other", holder->transform(), {0, 0, 50, 50})->gameObject()->AddComponent<Button>();
  bar->SetNavigationMode(Selectable::NavigationMode::Explicit);
  bar->SetSelectOnUp(other);
  Frame("key up UpArrow");
  Frame("key down UpArrow");
  EXPECT_FLOAT_EQ(bar->value(), 0.25f);
  EXPECT_EQ(system->currentSelectedGameObject(), other->gameObject());
}

TEST_F(UiScrollTest, AutoHiddenBarsShowOnlyWhenNeededAndTheViewportMakesRoomForThem) {
  auto scroll = MakeView({200, 400});
  // A viewport child stretched over the view, holding the content.
  auto viewport = Panel("viewport", scroll->transform(), {0, 0, 0, 0})->rectTransform();
  viewport->SetAnchorMin({0, 0});
  viewport->SetAnchorMax({1, 1});
  viewport->SetSizeDelta({0, 0});
  scroll->content()->SetParent(viewport, false);
  scroll->SetViewport(viewport);
  auto bar = MakeBar(scroll->transform());
  scroll->SetVerticalScrollbar(bar);
  scroll->SetVerticalScrollbarVisibility(ScrollRect::ScrollbarVisibility::AutoHideAndExpandViewport);
  Frame();
  EXPECT_TRUE(bar->gameObject()->activeSelf());
  // 20 for the bar less the default spacing of -3.
  EXPECT_FLOAT_EQ(viewport->rect().width, 183);
  scroll->content()->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, 60);
  Frame();
  EXPECT_FALSE(bar->gameObject()->activeSelf());
  EXPECT_FLOAT_EQ(viewport->rect().width, 200);
  // Permanent bars show whenever their axis scrolls.
  scroll->SetVerticalScrollbarVisibility(ScrollRect::ScrollbarVisibility::Permanent);
  Frame();
  EXPECT_TRUE(bar->gameObject()->activeSelf());
  scroll->SetVertical(false);
  Frame();
  EXPECT_FALSE(bar->gameObject()->activeSelf());
}

TEST_F(UiScrollTest, InstantiateCopiesTheSettingsAndPointsAtTheCopiesParts) {
  auto scroll = MakeView();
  auto bar = MakeBar(scroll->transform());
  scroll->SetVerticalScrollbar(bar);
  scroll->SetMovementType(ScrollRect::MovementType::Clamped);
  scroll->SetScrollSensitivity(7);
  scroll->SetHorizontal(false);
  bar->SetNumberOfSteps(3);
  auto copyGo = std::dynamic_pointer_cast<GameObject>(EngineObject::Instantiate(scroll->gameObject()));
  ASSERT_TRUE(copyGo);
  auto copy = copyGo->GetComponent<ScrollRect>();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->movementType(), ScrollRect::MovementType::Clamped);
  EXPECT_EQ(copy->scrollSensitivity(), 7);
  EXPECT_FALSE(copy->horizontal());
  ASSERT_TRUE(copy->content());
  EXPECT_NE(copy->content(), scroll->content());
  EXPECT_EQ(copy->content()->gameObject()->transform()->parent(), copyGo->transform());
  ASSERT_TRUE(copy->verticalScrollbar());
  EXPECT_NE(copy->verticalScrollbar(), bar);
  EXPECT_EQ(copy->verticalScrollbar()->numberOfSteps(), 3);
}

}  // namespace
