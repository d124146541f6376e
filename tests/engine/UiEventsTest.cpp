// Pointer events over real UI graphics: the graphic raycaster picks what
// lies under the pointer on an overlay canvas, and buttons answer clicks
// and submits fed as scripted input.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiSceneFixture.h"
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
#include "core/Exception.h"
#include "engine/physics/BoxCollider.h"
#include "engine/render/Camera.h"

using namespace moon::engine;

namespace {

class UiEventsTest : public test::UiSceneFixture {
 protected:
  // Places an image by its bottom left corner, in pixels from the bottom left corner of its
  // parent, so nested rects are relative and not screen positions.
  std::shared_ptr<Image> Panel(const std::string& name, const std::shared_ptr<Transform>& under, Rect r) {
    return Place(name, under, {0, 0}, {0, 0}, {0, 0}, r.position(), r.size())->AddComponent<Image>();
  }
  std::shared_ptr<Button> MakeButton(const std::string& name, const std::shared_ptr<Transform>& under, Rect r,
                                     int& clicks) {
    auto image = Panel(name, under, r);
    auto button = image->gameObject()->AddComponent<Button>();
    // The counter is captured by reference and must outlive the button's clicks. Several buttons
    // may share one counter.
    button->onClick().AddListener([&clicks] { ++clicks; });
    return button;
  }
  // This overload hides the fixture's Click inside the class, hence the qualified call. Without it
  // the name would find only this two-float version.
  void Click(float x, float y) { UiSceneFixture::Click({x, y}); }
};

TEST_F(UiEventsTest, AGraphicOnTopTakesThePointerUnlessItIsNoRaycastTarget) {
  int clicks = 0;
  auto button = MakeButton("button", canvas, {0, 0, 200, 200}, clicks);
  auto cover = Panel("cover", canvas, {50, 50, 100, 100});  // drawn after the button, over it
  // Inside the button but outside the cover, which spans 50 to 150 both ways.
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
  // Outside the button, which ends at 200, so the count stays.
  Click(300, 250);
  EXPECT_EQ(clicks, 3);
}

TEST_F(UiEventsTest, AMaskBlocksThePointerOutsideIt) {
  int clicks = 0;
  auto viewport = Panel("viewport", canvas, {0, 0, 100, 100});
  viewport->gameObject()->AddComponent<RectMask2D>();
  MakeButton("row", viewport->transform(), {0, 50, 100, 100}, clicks);  // its top half sticks out
  // The row spans y 50 to 150 and the viewport ends at 100, so this point is on the row but
  // masked. The next, at y 80, is inside both.
  Click(50, 120);
  EXPECT_EQ(clicks, 0);
  Click(50, 80);
  EXPECT_EQ(clicks, 1);
}

TEST_F(UiEventsTest, AButtonTintsByStateAndASubmitPressesItUnlessNotInteractable) {
  int clicks = 0;
  auto button = MakeButton("button", canvas, {0, 0, 100, 100}, clicks);
  auto image = button->GetComponent<Image>();
  // Kept as a copy, to compare the image's tint with at each state.
  const ColorBlock colors = button->colors();
  Frame("mouse move 50 50");
  EXPECT_EQ(image->color(), colors.highlightedColor);
  Frame("mouse down 0");
  EXPECT_EQ(image->color(), colors.pressedColor);
  // The press alone selects the button, before the release makes it a click.
  EXPECT_EQ(system->currentSelectedGameObject(), button->gameObject());
  Frame("mouse up 0");
  EXPECT_EQ(clicks, 1);
  Frame("mouse move 300 250");
  // The pointer has left, but the button is still selected, so it shows the selected tint and not
  // the normal one.
  EXPECT_EQ(image->color(), colors.selectedColor);
  Frame("key down Return");
  EXPECT_EQ(clicks, 2);
  // No frame runs before the checks: the disabled tint and the loss of the selection must both
  // happen inside this call.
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
  left->SetNavigationMode(Selectable::NavigationMode::Explicit);
  right->SetNavigationMode(Selectable::NavigationMode::Explicit);
  // The link is one way. Nothing is set for the right button, and explicit mode does not work out
  // the way back, so LeftArrow below finds no neighbour.
  left->SetSelectOnRight(right);
  Frame();
  left->Select();
  Frame("key down RightArrow");
  EXPECT_EQ(system->currentSelectedGameObject(), right->gameObject());
  Frame("key up RightArrow;key down LeftArrow");  // no neighbour that way
  EXPECT_EQ(system->currentSelectedGameObject(), right->gameObject());
}

TEST_F(UiEventsTest, ClickedTogglesInAGroupKeepOneOnAndShowTheirCheckMarks) {
  // The group sits on an object of its own, outside the canvas; SetGroup is what ties the toggles
  // to it.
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
    // The index is captured by value because the listener outlives the loop variable. Entries read
    // as index and new state, such as \"1+\" for toggle 1 going on.
    t->onValueChanged().AddListener([&changes, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
    toggles.push_back(t);
  }
  Frame();
  Click(25, 25);
  Click(125, 25);
  // The second click switches toggle 0 off before toggle 1 reports itself on.
  EXPECT_EQ(changes, (std::vector<std::string>{"0+", "0-", "1+"}));
  EXPECT_FALSE(toggles[0]->graphic()->enabled());
  EXPECT_TRUE(toggles[1]->graphic()->enabled());
  changes.clear();
  Click(125, 25);  // the only one on stays on
  EXPECT_TRUE(toggles[1]->isOn());
  EXPECT_EQ(changes, std::vector<std::string>{});
  // With switching off allowed, the same click that changed nothing before now leaves the group
  // with none on.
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
  // Its size starts at zero because the slider shows the value by moving the fill's anchors, as
  // the anchorMax checks below confirm.
  auto fill = Panel("fill", area->transform(), {0, 0, 0, 0});
  fill->SetRaycastTarget(false);
  auto slider = track->gameObject()->AddComponent<Slider>();
  // Set before the listener is added, so seen holds only what the pointer causes.
  slider->SetMaxValue(10);
  slider->SetFillRect(fill->rectTransform());
  std::vector<float> seen;
  slider->onValueChanged().AddListener([&](float v) { seen.push_back(v); });
  Frame("mouse move 150 110;mouse down 0");
  // 50 pixels along a track of 200 is a quarter of the range 0 to 10.
  EXPECT_FLOAT_EQ(slider->value(), 2.5f);
  Frame("mouse move 153 110");  // 3 pixels: under the drag threshold, still followed
  EXPECT_FLOAT_EQ(slider->value(), 2.65f);
  Frame("mouse move 500 110");
  // The pointer is 200 pixels past the track's right end at 300, so the value stops at the
  // maximum.
  EXPECT_FLOAT_EQ(slider->value(), 10);
  EXPECT_EQ(fill->rectTransform()->anchorMax(), Vector2(1, 1));
  Frame("mouse up 0");
  // Done after the release. The value 10 is already whole, so the switch itself adds no entry to
  // seen.
  slider->SetWholeNumbers(true);
  Frame("mouse move 163 110;mouse down 0");
  EXPECT_FLOAT_EQ(slider->value(), 3);  // 3.15 rounds down
  const std::vector<float> expected{2.5f, 2.65f, 10, 3};
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_FLOAT_EQ(seen[i], expected[i]);
  // The value 3 out of 10 puts the fill's right anchor at 0.3 of its area.
  EXPECT_FLOAT_EQ(fill->rectTransform()->anchorMax().x, 0.3f);
}

// Automatic navigation picks, of the selectables ahead of the selected
// one's rect edge, the one with the largest dot / distance squared to its
// centre: nearer and straighter wins, not the nearest nor the straightest.
TEST_F(UiEventsTest, AutomaticNavigationMovesToTheBestScoredSelectableThatWay) {
  struct Case {
    const char* layout;
    std::vector<Rect> rects;
    int start;
    const char* key;
    int expected;  // -1: the selection stays
    Selectable::NavigationMode mode = Selectable::NavigationMode::Automatic;
    // Index of a button to disable before the move, so that the next best one must be chosen; -1
    // disables none.
    int notInteractable = -1;
  };
  // A 3 by 3 grid, row 0 at the bottom: cell = row * 3 + column.
  std::vector<Rect> grid;
  // Cells are 50 wide at a step of 60, which leaves gaps of 10, so neighbours never overlap.
  for (int i = 0; i < 9; ++i) grid.push_back({(i % 3) * 60.0f, (i / 3) * 60.0f, 50, 50});
  // From A's right edge (50, 25): B straight ahead but far (score 125 / 125^2),
  // C up and right (55 / 6625, the best), D the nearest but steep (10 / 5000).
  const std::vector<Rect> spread{{0, 0, 50, 50}, {150, 0, 50, 50}, {80, 60, 50, 50}, {35, 95, 50, 50}};
  // With cell 5 disabled, cells 2 and 8 tie for a move right from cell 4, at 35 / 4825 each, and
  // 2, made first, is expected. In spread, disabling C leaves B the best with 125 / 15625 = 0.008.
  // Going down from C, B scores 35 / 6125 against A's 35 / 7625.
  const Case cases[] = {
      {"grid", grid, 4, "RightArrow", 5},
      {"grid", grid, 4, "LeftArrow", 3},
      {"grid", grid, 4, "UpArrow", 7},
      {"grid", grid, 4, "DownArrow", 1},
      {"grid", grid, 0, "LeftArrow", -1},
      {"grid", grid, 0, "DownArrow", -1},
      {"grid", grid, 8, "DownArrow", 5},
      {"grid", grid, 4, "UpArrow", -1, Selectable::NavigationMode::Horizontal},
      {"grid", grid, 4, "RightArrow", 5, Selectable::NavigationMode::Horizontal},
      {"grid", grid, 4, "RightArrow", -1, Selectable::NavigationMode::Vertical},
      {"grid", grid, 4, "DownArrow", 1, Selectable::NavigationMode::Vertical},
      {"grid", grid, 4, "RightArrow", -1, Selectable::NavigationMode::None},
      {"grid", grid, 4, "RightArrow", 2, Selectable::NavigationMode::Automatic, 5},
      {"spread", spread, 0, "RightArrow", 2},
      {"spread", spread, 0, "RightArrow", 1, Selectable::NavigationMode::Automatic, 2},
      {"spread", spread, 2, "DownArrow", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " from " + std::to_string(c.start) + " " + c.key);
    // Each case builds its buttons under a root of its own, so that destroying the root at the end
    // takes them out of the next case's candidates.
    auto root = Panel("layout", canvas, {0, 0, 400, 300});
    root->SetRaycastTarget(false);
    int clicks = 0;
    std::vector<std::shared_ptr<Button>> buttons;
    for (std::size_t i = 0; i < c.rects.size(); ++i)
      buttons.push_back(MakeButton("b" + std::to_string(i), root->transform(), c.rects[i], clicks));
    buttons[c.start]->SetNavigationMode(c.mode);
    if (c.notInteractable >= 0) buttons[c.notInteractable]->SetInteractable(false);
    Frame();
    buttons[c.start]->Select();
    Frame(std::string("key down ") + c.key);
    // For -1 the start button must still be the selected one.
    const int expected = c.expected < 0 ? c.start : c.expected;
    EXPECT_EQ(system->currentSelectedGameObject(), buttons[expected]->gameObject());
    // Released before the next case, so that its key down is a fresh press even when it uses the
    // same arrow.
    Frame(std::string("key up ") + c.key);
    GameObject::DestroyImmediate(root->gameObject());
  }
}

TEST_F(UiEventsTest, ASliderOnACameraCanvasKeepsItsHandleUnderThePointer) {
  // The fixture's overlay canvas is switched off so that the camera canvas alone answers the
  // pointer.
  canvas->gameObject()->SetActive(false);
  auto camObject = GameObject::Create("ui camera");
  // Off the origin on purpose: pointer positions have to be converted through the camera, and
  // mixing up screen and world coordinates would show.
  camObject->transformRef().SetLocalPosition({3, -2, -10});
  auto cam = camObject->AddComponent<Camera>();
  auto go = GameObject::Create("camera canvas");
  auto cameraCanvas = go->AddComponent<Canvas>();
  go->AddComponent<GraphicRaycaster>();
  cameraCanvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  cameraCanvas->SetWorldCamera(cam);
  cameraCanvas->SetPlaneDistance(7);
  // The canvas spans the screen; its rects are placed from its bottom left.
  auto track = Panel("track", cameraCanvas->rectTransform(), {0, 0, 200, 20});
  auto& trackRect = *track->rectTransform();
  trackRect.SetAnchorMin({0.5f, 0.5f});
  trackRect.SetAnchorMax({0.5f, 0.5f});
  // Measured from the centre of the canvas now that both anchors are there: half the track's width
  // to the left and half its height down.
  trackRect.SetAnchoredPosition({-100, -10});
  auto area = Panel("area", track->transform(), {0, 0, 200, 20});
  area->SetRaycastTarget(false);
  auto handle = Panel("handle", area->transform(), {0, 0, 10, 20});
  handle->SetRaycastTarget(false);
  // Pivot in the middle, so the handle's centre, not its left edge, marks the value.
  handle->rectTransform()->SetPivot({0.5f, 0.5f});
  auto slider = track->gameObject()->AddComponent<Slider>();
  slider->SetHandleRect(handle->rectTransform());
  Frame();
  // The track spans x 100 to 300 on the screen (the canvas's centre is the screen's).
  Frame("mouse move 150 150;mouse down 0");
  EXPECT_NEAR(slider->value(), 0.25f, 1e-3f);
  Frame("mouse move 260 152");
  // (260 - 100) / 200 = 0.8. The 2 pixels of vertical movement do not count.
  EXPECT_NEAR(slider->value(), 0.8f, 1e-3f);
  Vector3 corners[4];
  handle->rectTransform()->GetWorldCorners(corners);
  // Corners 0 and 2 are diagonal opposites, so their mean is the handle's centre. Projected back
  // to the screen, it must lie at the pointer's x.
  const Vector3 centre = cam->WorldToScreenPoint((corners[0] + corners[2]) * 0.5f);
  EXPECT_NEAR(centre.x, 260, 0.05f);
  Frame("mouse up 0");
}

TEST_F(UiEventsTest, ACollider3DBeforeACameraCanvasBlocksItsGraphicsWhenAsked) {
  canvas->gameObject()->SetActive(false);
  auto camObject = GameObject::Create("ui camera");
  camObject->transformRef().SetLocalPosition({0, 0, -10});
  auto cam = camObject->AddComponent<Camera>();
  auto go = GameObject::Create("camera canvas");
  auto cameraCanvas = go->AddComponent<Canvas>();
  auto raycaster = go->AddComponent<GraphicRaycaster>();
  cameraCanvas->SetRenderMode(RenderMode::ScreenSpaceCamera);
  cameraCanvas->SetWorldCamera(cam);
  // The camera is at z -10, which puts the canvas at z -2 and the box, at z -6, between them.
  cameraCanvas->SetPlaneDistance(8);
  int clicks = 0;
  MakeButton("button", cameraCanvas->transform(), {0, 0, 400, 300}, clicks);
  // A box on the camera's axis, halfway to the canvas.
  auto box = GameObject::Create("box");
  box->transformRef().SetLocalPosition({0, 0, -6});
  box->AddComponent<BoxCollider>();
  Frame();
  // The middle of the screen, straight through the box. Colliders are ignored until blocking is
  // asked for, so the button gets this click.
  Click(200, 150);
  EXPECT_EQ(clicks, 1);
  raycaster->SetBlockingObjects(GraphicRaycaster::BlockingObjects::ThreeD);
  Click(200, 150);
  EXPECT_EQ(clicks, 1);
  Click(20, 20);  // beside the box
  EXPECT_EQ(clicks, 2);
  // The refused mode must throw before anything is stored: the check below still finds the earlier
  // setting.
  EXPECT_THROW(raycaster->SetBlockingObjects(GraphicRaycaster::BlockingObjects::TwoD), moon::core::NotSupportedError);
  EXPECT_EQ(raycaster->blockingObjects(), GraphicRaycaster::BlockingObjects::ThreeD);
}

}  // namespace
