// Input fed per frame and read back by frames N, N+1, N+2: key, button,
// mouse and touch edges, axis smoothing, and the input script's text form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/input/Input.h"
#include "engine/input/InputFeed.h"
#include "engine/input/InputScript.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;

namespace {

// Feeds made-up input to InputFeed, steps a player by one frame and checks what Input then
// reports. Feeding only queues an event; Player::Step applies it, so the tests follow the order
// feed, Frame, read. Input is reached through static calls, while the fixture supplies the clock
// and the player that drive it. The script test takes the same path with InputScript::FeedFrame as
// the source of events. The tests without the fixture check parse errors and key names and need no
// frame.
class InputFixture : public ::testing::Test {
 protected:
  InputFixture() : player_(clock_) {}
  // The clock moves before the step, so the step sees the elapsed time. The default of 0.1 s is
  // what the axis and touch numbers below rest on.
  void Frame(double seconds = 0.1) {
    clock_.Advance(seconds);
    player_.Step();
  }

  // Must stay declared before player_: members are built in declaration order and the player is
  // handed this clock. In reverse, the clock is also destroyed last.
  ManualClock clock_;
  Player player_;
};

// Held state and both edges are compared as one value, so a right edge with a wrong held state
// still fails.
struct Reading {
  bool held, down, up;
  bool operator==(const Reading&) const = default;
};

// Feeding before frame N (and, for `release`, before frame N + `releaseAfter`).
TEST_F(InputFixture, EdgesHoldForExactlyOneFrame) {
  struct Case {
    const char* name;
    std::function<void()> press, release;
    std::function<Reading()> read;
  };
  // In each row press, release and read must reach the same control, though by different routes:
  // "Jump" is read by name but fed as Space, and Mouse1 is read as a key but fed as button 1.
  const Case cases[] = {
      {"key", [] { InputFeed::KeyDown(KeyCode::H); }, [] { InputFeed::KeyUp(KeyCode::H); },
       [] { return Reading{Input::GetKey(KeyCode::H), Input::GetKeyDown(KeyCode::H), Input::GetKeyUp(KeyCode::H)}; }},
      {"mouse button", [] { InputFeed::MouseButtonDown(0); }, [] { InputFeed::MouseButtonUp(0); },
       [] { return Reading{Input::GetMouseButton(0), Input::GetMouseButtonDown(0), Input::GetMouseButtonUp(0)}; }},
      {"named button", [] { InputFeed::KeyDown(KeyCode::Space); }, [] { InputFeed::KeyUp(KeyCode::Space); },
       [] { return Reading{Input::GetButton("Jump"), Input::GetButtonDown("Jump"), Input::GetButtonUp("Jump")}; }},
      {"mouse button as its key code", [] { InputFeed::MouseButtonDown(1); }, [] { InputFeed::MouseButtonUp(1); },
       [] {
         return Reading{Input::GetKey(KeyCode::Mouse1), Input::GetKeyDown(KeyCode::Mouse1),
                        Input::GetKeyUp(KeyCode::Mouse1)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(), (Reading{false, false, false})) << "before any event";
    c.press();
    // Nothing may change in the middle of a frame; the event waits for the next step.
    EXPECT_EQ(c.read(), (Reading{false, false, false})) << "fed, not yet applied";
    Frame();  // N
    EXPECT_EQ(c.read(), (Reading{true, true, false}));
    c.press();  // pressing a held key makes no new edge
    Frame();  // N+1
    EXPECT_EQ(c.read(), (Reading{true, false, false}));
    c.release();
    Frame();  // N+2
    EXPECT_EQ(c.read(), (Reading{false, false, true}));
    c.release();  // releasing a key not held: nothing
    Frame();
    EXPECT_EQ(c.read(), (Reading{false, false, false}));

    // Pressed and released for the same frame: down in N, up in N+1.
    c.press();
    c.release();
    Frame();
    // The release is held back by one frame. Were both applied at once, a quick tap would end the
    // frame as not held and a reader polling GetKey would miss it.
    EXPECT_EQ(c.read(), (Reading{true, true, false}));
    Frame();
    EXPECT_EQ(c.read(), (Reading{false, false, true}));
    Frame();
    EXPECT_EQ(c.read(), (Reading{false, false, false}));
  }
}

TEST_F(InputFixture, AnyKeyCoversKeysAndMouseButtons) {
  InputFeed::MouseButtonDown(2);
  Frame();
  EXPECT_TRUE(Input::anyKey());
  EXPECT_TRUE(Input::anyKeyDown());
  InputFeed::KeyDown(KeyCode::A);
  Frame();
  // The edge belongs to the single key: A counts as newly pressed although mouse button 2 was
  // already holding anyKey true.
  EXPECT_TRUE(Input::anyKeyDown());
  InputFeed::MouseButtonUp(2);
  Frame();
  EXPECT_TRUE(Input::anyKey()) << "A is still held";
  EXPECT_FALSE(Input::anyKeyDown());
  InputFeed::KeyUp(KeyCode::A);
  Frame();
  EXPECT_FALSE(Input::anyKey());
}

TEST_F(InputFixture, KeyAxesSmoothTowardTheirRawValue) {
  // Sensitivity and gravity 3 per second: 0.1 s frames move the value 0.3.
  InputFeed::KeyDown(KeyCode::RightArrow);
  // The last step would reach 0.9 + 0.3 = 1.2 and is stopped at the raw value 1. The raw axis is
  // at 1 from the first frame on.
  const float rising[] = {0.3f, 0.6f, 0.9f, 1.0f};
  for (float expected : rising) {
    Frame();
    EXPECT_NEAR(Input::GetAxis("Horizontal"), expected, 1e-5f);
    EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 1.0f);
  }
  // The other way snaps through 0 first.
  InputFeed::KeyUp(KeyCode::RightArrow);
  InputFeed::KeyDown(KeyCode::A);
  // From 1.0 the value drops to 0 and then moves 3 * 0.1 = 0.3 toward -1. Without the snap it
  // would read 0.7 here.
  Frame();
  EXPECT_NEAR(Input::GetAxis("Horizontal"), -0.3f, 1e-5f);
  EXPECT_EQ(Input::GetAxisRaw("Horizontal"), -1.0f);
  // Both ways at once cancel; released, gravity brings it back.
  InputFeed::KeyDown(KeyCode::D);
  // With A and D both held the raw value is 0, so gravity moves -0.3 back by 0.3 in this one
  // frame.
  Frame();
  EXPECT_EQ(Input::GetAxisRaw("Horizontal"), 0.0f);
  EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.0f, 1e-5f);
  InputFeed::KeyUp(KeyCode::A);
  InputFeed::KeyUp(KeyCode::D);
  Frame();
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);

