// The stub behaviour's operations from Lua (argument checks, no effect, the
// one that logs), the native message logger fed through native messages,
// and the drag threshold set from the screen width.
#include <gtest/gtest.h>

#include <string>

#include "app/LuaStubBehaviour.h"
#include "app/NativeMessageLogger.h"
#include "app/ScreenSizeHelper.h"
#include "app/bindings/AppBindings.h"
#include "core/Array.h"
#include "bindings/support/BoundVmTest.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/NativeMessages.h"
#include "engine/time/ManualClock.h"
#include "support/LogCapture.h"

namespace moon::app {
namespace {

// Adds the app bindings to the machine of the base fixture, so the chunks below can reach
// LuaStubBehaviour as a global.
class LuaStubBehaviourTest : public bindings::test::BoundVmTest {
 protected:
  LuaStubBehaviourTest() : BoundVmTest("") { BindApp(vm_.GetRegistrar()); }
};

TEST_F(LuaStubBehaviourTest, EveryShapeOfArgumentsIsAcceptedAndDoesNothing) {
  test::LogCapture log;
  // The byte array has a zero in the middle and is passed in as an object, so SendData is tried
  // with bytes as well as with a Lua string.
  vm_.SetGlobalPath("someBytes", core::Variant(std::make_shared<core::ByteArray>(std::vector<std::uint8_t>{1, 0, 2})));
  // Each call only has to return without an error. Counting the results of GetToken with select
  // tells one returned nil from no result at all. Pay takes three, four or five strings followed
  // by two arrays, which makes five, six or seven arguments.
  EXPECT_EQ(Number(R"(
    local S = LuaStubBehaviour
    S.Init() S.Shutdown()
    assert(S.GetToken() == nil and select('#', S.GetToken()) == 1)
    S.SendData('a\0b') S.SendData(someBytes)
    for _, f in ipairs { 'SetDebug', 'SetEnabled', 'SetAutoLogin', 'SetNotifications' } do S[f](true) end
    for _, f in ipairs { 'SetUserId', 'SetChannel', 'SetLanguage', 'SetServer', 'TrackEvent', 'OpenUrl',
                         'ShowMessage', 'RegisterPush', 'ReportError' } do S[f]('x') end
    S.SetTag('k', 'v')
    S.Share('a', 'b', 'c') S.ReportRole('a', 'b', 'c')
    S.SetProperties({}) S.SetProperties({ 'a' }, { 'b' })
    S.Pay('a', 'b', 'c', { 'k' }, { 'v' })
    S.Pay('a', 'b', 'c', 'd', { 'k' }, { 'v' })
    S.Pay('a', 'b', 'c', 'd', 'e', { 'k' }, { 'v' })
    S.TrackEventWith('e', 7)
    return 1
  )"), 1);
  // The silence covers the calls above, including TrackEventWith with a number; the form that
  // takes arrays does log and has its own test.
  EXPECT_TRUE(log.messages.empty());
}

TEST_F(LuaStubBehaviourTest, TheArrayFormOfTrackEventWithLogsBothLengths) {
  test::LogCapture log;
  vm_.DoString("LuaStubBehaviour.TrackEventWith('e', { 'a', 'b', 'c' }, {})");
  // Fatal, because the lines below index both messages. Keys are reported before values, and the
  // empty table counts as a length of 0.
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[0].type, engine::LogType::Log);
  EXPECT_EQ(log.messages[0].text, std::string(LuaStubBehaviour::kKeysLengthText) + "3");
  EXPECT_EQ(log.messages[1].text, std::string(LuaStubBehaviour::kValuesLengthText) + "0");
}

TEST_F(LuaStubBehaviourTest, WrongCountsAndTypesAreTheBindingsArgumentErrors) {
  struct Case {
    const char* call;
    const char* error;
  };
  // Methods with one form name the bad argument or the wrong count, while overloaded ones say that
  // no overload fits. Eight arguments are one more than the longest Pay. In the { 1 } case the
  // array form is chosen first and then fails on its element, because a number isn't accepted as a
  // string there.
  const Case cases[] = {
      {"Init(1)", "wrong number of arguments: 1"},
      {"GetToken('x')", "wrong number of arguments: 1"},
      {"SendData(true)", "bad argument #1 to 'SendData' (byte[] expected, got boolean)"},
      {"SendData()", "wrong number of arguments: 0"},
      {"SetDebug('yes')", "bad argument #1 to 'SetDebug' (boolean expected, got string)"},
      {"SetUserId({})", "bad argument #1 to 'SetUserId' (string expected, got table)"},
      {"SetUserId('a', 'b')", "wrong number of arguments: 2"},
      {"SetTag('k')", "wrong number of arguments: 1"},
      {"Share('a', 'b')", "wrong number of arguments: 2"},
      {"SetProperties({ 'a' }, 'b')", "no overload of 'LuaStubBehaviour.SetProperties' takes these 2 arguments"},
      {"Pay('a', 'b', 'c', 'd')", "no overload of 'LuaStubBehaviour.Pay' takes these 4 arguments"},
      {"Pay('a', 'b', 'c', { 'k' }, 'v')", "no overload of 'LuaStubBehaviour.Pay' takes these 5 arguments"},
      {"Pay('a', 'b', 'c', 'd', 'e', 'f', { 'k' }, { 'v' })", "takes these 8 arguments"},
      {"TrackEventWith('e', { 1 }, {})", "bad argument #2 to 'TrackEventWith' (string expected at index 1, got number)"},
      {"TrackEventWith({}, 1)", "no overload of 'LuaStubBehaviour.TrackEventWith' takes these 2 arguments"},
  };
  // Only part of the message is searched for, so text around it, such as a script position,
  // doesn't matter.
  for (const Case& c : cases)
    EXPECT_NE(ErrorOf(std::string("LuaStubBehaviour.") + c.call).find(c.error), std::string::npos) << c.call;
}

TEST(NativeMessageLoggerTest, LogsEachNativeMessageOnTheNextFrame) {
  engine::ManualClock clock;
  engine::Player player(clock);
  auto go = engine::GameObject::Create("NativeLog");
  go->AddComponent<NativeMessageLogger>();
  test::LogCapture log;
  // Messages are addressed by the name of the object, so this must match the name given to Create
  // above. The loop sends every text message with the same payload "v".
  for (const auto& [name, text] : NativeMessageLogger::kTextMessages) engine::NativeMessages::Send("NativeLog", name, "v");
  engine::NativeMessages::Send("NativeLog", NativeMessageLogger::kExitMessage, "ignored text");
  engine::NativeMessages::Send("NativeLog", NativeMessageLogger::kPauseMessage, "");
  engine::NativeMessages::Send("NativeLog", NativeMessageLogger::kIgnoredMessage, "beat");
  // Sending only queues: nothing may be logged until the player runs a frame.
  EXPECT_TRUE(log.messages.empty());

  clock.Advance(0.02);
  player.Step();
  std::vector<std::string> expected;
  // The expected lines follow the sending order. Text messages end with their payload, while the
  // exit and pause lines are fixed, so "ignored text" must not appear. The ignored message adds no
  // line at all, and the full comparison would reveal one.
  for (const auto& [name, text] : NativeMessageLogger::kTextMessages) expected.push_back(std::string(text) + "v");
  expected.push_back(NativeMessageLogger::kExitText);
  expected.push_back(NativeMessageLogger::kPauseText);
  std::vector<std::string> logged;
  for (const auto& m : log.messages) {
    EXPECT_EQ(m.type, engine::LogType::Log) << m.text;
    logged.push_back(m.text);
  }
  EXPECT_EQ(logged, expected);
}

TEST(ScreenSizeHelperTest, TheDragThresholdFollowsTheScreenWidthOnStart) {
  engine::ManualClock clock;
  engine::Player player(clock);
  struct Case {
    int width;
    float factor;
    int threshold;
  };
  // The threshold is width times factor with the fraction cut off, not rounded: 1136 * 0.01 =
  // 11.36 gives 11, 1136 * 0.05 = 56.8 gives 56, and 99 * 0.01 = 0.99 gives 0.
  for (const Case& c : {Case{1136, 0.01f, 11}, Case{640, 0.01f, 6}, Case{99, 0.01f, 0}, Case{1136, 0.05f, 56}}) {
    SCOPED_TRACE(c.width);
    engine::Screen::SetResolution(c.width, 640, false);
    auto go = engine::GameObject::Create("EventSystem");
    auto system = go->AddComponent<engine::EventSystem>();
    // No case leads to a negative threshold, so -7 shows whether the helper has written yet.
    system->SetPixelDragThreshold(-7);
    auto helper = go->AddComponent<ScreenSizeHelper>();
    EXPECT_EQ(helper->dragThresholdFactor, 0.01f) << "the default";
    // The factor must be changed before the first frame, since the helper reads it when it starts.
    helper->dragThresholdFactor = c.factor;
    EXPECT_EQ(system->pixelDragThreshold(), -7) << "set on start, not before";
    clock.Advance(0.02);
    player.Step();
    EXPECT_EQ(system->pixelDragThreshold(), c.threshold);
    // Removed at once, so the next width begins with a single event system and a helper that
    // hasn't started.
    engine::EngineObject::DestroyImmediate(go);
  }
  // Without an event system beside it, nothing happens and nothing fails.
  auto alone = engine::GameObject::Create("alone");
  alone->AddComponent<ScreenSizeHelper>();
  clock.Advance(0.02);
  EXPECT_NO_THROW(player.Step());
}

}  // namespace
}  // namespace moon::app
