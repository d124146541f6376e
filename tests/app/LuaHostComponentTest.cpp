// The Lua host component starts a whole machine from its Awake, hands the
// frames to the update looper, and tears everything down once.
#include "app/LuaHostComponent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LuaCallTest.h"
#include "app/LuaUpdateLooper.h"
#include "core/Exception.h"
#include "core/Variant.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaCoroutineSupport.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"
#include "lua/runtime/support/RuntimeTestSupport.h"

namespace moon::app {
namespace {

using engine::LogType;
using lua::LuaOptions;

// The event list shows the order of the start: loading the file adds 'script', and only the later
// call of Main adds 'main'. The counter stays nil until the first update, so it tells how many
// frames reached Lua.
constexpr const char* kMainScript = R"(
  events = {}
  function Main() events[#events + 1] = 'main' end
  function OnLevelWasLoaded() end
  UpdateEvent:Add(function() frames = (frames or 0) + 1 end)
  events[#events + 1] = 'script'
)";

// Opens the JSON modules too, as example hosts do.
class JsonHost : public LuaHostComponent {
 protected:
  void OpenLibs() override {
    // The base libraries are opened first; the JSON modules are added to them, not put in their
    // place.
    LuaHostComponent::OpenLibs();
    OpenCJson();
  }
};

// Loads nothing on its own: Lua starts when Finish is called.
class DeferredHost : public LuaHostComponent {
 public:
  void Finish() { StartMain(); }

 protected:
  void LoadScripts() override {}
};

// Gives each test a temporary script folder, a manual clock and a player. Much of what it touches
// is process-wide (logger, debug output, Lua options, script loader), so SetUp remembers or
// replaces it and TearDown puts it back.
class LuaHostComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    console_ = lua::LuaLogger::GetConsole();
    lua::LuaLogger::SetConsole(false);
    lua::LuaLogger::SetReceiver(sink_);
    engine::Debug::SetConsoleOutput(false);
    // An exception thrown in Awake doesn't reach the test: it arrives here as a log entry. That is
    // why tests look at this list after adding a host and don't expect a throw.
    logToken_ = engine::Debug::AddHandler([this](LogType type, const std::string& message, const std::string&) {
      if (type == LogType::Exception) exceptions_.push_back(message);
    });
    // Read before Reload below, which may change both options.
    socketOption_ = LuaOptions::openSocketLibrary;
    debuggerOption_ = LuaOptions::enableDebugger;
    // Has to be a named string: argv holds only a pointer into it, which must stay valid during
    // Configure.
    const std::string persistent = "--persistent-data-path=" + folder_.Path("persistent");
    const char* argv[] = {"moonport", persistent.c_str()};
    engine::Application::Configure(2, argv);
    LuaOptions::Reload();
    // Built in place this late so that the application is configured before any player exists.
    player_.emplace(clock_);
    folder_.Write("scripts/Main.lua", kMainScript);
  }
  void TearDown() override {
    // Quits while the logs are still watched.
    player_.reset();
    LuaOptions::openSocketLibrary = socketOption_;
    LuaOptions::enableDebugger = debuggerOption_;
    // The handler captures this fixture, so it must be gone before the fixture is.
    engine::Debug::RemoveHandler(logToken_);
    engine::Debug::SetConsoleOutput(true);
    lua::LuaLogger::SetReceiver(nullptr);
    lua::LuaLogger::SetConsole(console_);
    // The loader's search path points into the temporary folder, which goes away with the fixture.
    lua::ScriptLoader::SetInstance(nullptr);
  }

