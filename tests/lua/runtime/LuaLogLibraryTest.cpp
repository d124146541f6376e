// The logger as scripts see it (registered by every VM as
// LuaInterface.LuaLogger): forms chosen by the arguments' shape, and the
// three variables.
#include "LuaLogLibrary.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/TypeInfo.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {
namespace {

struct Line {
  std::string text;
  int type;
};

// Appends lines in arrival order and ignores the trace argument, so a test can compare a whole
// batch by index. It derives from core::Object as well as the sink because the logger's receiver
// is held as a general object and checked for the sink interface when it is set.
class Collector : public core::Object, public LuaLogSink {
 public:
  void Receive(const std::string& line, const std::string&, int logType) override {
    lines.push_back({line, logType});
  }
  std::vector<Line> lines;
};

class NotASink : public core::Object {};

class LuaLogLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    vm = std::make_unique<LuaVm>();
    vm->Start();
    L = vm->GetState();
    // Gives the chunks a short global name; without it each one would have to spell out
    // LuaInterface.LuaLogger.
    vm->DoString("LuaLogger = LuaInterface.LuaLogger");
    collector = std::make_shared<Collector>();
    LuaLogger::SetReceiver(collector);
    // Lines reach the collector only with the engine console switched off.
    LuaLogger::SetConsole(false);
  }
  // The logger's settings are static and outlive this fixture, so the console is switched back on
  // and the collector is dropped before the VM goes away.
  void TearDown() override {
    LuaLogger::SetConsole(true);
    LuaLogger::SetReceiver(nullptr);
    vm->Dispose();
  }
  std::string Error(const std::string& chunk) {
    try {
      vm->DoString(chunk);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // The size test comes first because s.size() - tail.size() is unsigned and would wrap around for
  // a tail longer than s.
  static bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }

  std::unique_ptr<LuaVm> vm;
  lua_State* L = nullptr;
  std::shared_ptr<Collector> collector;
};

TEST_F(LuaLogLibraryTest, ArgumentShapeChoosesTheForm) {
  vm->DoString(R"(
    LuaLogger.Log('plain text')
    LuaLogger.Log(42)
    LuaLogger.LogWarning('{0}-{1}', 1, 'x')
    LuaLogger.LogError('{0}{1}{2}', 'a', 'b', 'c')
    LuaLogger.Log('{0}{1}{2}{3}{4}', 1, 2, 3, 4, 5)
    LuaLogger.LogException('failed: ', 'bad input')
  )");
  // Only the end of each line is compared, since the prefix holds the time and frame of the run.
  // The numbers are the types a receiver gets: 3 for a log, 2 for a warning, 0 for an error and 4
  // for an exception.
  struct Expected {
    const char* tail;
    int type;
  } expected[] = {
      {") plain text", 3}, {") 42", 3}, {") 1-x", 2}, {") abc", 0}, {") 12345", 3}, {") failed: bad input", 4},
  };
  // Must stop the test on a mismatch, because the loop below indexes lines by the expected count.
  ASSERT_EQ(collector->lines.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_TRUE(EndsWith(collector->lines[i].text, expected[i].tail)) << collector->lines[i].text;
    EXPECT_EQ(collector->lines[i].type, expected[i].type) << i;
  }
}

TEST_F(LuaLogLibraryTest, ShapesWithoutAFormAreRefused) {
  EXPECT_NE(Error("LuaLogger.Log()").find("No overload for 'LuaLogger.Log'"), std::string::npos);
  EXPECT_NE(Error("LuaLogger.LogWarning(1, 2)").find("No overload for 'LuaLogger.LogWarning'"), std::string::npos);
  EXPECT_NE(Error("LuaLogger.LogException()").find("No overload"), std::string::npos);
  EXPECT_NE(Error("LuaLogger.Log('{0', 1)"), "");  // a malformed format is an error
  EXPECT_NE(Error("LuaLogger.Log(nil)"), "");
  // An empty list shows that a refused call raises its error before any line is delivered.
  EXPECT_TRUE(collector->lines.empty());
}

TEST_F(LuaLogLibraryTest, Variables) {
  // Reads the console switch into a Lua global while it still has the false from SetUp; the assert
  // two steps below checks that copy.
  vm->DoString("console = LuaLogger.useConsole LuaLogger.lastExceptionStackTrace = 'trace text'");
  EXPECT_EQ(LuaLogger::GetLastExceptionStackTrace(), "trace text");
  vm->DoString("assert(console == false) assert(LuaLogger.lastExceptionStackTrace == 'trace text')");
  vm->DoString("assert(LuaLogger.receiver ~= nil) LuaLogger.useConsole = true");
  EXPECT_TRUE(LuaLogger::GetConsole());

  LuaStack::PushAliveObject(L, std::make_shared<NotASink>());
  lua_setglobal(L, "notASink");
  // The assignment raises an error because the object is not a sink, and the collector set earlier
  // stays in place.
  EXPECT_NE(Error("LuaLogger.receiver = notASink"), "");
  EXPECT_EQ(LuaLogger::GetReceiver(), collector);
  vm->DoString("LuaLogger.receiver = nil");
  EXPECT_EQ(LuaLogger::GetReceiver(), nullptr);
  vm->DoString("assert(LuaLogger.receiver == nil)");
}

}  // namespace
}  // namespace moon::lua