  // A joystick axis is read raw, inside its dead zone as 0; the larger entry wins.
  InputFeed::JoystickAxis(1, 0.1f);
  Frame();
  EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f);
  InputFeed::JoystickAxis(1, -0.6f);
  // The full -0.6 arrives in a single frame, where a key axis would have moved by only 0.3.
  Frame();
  EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), -0.6f);
  EXPECT_FLOAT_EQ(Input::GetAxisRaw("Vertical"), -0.6f);

  EXPECT_THROW(Input::GetAxis("Sideways"), moon::core::ArgumentError);
  EXPECT_THROW(Input::GetButton("Sideways"), moon::core::ArgumentError);
  // Axis 8 is one past the last index, 7, and 1.5 lies outside [-1, 1]. Both are refused while
  // feeding, before any frame runs.
  EXPECT_THROW(InputFeed::JoystickAxis(8, 0), moon::core::ArgumentError);
  EXPECT_THROW(InputFeed::JoystickAxis(0, 1.5f), moon::core::ArgumentError);
}

TEST_F(InputFixture, TheMouseMovesAxesAndScrolls) {
  // This first move only sets a known start, so that the next one has a definite distance: 30
  // right and 10 down.
  InputFeed::MouseMove({100, 50});
  Frame();
  InputFeed::MouseMove({130, 40});
  InputFeed::Scroll({0, 2});
  InputFeed::Scroll({0, 1});
  Frame();
  EXPECT_EQ(Input::mousePosition(), Vector3(130, 40, 0));
  // Mouse axes scale pixels by 0.1: 30 becomes 3.0 and -10 becomes -1.0.
  EXPECT_FLOAT_EQ(Input::GetAxis("Mouse X"), 3.0f);
  EXPECT_FLOAT_EQ(Input::GetAxisRaw("Mouse Y"), -1.0f);
  // Scrolls fed for the same frame add up, 2 + 1 = 3, and the wheel axis scales the sum by 0.1.
  EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 3));
  EXPECT_FLOAT_EQ(Input::GetAxis("Mouse ScrollWheel"), 0.3f);
  Frame();
  EXPECT_EQ(Input::GetAxis("Mouse X"), 0.0f) << "no motion this frame";
  EXPECT_EQ(Input::mouseScrollDelta(), Vector2(0, 0));
  EXPECT_THROW(Input::GetMouseButton(7), moon::core::ArgumentError);
  // Code 510 is one past the last joystick button, 509, just as mouse button 7 is one past the
  // last, 6.
  EXPECT_THROW(Input::GetKey(static_cast<KeyCode>(510)), moon::core::ArgumentError);
}