  // A host on a new object, finding its scripts through a new loader.
  template <class Host = LuaHostComponent>
  std::shared_ptr<Host> AddHost() {
    // The loader has to be in place before the component is added, because AddComponent runs
    // Awake, and Awake already loads the main script. The question mark stands for the script
    // name, so 'Main' leads to scripts/Main.lua.
    lua::ScriptLoader::Create<lua::ScriptLoader>()->AddSearchPath(folder_.Path("scripts") + "/?.lua", false);
    return engine::GameObject::Create("host")->AddComponent<Host>();
  }
  void Frame() {
    clock_.Advance(0.1);
    player_->Step();
  }
  static std::string Text(lua::LuaVm& vm, const std::string& chunk) {
    auto results = vm.DoString(chunk);
    if (!results || results->empty()) return "<none>";
    return (*results)[0].ToString();
  }
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  int LinesWith(const std::string& text) const {
    int count = 0;
    for (const auto& [line, type] : sink_->lines) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  lua::test::TempFolder folder_;
  std::shared_ptr<lua::test::CapturingSink> sink_ = std::make_shared<lua::test::CapturingSink>();
  engine::ManualClock clock_;
  // Optional so that a test can end the player early and watch what quitting does.
  std::optional<engine::Player> player_;
  std::vector<std::string> exceptions_;
  int logToken_ = 0;
  bool console_ = true;
  bool socketOption_ = true;
  bool debuggerOption_ = false;
};

TEST_F(LuaHostComponentTest, AwakeStartsTheMachineWithItsLibrariesAndBindingsAndRunsMainOnce) {
  auto host = AddHost();
  // The streamed message is evaluated only when the check fails, so front() is never called on an
  // empty list.
  ASSERT_TRUE(exceptions_.empty()) << exceptions_.front();
  EXPECT_EQ(LuaHostComponent::Instance(), host);
  lua::LuaVm* vm = host->Vm();
  ASSERT_TRUE(vm && vm->IsStarted());
  EXPECT_EQ(LuaHostComponent::GetMainVm(), vm);
  // Starting must leave nothing on the Lua stack; a forgotten value would shift the positions that
  // later calls rely on.
  EXPECT_EQ(vm->GetTop(), 0);
  EXPECT_EQ(Text(*vm, "return table.concat(events, ' ')"), "script main");
  // The kept function is the script's OnLevelWasLoaded, held by the host from the start on.
  ASSERT_TRUE(host->KeptFunction());
  EXPECT_TRUE(host->KeptFunction()->IsAlive());
  EXPECT_EQ(lua::LuaCoroutineSupport::Host(), host);

  // The first three libraries are loaded during the start. The socket and mime modules are only
  // registered as preload functions and get opened by the require calls here, which then find tcp
  // and b64.
  EXPECT_EQ(Text(*vm, R"(
    local seen = {}
    for _, name in ipairs{'sproto.core', 'lpeg', 'struct'} do seen[#seen + 1] = type(package.loaded[name]) end
    seen[#seen + 1] = type(package.preload['socket.core']) .. ':' .. type(require('socket.core').tcp)
    seen[#seen + 1] = type(package.preload['mime.core']) .. ':' .. type(require('mime.core').b64)
    seen[#seen + 1] = type(UnityEngine.GameObject) .. ':' .. type(LuaCallTest) .. ':' .. type(WaitSeconds)
    return table.concat(seen, ' ')
  )"),
            "table table table function:function function:function table:table:function");

  auto looper = host->gameObject()->GetComponent<LuaUpdateLooper>();
  ASSERT_TRUE(looper);
  EXPECT_EQ(host->Looper(), looper);
  EXPECT_EQ(looper->vm(), vm);
  Frame();
  Frame();
  // Two player steps give exactly two calls of the script's update function, so the looper passes
  // on each frame once.
  EXPECT_EQ(Text(*vm, "return frames"), "2");
  EXPECT_TRUE(exceptions_.empty()) << exceptions_.front();
}

TEST_F(LuaHostComponentTest, OpenCJsonStoresThePlainAndTheSafeJsonModules) {
  auto host = AddHost<JsonHost>();
  ASSERT_TRUE(exceptions_.empty()) << exceptions_.front();
  lua::LuaVm& vm = *host->Vm();
  EXPECT_EQ(vm.GetTop(), 0);
  // Both modules get the same broken text '{'. The safe one returns nil and a message, while the
  // plain one raises an error, which pcall turns into false. The value 2 is the second element of
  // the decoded array.
  EXPECT_EQ(Text(vm, R"(
    local plain, safe = require 'cjson', require 'cjson.safe'
    local value, message = safe.decode('{')
    return table.concat({
      tostring(plain ~= safe),
      plain.decode('{"a":[1,2]}').a[2],
      safe.encode({x = true}),
      tostring(value) .. ':' .. type(message),
      tostring(pcall(plain.decode, '{')),
    }, ' ')
  )"),
            "true 2 {\"x\":true} nil:string false");
}

TEST_F(LuaHostComponentTest, DestroyAndQuitEachDisposeTheMachineOnce) {
  // The destroy message.
  auto first = AddHost();
  auto firstLooper = first->Looper();
  engine::EngineObject::Destroy(first->gameObject());
  // Destroy takes effect during the frame. The test's own pointers keep the host and looper
  // readable after their object is gone, so their cleared machine pointers can be checked.
  Frame();
  EXPECT_EQ(LinesWith("LuaVm stopped"), 1);
  EXPECT_EQ(first->Vm(), nullptr);
  EXPECT_EQ(firstLooper->vm(), nullptr);
  EXPECT_FALSE(LuaHostComponent::Instance());
  EXPECT_THROW(LuaHostComponent::GetMainVm(), core::NullReferenceError);

  // The quit message, then the destruction of every object.
  auto second = AddHost();
  auto secondLooper = second->Looper();
  EXPECT_EQ(LuaHostComponent::Instance(), second);
  player_.reset();
  // The lines aren't cleared between the two halves, so 2 means one stop for each host. Quitting
  // and then destroying the second one must not stop its machine twice.
  EXPECT_EQ(LinesWith("LuaVm stopped"), 2);
  EXPECT_EQ(second->Vm(), nullptr);
  EXPECT_EQ(secondLooper->vm(), nullptr);
  EXPECT_FALSE(LuaHostComponent::Instance());
  // One more Destroy after the teardown finds no machine to stop, and the count stays at 2.
  second->Destroy();
  EXPECT_EQ(LinesWith("LuaVm stopped"), 2);
  EXPECT_TRUE(exceptions_.empty()) << exceptions_.front();
}

TEST_F(LuaHostComponentTest, TearingDownAnEarlierHostKeepsTheLaterOneAsInstance) {
  auto earlier = AddHost();
  auto later = AddHost();
  ASSERT_EQ(LuaHostComponent::Instance(), later);
  // The instance belongs to the host that woke last. An earlier host may dispose of its own
  // machine but must not clear an instance that points elsewhere, or GetMainVm would fail for the
  // one still running.
  engine::EngineObject::DestroyImmediate(earlier->gameObject());
  EXPECT_EQ(earlier->Vm(), nullptr);
  EXPECT_EQ(LuaHostComponent::Instance(), later);
  EXPECT_EQ(LuaHostComponent::GetMainVm(), later->Vm());
  EXPECT_EQ(Text(*LuaHostComponent::GetMainVm(), "return events[2]"), "main");
}

TEST_F(LuaHostComponentTest, ScriptFailuresEndTheAwakeWithWhatWasBuiltSoFar) {
  struct Case {
    const char* name;
    const char* mainScript;  // null: no main script at all
    const char* error;       // the logged exception, null for none
    const char* logLine;     // a line the logger must have written, or null
    bool keptFunction;
    bool mainRan;
  };
  // The cases show the order of the start. The kept function is fetched after the script has run
  // and before Main is looked up: without Main it is already held. Its absence is only logged and
  // Main still runs, whereas a missing script, a script error or a missing Main ends the Awake
  // with an exception.
  const Case cases[] = {
      {"missing main script", nullptr, "cannot open script 'Main'", nullptr, false, false},
      {"main script raises", "error('broken main')", "broken main", nullptr, false, false},
      {"no start function", "function OnLevelWasLoaded() end", "defines no start function 'Main'", nullptr, true,
       false},
      {"no kept function", "function Main() ran = true end", nullptr, "Lua function OnLevelWasLoaded does not exist",
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exceptions_.clear();
    // Cleared for each case, so that the counts below don't include lines from an earlier host.
    sink_->lines.clear();
    // The script of the previous case has to go, or the case without a main script would load it.
    // Removing a file that doesn't exist is no error.
    std::filesystem::remove(folder_.Path("scripts/Main.lua"));
    if (c.mainScript) folder_.Write("scripts/Main.lua", c.mainScript);
    auto host = AddHost();
    if (c.error) {
      ASSERT_EQ(exceptions_.size(), 1u);
      // A search from position 0 only matches at the start, so this checks the prefix of the
      // logged text.
      EXPECT_EQ(exceptions_[0].rfind("LuaError: ", 0), 0u) << exceptions_[0];
      EXPECT_NE(exceptions_[0].find(c.error), std::string::npos) << exceptions_[0];
    } else {
      EXPECT_TRUE(exceptions_.empty()) << exceptions_.front();
    }
    if (c.logLine) {
      EXPECT_EQ(LinesWith(c.logLine), 1);
    }
    // The machine started and the looper came before the main script.
    ASSERT_TRUE(host->Vm());
    EXPECT_TRUE(host->Vm()->IsStarted());
    EXPECT_TRUE(host->Looper());
    // The global is set only inside the Main of the last case, which tells a call of Main from the
    // mere loading of the file.
    EXPECT_EQ(Text(*host->Vm(), "return tostring(ran)"), c.mainRan ? "true" : "nil");
    EXPECT_EQ(static_cast<bool>(host->KeptFunction()), c.keptFunction);
    // A host whose start failed halfway must still release its machine when destroyed.
    engine::EngineObject::DestroyImmediate(host->gameObject());
    EXPECT_EQ(host->Vm(), nullptr);
  }
}

TEST_F(LuaHostComponentTest, ADeferredStartMainStartsLuaOnlyWhenCalled) {
  auto host = AddHost<DeferredHost>();
  ASSERT_TRUE(host->Vm());
  EXPECT_FALSE(host->Vm()->IsStarted());
  EXPECT_FALSE(host->Looper());
  EXPECT_FALSE(host->gameObject()->GetComponent<LuaUpdateLooper>());
  // The machine can run chunks before it is started, and the missing table proves that the main
  // script hasn't been loaded.
  EXPECT_EQ(Text(*host->Vm(), "return tostring(events)"), "nil");
  // This frame passes without a looper. It must not be made up for later, which is why the counter
  // at the end reads 1 and not 2.
  Frame();
  // Bound and with its coroutine helpers already.
  EXPECT_EQ(Text(*host->Vm(), "return type(UnityEngine.GameObject) .. type(WaitSeconds)"), "tablefunction");

  host->Finish();
  ASSERT_TRUE(exceptions_.empty()) << exceptions_.front();
  EXPECT_TRUE(host->Vm()->IsStarted());
  EXPECT_TRUE(host->gameObject()->GetComponent<LuaUpdateLooper>());
  EXPECT_EQ(Text(*host->Vm(), "return table.concat(events, ' ')"), "script main");
  Frame();
  EXPECT_EQ(Text(*host->Vm(), "return frames"), "1");
}

TEST_F(LuaHostComponentTest, TheSocketAndDebuggerOptionsDecideWhatOpensWithTheMachine) {
  struct Case {
    const char* name;
    bool openSocketLibrary;
    bool enableDebugger;
    const char* debuggerModule;  // null: no debugger folder; "": a folder without the module
    const char* address;
    bool socketPreloadAfter;
    int missingDebuggerWarnings;
    const char* debuggerStartedWith;
  };
  const char* recordingDebugger = R"(
    local core = require 'socket.core'
    return { start = function(address) startedWith = address .. ':' .. type(core.tcp) end }
  )";
  // A missing folder gives one warning, but a folder without the module gives none and no
  // exception either. With the socket option off, enabling the debugger still brings the socket
  // library in. The last address holds a quote, a backslash and a line break, which would be
  // damaged or break the chunk if it were pasted unescaped into Lua source.
  const Case cases[] = {
      {"socket library only", true, false, nullptr, "127.0.0.1", true, 0, "nil"},
      {"nothing extra", false, false, nullptr, "127.0.0.1", false, 0, "nil"},
      {"debugger without its folder", true, true, nullptr, "127.0.0.1", true, 1, "nil"},
      {"debugger folder without the debugger", true, true, "", "127.0.0.1", true, 0, "nil"},
      {"debugger opens the socket library itself", false, true, recordingDebugger, "10.0.0.7", true, 0,
       "10.0.0.7:function"},
      {"address text reaches the debugger unchanged", true, true, recordingDebugger, "dev\"box\\1\n", true, 0,
       "dev\"box\\1\n:function"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sink_->lines.clear();
    exceptions_.clear();
    // Starts each case without the folder, so a module written for an earlier case can't be found.
    std::filesystem::remove_all(LuaOptions::debuggerFolder());
    if (c.debuggerModule) {
      std::filesystem::create_directories(LuaOptions::debuggerFolder());
      if (*c.debuggerModule) folder_.Write(LuaOptions::debuggerFolder() + "/RemoteDebugger.lua", c.debuggerModule);
    }
    // The options and the address have to be set before the host is added, because its Awake acts
    // on them.
    LuaOptions::openSocketLibrary = c.openSocketLibrary;
    LuaOptions::enableDebugger = c.enableDebugger;
    LuaHostComponent::debuggerAddress = c.address;

    auto host = AddHost();
    EXPECT_TRUE(exceptions_.empty()) << exceptions_.front();
    lua::LuaVm& vm = *host->Vm();
    EXPECT_EQ(vm.GetTop(), 0);
    EXPECT_EQ(Text(vm, "return events[2]"), "main");
    EXPECT_EQ(Text(vm, "return type(package.preload['socket.core'])"), c.socketPreloadAfter ? "function" : "nil");
    // The option itself changes as well: the debugger case begins with false and must end with
    // true once the host has opened the library.
    EXPECT_EQ(LuaOptions::openSocketLibrary, c.socketPreloadAfter);
    EXPECT_EQ(LinesWith(LuaHostComponent::kMissingDebuggerWarning), c.missingDebuggerWarnings);
    EXPECT_EQ(Text(vm, "return tostring(startedWith)"), c.debuggerStartedWith);
    engine::EngineObject::DestroyImmediate(host->gameObject());
  }
  // The address is static and TearDown doesn't restore it, so the test does.
  LuaHostComponent::debuggerAddress = "127.0.0.1";
}

TEST_F(LuaHostComponentTest, ScriptsReadAndChangeLuaCallTestThroughTheHostsBindings) {
  auto host = AddHost();
  auto callTest = host->gameObject()->AddComponent<LuaCallTest>();
  EXPECT_EQ(callTest->number(), 60.0f);
  EXPECT_EQ(callTest->firstUrl().rfind("https://", 0), 0u);
  lua::LuaVm& vm = *host->Vm();
  // Hands the component to Lua as a global, so the script works on the same object that the C++
  // checks read.
  vm.SetGlobalPath("callTest", core::Variant(callTest));
  // The old address is saved before the assignment, so the result holds the initial value while
  // the C++ side sees the new one. The name "host" comes from the object that AddHost creates.
  EXPECT_EQ(Text(vm, R"(
    local before = callTest.secondUrl
    callTest.secondUrl = 'https://example.org/form'
    return table.concat({before, callTest.thirdUrl, callTest.gameObject.name, tostring(callTest.enabled)}, ' ')
  )"),
            std::string(LuaCallTest::kInitialSecondUrl) + " " + LuaCallTest::kInitialThirdUrl + " host true");
  EXPECT_EQ(callTest->secondUrl(), "https://example.org/form");
  // The third address can be read from scripts but not written. The attempt raises an error and
  // leaves the value as it was.
  EXPECT_THROW(vm.DoString("callTest.thirdUrl = 'https://example.org/other'"), lua::LuaError);
  EXPECT_EQ(callTest->thirdUrl(), LuaCallTest::kInitialThirdUrl);
  // The second address is writable, but only with a string: the table is refused and the address
  // set by the script above stays.
  EXPECT_THROW(vm.DoString("callTest.secondUrl = {}"), lua::LuaError);
  EXPECT_EQ(callTest->secondUrl(), "https://example.org/form");
}

}  // namespace
}  // namespace moon::app
