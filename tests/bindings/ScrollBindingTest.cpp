// Scroll rects and scrollbars as scripts reach them: their settings, the
// normalised position, the scrollbars they drive and their value events.
#include <gtest/gtest.h>

#include "engine/scene/GameObject.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

// Sets up a scroll view with its content and scrollbar entirely in Lua, then compares the
// resulting positions with values worked out from the sizes. C++ reads the same settings back to
// show that the script's enum values arrived as the right constants. Value events depend on
// frames: the clock is advanced and the player stepped once to settle the setup, then again after
// a change, and only that second frame should be heard by the listeners.
class ScrollBindingTest : public test::BoundVmTest {
 protected:
  ScrollBindingTest() : BoundVmTest("GameObject = UnityEngine.GameObject; UI = UnityEngine.UI") {}
};

TEST_F(ScrollBindingTest, ScriptsSetUpAScrollRectAndMoveItsContent) {
  // Content 400 high in a view 100 high leaves 300 to scroll, and the normalised position is 1 at
  // the top and 0 at the bottom. At 0.25 the content has moved up by 0.75 * 300 = 225. With no
  // viewport assigned, viewRect is the view's own transform.
  vm_.DoString(R"(
    local view = GameObject.New('view')
    view:AddComponent('RectTransform').sizeDelta = Vector2.New(200, 100)
    local item = GameObject.New('content')
    local content = item:AddComponent('RectTransform')
    content:SetParent(view.transform, false)
    content.anchorMin = Vector2.New(0, 1)
    content.anchorMax = Vector2.New(0, 1)
    content.pivot = Vector2.New(0, 1)
    content.sizeDelta = Vector2.New(200, 400)
    content.anchoredPosition = Vector2.New(0, 0)
    local scroll = view:AddComponent('ScrollRect')
    scroll.content = content
    scroll.horizontal = false
    scroll.movementType = UI.ScrollRect.MovementType.Clamped
    scroll.scrollSensitivity = 12
    scroll.inertia = false
    scroll.verticalNormalizedPosition = 0.25
    local barObject = GameObject.New('bar')
    barObject:AddComponent('RectTransform'):SetParent(view.transform, false)
    local bar = barObject:AddComponent('Scrollbar')
    bar.numberOfSteps = 5
    bar.value = 0.3
    scroll.verticalScrollbar = bar
    bar.direction = UI.Scrollbar.Direction.BottomToTop
    scroll.verticalScrollbarVisibility = UI.ScrollRect.ScrollbarVisibility.AutoHide
    scroll.velocity = Vector2.New(0, 40)
    scroll:StopMovement()
    y = content.anchoredPosition.y
    normalized = scroll.verticalNormalizedPosition
    stepped = bar.value
    sameBar = scroll.verticalScrollbar == bar
    sameView = scroll.viewRect == view.transform
    speed = scroll.velocity.y
  )");
  EXPECT_NEAR(Number("return y"), 225, 1e-3);
  EXPECT_NEAR(Number("return normalized"), 0.25, 1e-5);
  // Five steps lie 0.25 apart, from 0 to 1, so the 0.3 that was set snaps to 0.25. That is also
  // the scroll position, so linking the bar does not move the content.
  EXPECT_EQ(Number("return stepped"), 0.25);
  // StopMovement clears the velocity of 40 set just before it.
  EXPECT_EQ(Number("return speed"), 0);
  EXPECT_EQ(Number("return (sameBar and sameView) and 1 or 0"), 1);

  auto scroll = engine::GameObject::Find("view")->GetComponent<engine::ScrollRect>();
  ASSERT_TRUE(scroll);
  EXPECT_FALSE(scroll->horizontal());
  EXPECT_EQ(scroll->movementType(), engine::ScrollRect::MovementType::Clamped);
  EXPECT_EQ(scroll->scrollSensitivity(), 12);
  EXPECT_FALSE(scroll->inertia());
  EXPECT_EQ(scroll->verticalScrollbar()->numberOfSteps(), 5);
  EXPECT_EQ(scroll->verticalScrollbar()->direction(), engine::Scrollbar::Direction::BottomToTop);
  EXPECT_EQ(scroll->verticalScrollbarVisibility(), engine::ScrollRect::ScrollbarVisibility::AutoHide);

  // Script listeners hear the frame that moved the content, and the bar it drives.
  clock_.Advance(0.1);
  // This frame runs before any listener is added, so changes made during setup are not counted
  // below.
  player_.Step();
  vm_.DoString(R"(
    local scroll = GameObject.Find('view'):GetComponent('ScrollRect')
    reports, barValues = {}, {}
    scroll.onValueChanged:AddListener(function(v) reports[#reports + 1] = v.y end)
    scroll.verticalScrollbar.onValueChanged:AddListener(function(v) barValues[#barValues + 1] = v end)
    scroll.verticalNormalizedPosition = 0.75
  )");
  clock_.Advance(0.1);
  player_.Step();
  // One move gives one report, although both the content and the bar changed.
  EXPECT_EQ(Number("return #reports"), 1);
  EXPECT_NEAR(Number("return reports[1]"), 0.75, 1e-5);
  EXPECT_EQ(Number("return #barValues"), 1);
  // 0.75 is itself one of the bar's steps, so the comparison can be exact; the content's position
  // is computed from the layout and needs a tolerance.
  EXPECT_EQ(Number("return barValues[1]"), 0.75);

  // Numbers outside the enum, above or below, are refused with an error naming the setting.
  EXPECT_NE(ErrorOf("GameObject.Find('view'):GetComponent('ScrollRect').movementType = 3").find("movement type"),
            std::string::npos);
  EXPECT_NE(ErrorOf("GameObject.Find('bar'):GetComponent('Scrollbar').direction = -1").find("direction"),
            std::string::npos);
  // The refused assignment left the earlier value in place.
  EXPECT_EQ(scroll->movementType(), engine::ScrollRect::MovementType::Clamped);
}

}  // namespace
}  // namespace moon::bindings
