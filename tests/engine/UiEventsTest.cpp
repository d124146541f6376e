// Pointer events over real UI graphics: the graphic raycaster picks what
// lies under the pointer on an overlay canvas, and buttons answer clicks
// and submits fed as scripted input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/gui/Event.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "support/UiInputTest.h"

using namespace moon::engine;

namespace {

class UiEventsTest : public test::UiInputTest {
 protected:
  std::shared_ptr<Button> MakeButton(const std::string& name, const std::shared_ptr<Transform>& under, Rect r,
                                     int& clicks) {
    auto image = Panel(name, under, r);
    auto button = image->gameObject()->AddComponent<Button>();
    button->onClick().AddListener([&clicks] { ++clicks; });
    return button;
  }
  void Click(float x, float y) {
    Frame("mouse move " + std::to_string(x) + " " + std::to_string(y) + ";mouse down 0");
    Frame("mouse up 0");
  }
};

TEST_F(UiEventsTest, AGraphicOnTopTakesThePointerUnlessItIsNoRaycastTarget) {
  int clicks = 0;
  auto button = MakeButton("button", canvas, {0, 0, 200, 200}, clicks);
  auto cover = Panel("cover", canvas, {50, 50, 100, 100});  // drawn after the button, over it
  Click(20, 20);
  EXPECT_EQ(clicks, 1);
  Click(100, 100);
  EXPECT_EQ(clicks, 1);  // the cover hides the button there
  cover->SetRaycastTarget(false);
  Click(100, 100);
  EXPECT_EQ(clicks, 2);
  // A child of the button passes its click up to it.
  Panel("label", button->transform(), {80, 80, 20, 20});
  Click(90, 90);
  EXPECT_EQ(clicks, 3);
  Click(300, 250);
  EXPECT_EQ(clicks, 3);
}

TEST_F(UiEventsTest, AMaskBlocksThePointerOutsideIt) {
  int clicks = 0;
  auto viewport = Panel("viewport", canvas, {0, 0, 100, 100});
  viewport->gameObject()->AddComponent<RectMask2D>();
  MakeButton("row", viewport->transform(), {0, 50, 100, 100}, clicks);  // its top half sticks out
  Click(50, 120);
  EXPECT_EQ(clicks, 0);
  Click(50, 80);
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiEventsTest, AButtonTintsByStateAndASubmitPressesItUnlessNotInteractable) {
  int clicks = 0;
  auto button = MakeButton("button", canvas, {0, 0, 100, 100}, clicks);
  auto image = button->GetComponent<Image>();
  const ColorBlock colors = button->colors();
  Frame("mouse move 50 50");
  EXPECT_EQ(image->color(), colors.highlightedColor);
  Frame("mouse down 0");
  EXPECT_EQ(image->color(), colors.pressedColor);
  EXPECT_EQ(system->currentSelectedGameObject(), button->gameObject());
  Frame("mouse up 0");
  EXPECT_EQ(clicks, 1);
  Frame("mouse move 300 250");
  EXPECT_EQ(image->color(), colors.selectedColor);
  Frame("key down Return");
  EXPECT_EQ(clicks, 2);
  button->SetInteractable(false);
  EXPECT_EQ(image->color(), colors.disabledColor);
  EXPECT_EQ(system->currentSelectedGameObject(), nullptr);
  Click(50, 50);
  EXPECT_EQ(clicks, 2);
}

TEST_F(UiEventsTest, ArrowKeysMoveTheSelectionToTheExplicitNeighbour) {
  int clicks = 0;
  auto left = MakeButton("left", canvas, {0, 0, 50, 50}, clicks);
  auto right = MakeButton("right", canvas, {60, 0, 50, 50}, clicks);
  left->SetSelectOnRight(right);
  Frame();
  left->Select();
  Frame("key down RightArrow");
  EXPECT_EQ(system->currentSelectedGameObject(), right->gameObject());
  Frame("key up RightArrow;key down LeftArrow");  // no neighbour that way
  EXPECT_EQ(system->currentSelectedGameObject(), right->gameObject());
}

TEST_F(UiEventsTest, ClickedTogglesInAGroupKeepOneOnAndShowTheirCheckMarks) {
  auto groupGo = GameObject::Create("group");
  auto group = groupGo->AddComponent<ToggleGroup>();
  std::vector<std::shared_ptr<Toggle>> toggles;
  std::vector<std::string> changes;
  for (int i = 0; i < 3; ++i) {
    auto box = Panel("toggle" + std::to_string(i), canvas, {i * 100.0f, 0, 50, 50});
    auto check = Panel("check", box->transform(), {i * 100.0f + 10, 10, 30, 30});
    check->SetRaycastTarget(false);
    auto t = box->gameObject()->AddComponent<Toggle>();
    t->SetGraphic(check);
    t->SetGroup(group);
    t->onValueChanged().AddListener([&changes, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
    toggles.push_back(t);
  }
  Frame();
  Click(25, 25);
  Click(125, 25);
  EXPECT_EQ(changes, (std::vector<std::string>{"0+", "0-", "1+"}));
  EXPECT_FALSE(toggles[0]->graphic()->enabled());
  EXPECT_TRUE(toggles[1]->graphic()->enabled());
  changes.clear();
  Click(125, 25);  // the only one on stays on
  EXPECT_TRUE(toggles[1]->isOn());
  EXPECT_EQ(changes, std::vector<std::string>{});
  group->SetAllowSwitchOff(true);
  Click(125, 25);
  EXPECT_EQ(changes, (std::vector<std::string>{"1-"}));
  EXPECT_FALSE(group->AnyTogglesOn());
}

TEST_F(UiEventsTest, ASliderFollowsTheDragWithoutAThresholdAndClampsAtItsEnds) {
  // A 200-pixel track at x 100; its fill area holds the fill.
  auto track = Panel("track", canvas, {100, 100, 200, 20});
  auto area = Panel("area", track->transform(), {0, 0, 200, 20});
  area->SetRaycastTarget(false);
  auto fill = Panel("fill", area->transform(), {0, 0, 0, 0});
  fill->SetRaycastTarget(false);
  auto slider = track->gameObject()->AddComponent<Slider>();
  slider->SetMaxValue(10);
  slider->SetFillRect(fill->rectTransform());
  std::vector<float> seen;
  slider->onValueChanged().AddListener([&](float v) { seen.push_back(v); });
  Frame("mouse move 150 110;mouse down 0");
  EXPECT_FLOAT_EQ(slider->value(), 2.5f);
  Frame("mouse move 153 110");  // 3 pixels: under the drag threshold, still followed
  EXPECT_FLOAT_EQ(slider->value(), 2.65f);
  Frame("mouse move 500 110");
  EXPECT_FLOAT_EQ(slider->value(), 10);
  EXPECT_EQ(fill->rectTransform()->anchorMax(), Vector2(1, 1));
  Frame("mouse up 0");
  slider->SetWholeNumbers(true);
  Frame("mouse move 163 110;mouse down 0");
  EXPECT_FLOAT_EQ(slider->value(), 3);  // 3.15 rounds down
  const std::vector<float> expected{2.5f, 2.65f, 10, 3};
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_FLOAT_EQ(seen[i], expected[i]);
  EXPECT_FLOAT_EQ(fill->rectTransform()->anchorMax().x, 0.3f);
}

}  // namespace