TEST_F(InputFixture, TouchesGoThroughTheirPhases) {
  InputFeed::TouchBegin(7, {10, 20});
  InputFeed::TouchBegin(3, {50, 50});
  Frame();
  ASSERT_EQ(Input::touchCount(), 2);
  // Touches are indexed in the order they began, not by finger id, so finger 7 comes before finger
  // 3.
  EXPECT_EQ(Input::GetTouch(0).fingerId, 7);
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(0).tapCount, 1);

  InputFeed::TouchMove(7, {16, 28});
  Frame();
  Touch moved = Input::GetTouch(0);
  EXPECT_EQ(moved.phase, TouchPhase::Moved);
  EXPECT_EQ(moved.position, Vector2(16, 28));
  // The distance since the last frame: 16 - 10 = 6 and 28 - 20 = 8.
  EXPECT_EQ(moved.deltaPosition, Vector2(6, 8));
  EXPECT_NEAR(moved.deltaTime, 0.1f, 1e-5f);
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);

  InputFeed::TouchEnd(7);
  InputFeed::TouchCancel(3);
  Frame();
  // An ended or cancelled touch stays listed for one more frame so its last phase can be read; the
  // frame after that drops it.
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Canceled);
  Frame();
  EXPECT_EQ(Input::touchCount(), 0);
  EXPECT_THROW(Input::GetTouch(0), moon::core::ArgumentError);

  // A tap within half a second of the last one on that finger counts on; a
  // begin and end fed together keep their Began frame.
  InputFeed::TouchBegin(7, {16, 28});
  InputFeed::TouchEnd(7);
  // This begin lands 0.2 s after the frame in which finger 7 ended, and at the same spot, so it
  // counts as tap 2.
  Frame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
  EXPECT_EQ(Input::GetTouch(0).tapCount, 2);
  Frame();
  EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Ended);
  Frame(1.0);
  // Two long frames are needed: with one, only 0.33 + 0.1 = 0.43 s would have passed since the
  // touch ended, still inside the half second. Two make about 0.77 s.
  Frame(1.0);  // frames are capped at a third of a second each
  InputFeed::TouchBegin(7, {16, 28});
  Frame();
  EXPECT_EQ(Input::GetTouch(0).tapCount, 1);

  InputFeed::Acceleration({0.1f, -0.2f, -0.97f});
  Frame();
  EXPECT_EQ(Input::acceleration(), Vector3(0.1f, -0.2f, -0.97f));
}

