// The engine's input reaching the immediate-mode GUI: what is fed to Input
// becomes the GUI's events of that frame, in GUI points.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/gui/Event.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUIFrame.h"
#include "engine/gui/GUIUtility.h"
#include "engine/input/Input.h"
#include "engine/input/InputFeed.h"
#include "engine/input/InputScript.h"
#include "engine/runtime/Screen.h"

using namespace moon::engine;

namespace {

class InputGUIFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Screen::SetResolution(400, 300, false);
    Input::Reset();
    GUIEventQueue::Clear();
    GUIUtility::SetHotControl(0);
    GUIUtility::SetKeyboardControl(0);
  }
  void TearDown() override {
    Input::Reset();
    GUIEventQueue::Clear();
  }
  static void Frame(const std::function<void()>& onGUI) {
    Input::BeginFrame();
    GUIFrame::Run({{1, onGUI}});
  }
};

TEST_F(InputGUIFeedTest, AScriptedClickPressesAGuiButton) {
  int presses = 0;
  auto ui = [&] {
    if (GUI::Button({10, 10, 100, 30}, GUIContent("OK"))) ++presses;
  };
  // Pixels count from the bottom left: y 280 of 300 is GUI y 20, inside the button.
  const InputScript script = InputScript::Parse(
      "1 mouse move 50 280\n1 mouse down 0\n1 mouse up 0\n"
      "2 mouse move 50 100\n2 mouse down 0\n2 mouse up 0\n",  // GUI y 200: below it
      "click.txt");
  script.FeedFrame(1);
  Frame(ui);
  EXPECT_EQ(presses, 1);
  script.FeedFrame(2);
  Frame(ui);
  EXPECT_EQ(presses, 1);
}

TEST_F(InputGUIFeedTest, TypedCharactersAndKeysEditAFocusedTextField) {
  std::string text = "ab";
  auto ui = [&] { text = GUI::TextField({10, 10, 200, 24}, text); };
  InputFeed::MouseMove({190, 280});
  InputFeed::MouseButtonDown(0);
  InputFeed::MouseButtonUp(0);
  InputFeed::KeyDown(KeyCode::Backspace);
  InputFeed::Text("x\xC3\xA9");
  Frame(ui);
  EXPECT_EQ(text, "ax\xC3\xA9");
  EXPECT_EQ(Input::inputString(), "x\xC3\xA9");

  // A held key pressed again is no second press for the GUI either.
  InputFeed::KeyDown(KeyCode::Backspace);
  Frame(ui);
  EXPECT_EQ(text, "ax\xC3\xA9");
  EXPECT_EQ(Input::inputString(), "");
  InputFeed::KeyUp(KeyCode::Backspace);
  InputFeed::KeyDown(KeyCode::Backspace);
  Frame(ui);
  EXPECT_EQ(text, "ax");
}

TEST_F(InputGUIFeedTest, ScrollUpMovesAGuiScrollViewBackTowardsItsTop) {
  Vector2 scroll{0, 100};
  auto ui = [&] {
    scroll = GUI::BeginScrollView({20, 20, 100, 100}, scroll, {0, 0, 80, 400});
    GUI::EndScrollView();
  };
  InputFeed::MouseMove({50, 250});
  InputFeed::Scroll({0, 2});  // the wheel rolled away from the user
  Frame(ui);
  EXPECT_FLOAT_EQ(scroll.y, 60);
  EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 2));
}

TEST(InputScriptTypeTest, TypeTakesTheRestOfTheLineAndNeedsText) {
  Input::Reset();
  InputScript::Parse("1 type hello  big world\n", "t.txt").FeedFrame(1);
  Input::BeginFrame();
  EXPECT_EQ(Input::inputString(), "hello  big world");
  EXPECT_THROW(InputScript::Parse("1 type\n", "t.txt"), InputScriptError);
  Input::Reset();
  GUIEventQueue::Clear();
}

}  // namespace
