// The logger: the line prefix (time of day, frame modulo 999), routing to
// the engine console or a receiver, the exception forms, and the per-thread
// builder cache the lines are built with.
#include "lua/runtime/LuaLog.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/StackTraceProvider.h"
#include "lua/runtime/StringBuilderCache.h"

namespace moon::lua {
namespace {

// Holds what either route delivered. Entries from the console handler leave the trace empty, so
// traces can be checked only through a Receiver.
struct Received {
  std::string line;
  std::string trace;
  int type;
};

class Receiver : public core::Object, public LuaLogSink {
 public:
  void Receive(const std::string& line, const std::string& stackTrace, int logType) override {
    received.push_back({line, stackTrace, logType});
    // Throws after the line has been stored, so a failing receiver still shows what it was given.
    if (fail) throw core::IoError("receiver failed");
  }
  std::vector<Received> received;
  bool fail = false;
};

class NotAReceiver : public core::Object {};

// Frames that name themselves, so traces are known in advance.
class FixedFrames final : public StackTraceProvider {
 public:
  // Captures nothing; Resolve ignores the capture and returns the same single frame, so any trace
  // taken while this provider is installed contains "Jump".
  void Capture(int, CapturedTrace& out) override { out.count = 0; }
  std::vector<StackFrame> Resolve(const CapturedTrace&) override {
    return {StackFrame{"game", "Hero", "Jump", {"int"}, "", 0}};
  }
};

class LuaLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed time gives each line the prefix 9:5:3.7 and lets tests compare whole lines.
    LuaLogger::SetClockSource([] { return LuaLogger::TimeOfDay{9, 5, 3, 7}; });
    // Reads the member at call time, so a test can change frame between two lines and see the new
    // value in the prefix.
    LuaLogger::SetFrameSource([this] { return frame; });
    // Engine messages are copied into console with the level as an int. The lambda holds this, so
    // the returned token is needed to remove the handler before the fixture is destroyed.
    token = engine::Debug::AddHandler([this](engine::LogType type, const std::string& message, const std::string&) {
      console.push_back({message, "", static_cast<int>(type)});
    });
    engine::Debug::SetConsoleOutput(false);
    // The provider is installed by raw pointer to a member, so the previous one is kept here and
    // must be put back before the fixture ends.
    previousProvider = StackTraceProvider::Install(&frames);
  }
  // Everything SetUp and the tests change is process-wide. The provider, the handler and the frame
  // source all point into this fixture, and leaving one installed would make a later test reach a
  // destroyed object. Passing nullptr for the two sources brings back the defaults.
  void TearDown() override {
    StackTraceProvider::Install(previousProvider);
    engine::Debug::SetConsoleOutput(true);
    engine::Debug::RemoveHandler(token);
    LuaLogger::SetConsole(true);
    LuaLogger::SetReceiver(nullptr);
    LuaLogger::SetLastExceptionStackTrace({});
    LuaLogger::SetClockSource(nullptr);
    LuaLogger::SetFrameSource(nullptr);
  }
  // Both settings are needed: with the console on, lines go to the engine console. The caller
  // keeps a shared pointer, so it can inspect the receiver after logging.
  std::shared_ptr<Receiver> UseReceiver() {
    auto receiver = std::make_shared<Receiver>();
    LuaLogger::SetConsole(false);
    LuaLogger::SetReceiver(receiver);
    return receiver;
  }

  int frame = 12;
  int token = 0;
  std::vector<Received> console;
  FixedFrames frames;
  StackTraceProvider* previousProvider = nullptr;
};

TEST_F(LuaLogTest, LinesStartWithTimeOfDayAndFrameWithoutLeadingZeros) {
  EXPECT_EQ(LuaLogger::LuaLogFormat("hello"), "9:5:3.7(12) hello");
  LuaLogger::SetClockSource([] { return LuaLogger::TimeOfDay{23, 59, 58, 999}; });
  EXPECT_EQ(LuaLogger::LuaLogFormat(""), "23:59:58.999(12) ");
  LuaLogger::SetClockSource([] { return LuaLogger::TimeOfDay{0, 0, 0, 0}; });
  EXPECT_EQ(LuaLogger::LuaLogFormat("x"), "0:0:0.0(12) x");
}