TEST_F(InputFixture, AScriptFeedsEachFrameItsEvents) {
  // The text also exercises the loose parts of the format: a comment, a blank line, an indented
  // event, frame 3 listed before frame 2, and a key given by its number, 275 for RightArrow.
  const InputScript script = InputScript::Parse(R"(# a walk and a click
1 key down RightArrow
1 mouse move 10 20
3 key up 275
2 mouse down 0
2   touch begin 4 1.5 2.5
3 mouse up 0

3 accel 0 0 -1
)",
                                                "walk.txt");
  std::vector<std::string> seen;
  for (int frame = 1; frame <= 3; ++frame) {
    script.FeedFrame(frame);
    Frame();
    // One digit each for right arrow down, right arrow up, mouse down, mouse up, then the touch
    // count.
    seen.push_back(std::to_string(Input::GetKeyDown(KeyCode::RightArrow)) +
                   std::to_string(Input::GetKeyUp(KeyCode::RightArrow)) +
                   std::to_string(Input::GetMouseButtonDown(0)) + std::to_string(Input::GetMouseButtonUp(0)) +
                   std::to_string(Input::touchCount()));
  }
  // Frame 2, for example, reads 00101: the mouse button went down and one touch exists. The touch
  // is never ended, so frame 3 still counts it.
  EXPECT_EQ(seen, (std::vector<std::string>{"10000", "00101", "01011"}));
  EXPECT_EQ(Input::mousePosition(), Vector3(10, 20, 0));
  EXPECT_EQ(Input::acceleration(), Vector3(0, 0, -1));
}

TEST(InputScriptTest, ABadLineIsAnErrorNamingIt) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"1 key down Space\nx key down A\n", "in.txt line 2: frame 'x' is not a whole number"},
      {"0 key down A", "in.txt line 1: frame 0 is before the first frame (1)"},
      {"1 jump", "in.txt line 1: unknown event 'jump'"},
      {"1 key press A", "in.txt line 1: key takes down or up, not 'press'"},
      {"1 key down Hyper", "in.txt line 1: unknown key 'Hyper'"},
      {"1 key up None", "in.txt line 1: unknown key 'None'"},
      {"1 key down", "in.txt line 1: missing key"},
      {"1 key down A B", "in.txt line 1: unexpected 'B'"},
      {"1 mouse down 9", "in.txt line 1: mouse button 9 is not one of 0 to 6"},
      {"1 mouse move 3 nan", "in.txt line 1: y 'nan' is not a number"},
      {"1 touch lift 2", "in.txt line 1: touch takes begin, move, end or cancel, not 'lift'"},
      {"# ok\n\n1 axis 9 0.5", "in.txt line 3: joystick axis 9 is not one of 0 to 7"},
      {"1 axis 0 2", "in.txt line 1: axis value lies in [-1, 1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      InputScript::Parse(c.text, "in.txt");
      // Reached only if Parse accepts the text; without it a bad line that parsed would pass
      // unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const InputScriptError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_THROW(InputScript::Load("/nonexistent/input.txt"), InputScriptError);
}

TEST(KeyCodeTest, NamesGiveTheEnginesCodes) {
  EXPECT_EQ(KeyCodeFromName("LeftShift"), KeyCode::LeftShift);
  EXPECT_EQ(static_cast<int>(*KeyCodeFromName("Backspace")), 8);
  EXPECT_EQ(static_cast<int>(*KeyCodeFromName("JoystickButton3")), 333);
  EXPECT_EQ(static_cast<int>(*KeyCodeFromName("Joystick1Button0")), 350);
  // Each joystick has 20 codes from 350 on: 350 + 7 * 20 + 19 = 509.
  EXPECT_EQ(static_cast<int>(*KeyCodeFromName("Joystick8Button19")), 509);
  // Names are case-sensitive, buttons end at 19, joysticks run from 1 to 8, and the button number
  // may not be left out. A bad name gives an empty result, not an exception.
  for (const char* bad : {"", "leftshift", "JoystickButton20", "Joystick9Button0", "Joystick0Button1", "Joystick1Button"})
    EXPECT_FALSE(KeyCodeFromName(bad)) << bad;
}

}  // namespace