TEST_F(LuaLogTest, FrameFieldIsTheFrameCountModulo999) {
  // The cases sit around the wrap: 998 stays, 999 becomes 0, 1000 becomes 1, and 1998 is twice
  // 999, so 0 again. For the large count, 123 * 999 = 122877 and 123456 - 122877 = 579.
  const std::pair<int, const char*> cases[] = {{0, "(0)"},     {1, "(1)"},   {998, "(998)"},
                                               {999, "(0)"},   {1000, "(1)"}, {1998, "(0)"},
                                               {123456, "(579)"}};
  for (const auto& [count, field] : cases) {
    frame = count;
    // The parentheses are part of the search, so "(1)" cannot match inside a longer number such as
    // "(1000)".
    EXPECT_NE(LuaLogger::LuaLogFormat("t").find(field), std::string::npos) << count;
  }
}

TEST_F(LuaLogTest, DefaultSourcesAreTheEngineFrameCountAndTheLocalClock) {
  // Removes the fixed sources from SetUp; the prefix must now come from the engine player and the
  // real clock.
  LuaLogger::SetFrameSource(nullptr);
  LuaLogger::SetClockSource(nullptr);
  engine::ManualClock clock;
  engine::Player player(clock);
  // Three steps bring the engine's frame count to 3, which is the number expected in the
  // parentheses.
  for (int i = 0; i < 3; ++i) player.Step();
  const std::string line = LuaLogger::LuaLogFormat("x");
  EXPECT_NE(line.find("(3) x"), std::string::npos) << line;
  int h = -1, m = -1, s = -1, ms = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "%d:%d:%d.%d(", &h, &m, &s, &ms), 4) << line;
  // The time itself cannot be predicted, so only ranges are checked. Seconds may reach 60 because
  // calendar time allows for a leap second.
  EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && s >= 0 && s < 61 && ms >= 0 && ms < 1000) << line;
}

TEST_F(LuaLogTest, ConsoleGetsEachLevel) {
  LuaLogger::LuaLog("a");
  LuaLogger::LuaLogWarning("b");
  LuaLogger::LuaLogError("c");
  LuaLogger::LuaLogException(core::IoError("d"));
  ASSERT_EQ(console.size(), 4u);
  EXPECT_EQ(console[0].line, "9:5:3.7(12) a");
  EXPECT_EQ(console[0].type, static_cast<int>(engine::LogType::Log));
  EXPECT_EQ(console[1].type, static_cast<int>(engine::LogType::Warning));
  EXPECT_EQ(console[2].type, static_cast<int>(engine::LogType::Error));
  EXPECT_EQ(console[3].line, "9:5:3.7(12) d");
  EXPECT_EQ(console[3].type, static_cast<int>(engine::LogType::Error));  // exceptions as errors
}

// A plain log arrives with an empty trace, while warnings and errors carry the call stack of the
// logging call, here the one frame from FixedFrames.
TEST_F(LuaLogTest, ReceiverGetsTypesAndTracesWhenTheConsoleIsOff) {
  auto receiver = UseReceiver();
  LuaLogger::LuaLog("log");
  LuaLogger::LuaLogWarning("warn");
  LuaLogger::LuaLogError("error");
  EXPECT_TRUE(console.empty());
  ASSERT_EQ(receiver->received.size(), 3u);
  EXPECT_EQ(receiver->received[0].line, "9:5:3.7(12) log");
  EXPECT_EQ(receiver->received[0].trace, "");
  EXPECT_EQ(receiver->received[0].type, 3);
  EXPECT_EQ(receiver->received[1].type, 2);
  EXPECT_NE(receiver->received[1].trace.find("Jump"), std::string::npos);  // the current call stack
  EXPECT_EQ(receiver->received[2].type, 0);
  EXPECT_NE(receiver->received[2].trace.find("Jump"), std::string::npos);
}

TEST_F(LuaLogTest, ExceptionsCarryTheirOwnTraceAndReplaceTheLastOne) {
  auto receiver = UseReceiver();
  LuaError error("script failed");
  // The trace exists before the error is thrown or logged; if it were empty, the comparisons below
  // would prove nothing.
  ASSERT_FALSE(error.StackTrace().empty());
  LuaLogger::LuaLogException(error);
  ASSERT_EQ(receiver->received.size(), 1u);
  EXPECT_EQ(receiver->received[0].line, "9:5:3.7(12) script failed");
  EXPECT_EQ(receiver->received[0].type, 4);
  EXPECT_EQ(receiver->received[0].trace, error.StackTrace());
  EXPECT_EQ(LuaLogger::GetLastExceptionStackTrace(), error.StackTrace());

  // A C++ exception has no trace of its own: the last trace becomes empty.
  LuaLogger::LuaLogException(std::make_exception_ptr(core::IoError("disk")));
  EXPECT_EQ(receiver->received.back().line, "9:5:3.7(12) disk");
  EXPECT_EQ(LuaLogger::GetLastExceptionStackTrace(), "");
}

// The logger adds no separator, so "ab" and "cd" give "abcd"; a caller who wants a space must put
// it in the text.
TEST_F(LuaLogTest, TextAndExceptionJoinWithNothingBetween) {
  LuaLogger::LuaLogException("loading failed:", core::IoError("no file"));
  LuaLogger::LuaLogException("ab", std::make_exception_ptr(core::FormatError("cd")));
  ASSERT_EQ(console.size(), 2u);
  EXPECT_EQ(console[0].line, "9:5:3.7(12) loading failed:no file");
  EXPECT_EQ(console[1].line, "9:5:3.7(12) abcd");
}

TEST_F(LuaLogTest, WithoutConsoleOrReceiverLinesAreDroppedButTracesKept) {
  LuaLogger::SetConsole(false);
  // A known value shows that logging an exception replaces the last trace even though the line
  // itself goes nowhere.
  LuaLogger::SetLastExceptionStackTrace("old");
  LuaLogger::LuaLog("gone");
  LuaLogger::LuaLogError("gone");
  LuaError error("gone too");
  LuaLogger::LuaLogException(error);
  EXPECT_TRUE(console.empty());
  EXPECT_EQ(LuaLogger::GetLastExceptionStackTrace(), error.StackTrace());
  EXPECT_NE(LuaLogger::GetLastExceptionStackTrace(), "old");
}

TEST_F(LuaLogTest, ObjectAndFormatForms) {
  LuaLogger::LuaLogObject(core::Variant(42));
  LuaLogger::LuaLogWarningObject(core::Variant(true));
  LuaLogger::LuaLogArgs1("{0}!", core::Variant("hi"));
  // An argument may be used more than once: {0} is 1 in both places and {1} is 2, which gives
  // "1+1=2".
  LuaLogger::LuaLogArgs2("{0}+{0}={1}", core::Variant(1), core::Variant(2));
  // The placeholders run backwards over c, b, a, so the line reads "abc" only if they are matched
  // by index and not by position.
  LuaLogger::LuaLogErrorArgs3("{2}{1}{0}", core::Variant("c"), core::Variant("b"), core::Variant("a"));
  const core::Variant many[] = {core::Variant(1), core::Variant(2), core::Variant(3), core::Variant(4)};
  LuaLogger::LuaLogWarningArgsArray("{3}{2}{1}{0}", many);
  ASSERT_EQ(console.size(), 6u);
  EXPECT_EQ(console[0].line, "9:5:3.7(12) 42");
  // Booleans are written with a capital letter, unlike Lua's own "true".
  EXPECT_EQ(console[1].line, "9:5:3.7(12) True");
  EXPECT_EQ(console[1].type, static_cast<int>(engine::LogType::Warning));
  EXPECT_EQ(console[2].line, "9:5:3.7(12) hi!");
  EXPECT_EQ(console[3].line, "9:5:3.7(12) 1+1=2");
  EXPECT_EQ(console[4].line, "9:5:3.7(12) abc");
  EXPECT_EQ(console[4].type, static_cast<int>(engine::LogType::Error));
  EXPECT_EQ(console[5].line, "9:5:3.7(12) 4321");
}

// Covers an index with no argument, an unclosed brace, a null object and null exception pointers.
// Each throws while the text is still being prepared, so the console stays empty.
TEST_F(LuaLogTest, BadInputFailsBeforeAnythingIsWritten) {
  EXPECT_THROW(LuaLogger::LuaLogArgs1("{1}", core::Variant(1)), core::FormatError);
  EXPECT_THROW(LuaLogger::LuaLogErrorArgs1("{0", core::Variant(1)), core::FormatError);
  EXPECT_THROW(LuaLogger::LuaLogObject(core::Variant()), core::NullReferenceError);
  EXPECT_THROW(LuaLogger::LuaLogException(std::exception_ptr()), core::NullReferenceError);
  EXPECT_THROW(LuaLogger::LuaLogException("x", std::exception_ptr()), core::NullReferenceError);
  EXPECT_TRUE(console.empty());
}

TEST_F(LuaLogTest, ReceiverMustBeALogSink) {
  // The check happens on setting, not at the first line, and a refused object leaves the receiver
  // unset.
  EXPECT_THROW(LuaLogger::SetReceiver(std::make_shared<NotAReceiver>()), core::InvalidCastError);
  EXPECT_EQ(LuaLogger::GetReceiver(), nullptr);
  auto receiver = std::make_shared<Receiver>();
  LuaLogger::SetReceiver(receiver);
  EXPECT_EQ(LuaLogger::GetReceiver(), receiver);
  LuaLogger::SetReceiver(nullptr);
  EXPECT_EQ(LuaLogger::GetReceiver(), nullptr);
}

TEST_F(LuaLogTest, AReceiverFailurePropagates) {
  auto receiver = UseReceiver();
  receiver->fail = true;
  EXPECT_THROW(LuaLogger::LuaLog("x"), core::IoError);
}

TEST(StringBuilderCacheTest, ReusesOneSmallBuilderPerThread) {
  std::string first = StringBuilderCache::Acquire(256);
  // The first builder is still in use, so this request has to get a buffer of its own.
  std::string second = StringBuilderCache::Acquire(256);
  first += "some text";
  // The nine characters fit in the requested 256, so the append did not reallocate. Buffers of
  // this size live on the heap and keep their address when the string is moved, which is what lets
  // the test recognise a builder by its pointer.
  const char* firstBuffer = first.data();
  EXPECT_NE(first.data(), second.data());
  // The text comes back as the result while the builder itself goes into the thread's cache slot.
  EXPECT_EQ(StringBuilderCache::GetStringAndRelease(std::move(first)), "some text");
  std::string again = StringBuilderCache::Acquire(256);
  EXPECT_EQ(again.data(), firstBuffer);  // the released one, emptied
  EXPECT_TRUE(again.empty());
  // Too small for the request: a new builder; the cached one stays.
  StringBuilderCache::Release(std::move(again));
  std::string bigger = StringBuilderCache::Acquire(400);
  EXPECT_NE(bigger.data(), firstBuffer);
  // The 400 request did not use up the cached builder, so a small request still finds it.
  EXPECT_EQ(StringBuilderCache::Acquire(16).data(), firstBuffer);

  // Builders past 512 are not kept.
  std::string large;
  large.reserve(600);
  const char* largeBuffer = large.data();
  StringBuilderCache::Release(std::move(large));
  std::string next = StringBuilderCache::Acquire(256);
  EXPECT_NE(next.data(), largeBuffer);
  // The capacity check does not depend on addresses: a builder of 600 or more would be the
  // oversized one handed back.
  EXPECT_LT(next.capacity(), 600u);

  // Another thread has its own slot.
  StringBuilderCache::Release(std::move(next));
  const char* mine = StringBuilderCache::Acquire(16).data();
  const char* theirs = nullptr;
  std::thread([&] { theirs = StringBuilderCache::Acquire(16).data(); }).join();
  EXPECT_NE(mine, theirs);
}

// The newline follows the text, and an empty text still adds one, so "a" becomes "ab\n" and then
// "ab\n\n".
TEST(StringBuilderCacheTest, AppendLineTextEndsTheLine) {
  std::string builder = "a";
  AppendLineText(builder, "b");
  AppendLineText(builder, "");
  EXPECT_EQ(builder, "ab\n\n");
}

}  // namespace
}  // namespace moon::lua
