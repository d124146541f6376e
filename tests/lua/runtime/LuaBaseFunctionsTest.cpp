/*
 * Tests the base Lua functions, from print, require, dofile and loadfile to the bridge helpers, by
 * running small chunks in a real LuaVm. The fixture swaps process-wide logger, loader and option
 * settings for controlled ones before the VM starts, and restores or clears them once it is gone.
 * Scripts answer through Text, Bool and ErrorOf, log output lands in sink_, and module files are
 * written to folder_. Where a test needs a C++ object, it pushes it on L and names it as a global
 * for the chunk to use.
 */
#include "lua/runtime/LuaBaseFunctions.h"

#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/TypeInfo.h"
#include "engine/EngineObject.h"
#include "engine/math/Vector3.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "engine/scene/GameObject.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::lua {
namespace {

namespace fs = std::filesystem;


using test::CapturingSink;
using test::TempFolder;

class LuaBaseFunctionsTest : public ::testing::Test {
 protected:
  // The library folder, the loader and the logger are in place before Start, so the VM meets them
  // from its first step. The search path is added afterwards, on the running VM.
  void SetUp() override {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    ScriptLoader::Create<ScriptLoader>();
    sink_ = std::make_shared<CapturingSink>();
    // The console setting is process-wide, so the old value is kept for TearDown.
    console_ = LuaLogger::GetConsole();
    LuaLogger::SetConsole(false);
    LuaLogger::SetReceiver(sink_);
    // A fixed time and frame make the log prefix constant, so a test can build the expected line
    // with LuaLogFormat after the fact and compare whole strings.
    LuaLogger::SetClockSource([] { return LuaLogger::TimeOfDay{1, 2, 3, 4}; });
    LuaLogger::SetFrameSource([] { return 5; });
    vm_ = std::make_unique<LuaVm>();
    vm_->Start();
    vm_->AddSearchPath(folder_.Path());
    L = vm_->GetState();
  }
  void TearDown() override {
    // The VM goes first, so whatever its shutdown logs or loads still meets the receiver and
    // loader of this test.
    vm_.reset();
    // Cleared here rather than in the test that sets it, so a failed ASSERT cannot leak the option
    // into later tests.
    LuaOptions::enableDebugger = false;
    LuaLogger::SetReceiver(nullptr);
    LuaLogger::SetConsole(console_);
    LuaLogger::SetClockSource(nullptr);
    LuaLogger::SetFrameSource(nullptr);
    ScriptLoader::SetInstance(nullptr);
  }

  // The single result of the chunk as text.
  std::string Text(const std::string& chunk) {
    // Only the first result is used. An uncaught Lua error leaves DoString as a LuaError and so
    // fails the calling test.
    auto results = vm_->DoString(chunk);
    if (!results || results->empty()) return "<none>";
    return (*results)[0].ToString();
  }
  bool Bool(const std::string& chunk) {
    auto results = vm_->DoString(chunk);
    // A boolean turned to text on the C++ side reads "True", whereas Lua's tostring gives "true";
    // that is why chunks passed to Text are compared with the lower-case form.
    return results && !results->empty() && (*results)[0].ToString() == "True";
  }
  // The message of the LuaError the chunk raises ("<no error>" if none).
  std::string ErrorOf(const std::string& chunk) {
    try {
      // Only LuaError is caught; any other exception passes through and fails the test.
      vm_->DoString(chunk);
    } catch (const LuaError& error) {
      return error.what();
    }
    return "<no error>";
  }

  TempFolder folder_;
  std::shared_ptr<CapturingSink> sink_;
  bool console_ = false;
  std::unique_ptr<LuaVm> vm_;
  // Borrowed from vm_ and no longer valid once TearDown has reset it.
  lua_State* L = nullptr;
};

TEST_F(LuaBaseFunctionsTest, PrintWritesOneLogLinePerCall) {
  const struct {
    const char* chunk;
    const char* line;
  } cases[] = {
      {"print()", ""},
      {"print(nil, true, false)", "nil\ttrue\tfalse"},
      {"print('a', 0.1, 1e100, 3, -0.5)", "a\t0.1\t1e+100\t3\t-0.5"},
  };
  // The sink is emptied before each chunk, so the count of one also proves that print() without
  // arguments still writes a line.
  for (const auto& c : cases) {
    sink_->lines.clear();
    vm_->DoString(c.chunk);
    ASSERT_EQ(1u, sink_->lines.size()) << c.chunk;
    EXPECT_EQ(LuaLogger::LuaLogFormat(c.line), sink_->lines[0].first) << c.chunk;
    // The number stored beside the text is 3 for print; a failed bridge.typeof further down gives
    // 0.
    EXPECT_EQ(3, sink_->lines[0].second) << c.chunk;
  }
  // Embedded zero bytes survive.
  sink_->lines.clear();
  // The doubled backslash leaves the escape to Lua, which turns it into a real zero byte inside
  // the string.
  vm_->DoString("print('a\\0b')");
  EXPECT_EQ(LuaLogger::LuaLogFormat(std::string("a\0b", 3)), sink_->lines.at(0).first);

  sink_->lines.clear();
  vm_->DoString("local t = {} print(t, print) return tostring(t)");
  ASSERT_EQ(1u, sink_->lines.size());
  // Searched and not matched as a whole, because the log prefix comes before the text and the
  // addresses differ from run to run.
  EXPECT_TRUE(std::regex_search(sink_->lines[0].first, std::regex("table: 0x[0-9a-f]+\tfunction: 0x[0-9a-f]+$")))
      << sink_->lines[0].first;
  // Numbers print as tostring writes them.
  EXPECT_EQ(Text("return tostring(1/3)"), Text("local s print(1/3) return tostring(1/3)"));
  // The expected digits come from Lua's own tostring, so the test does not depend on how many of
  // them are written.
  EXPECT_NE(std::string::npos, sink_->lines.back().first.find(Text("return tostring(1/3)")));
}

TEST_F(LuaBaseFunctionsTest, FailuresInsideFunctionsReachScriptsAsLuaErrors) {
  // A bad argument of a wrapped function is an ordinary, catchable Lua error.
  EXPECT_EQ("true", Text("local ok, m = pcall(bridge.tolstring, 5) "
                         "return tostring(not ok and m:find('bad argument #1', 1, true) ~= nil)"));
  // Uncaught, it becomes LuaError on the C++ side.
  EXPECT_NE(std::string::npos, ErrorOf("dofile(42 == 42 and {} or nil)").find("bad argument #1"));
  // Lua puts the chunk position in front of the message, so the text is searched for instead of
  // compared.
  EXPECT_NE(std::string::npos, ErrorOf("error('plain failure')").find("plain failure"));
}

TEST_F(LuaBaseFunctionsTest, PanicHandlerThrowsLuaError) {
  // LuaJIT's external unwinding hands an unprotected error straight to the
  // C++ caller, so the handler is checked directly: installed on the state,
  // and turning the message on top into LuaError.
  const lua_CFunction installed = ::lua_atpanic(L, nullptr);
  ::lua_atpanic(L, installed);
  // lua_atpanic returns the handler it replaces, so the installed one is read by setting nullptr
  // and then put back at once.
  EXPECT_EQ(&LuaBaseFunctions::OnPanic, installed);
  ::lua_pushstring(L, "unprotected failure");
  try {
    LuaBaseFunctions::OnPanic(L);
    // Lua ends the process when a panic handler returns, so getting past the call is a failure.
    ADD_FAILURE() << "OnPanic returned";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find("unprotected failure"));
    EXPECT_NE(std::string::npos, std::string(error.what()).find("PANIC"));
  }
  ::lua_settop(L, 0);
}

TEST_F(LuaBaseFunctionsTest, RequireReadsModulesThroughTheScriptLoader) {
  // The module records its own chunk name while loading, which lets the test see the name the
  // searcher gave it.
  folder_.Write("game/util.lua", "return { answer = 42, source = debug.getinfo(1, 'S').source }");
  EXPECT_EQ("42", Text("return require('game.util').answer"));
  // The dots of the module name have become slashes and there is no extension. require returns the
  // table cached by the first call, so this is the name from that one load.
  EXPECT_EQ("game/util", Text("return require('game.util').source"));

  // A missing module lists this searcher's places and the standard ones'.
  const std::string missing = ErrorOf("require('game.missing')");
  EXPECT_NE(std::string::npos, missing.find("module 'game.missing' not found")) << missing;
  EXPECT_NE(std::string::npos, missing.find(ScriptLoader::Instance()->FindFileError("game/missing"))) << missing;
  EXPECT_NE(std::string::npos, missing.find("no field package.preload['game.missing']")) << missing;

  // The preload searcher comes first: the file is never read.
  folder_.Write("game/pre.lua", "return 'from file'");
  EXPECT_EQ("preloaded", Text("package.preload['game.pre'] = function() return 'preloaded' end "
                              "return require('game.pre')"));

  // A syntax error in a found module is raised, not reported as not found.
  folder_.Write("game/broken.lua", "return {");
  const std::string broken = ErrorOf("require('game.broken')");
  // The message must name the module's chunk, and must not read as if the searchers had come up
  // empty.
  EXPECT_NE(std::string::npos, broken.find("game/broken")) << broken;
  EXPECT_EQ(std::string::npos, broken.find("not found")) << broken;
}

TEST_F(LuaBaseFunctionsTest, DebuggerNamesModuleChunksByTheirPath) {
  const std::string path = folder_.Write("game/dbg.lua", "return debug.getinfo(1, 'S').source");
  // Set after the VM has started, so the test needs the option to be read when a module is loaded,
  // not at start-up.
  LuaOptions::enableDebugger = true;
  // With the debugger on, the chunk name is the file the loader found, in place of the short
  // "game/dbg" form.
  EXPECT_EQ(*ScriptLoader::Instance()->FindFile("game/dbg"), Text("return require('game.dbg')"));
  EXPECT_NE(std::string::npos, Text("return (require('game.dbg'))").find("dbg.lua"));
}

TEST_F(LuaBaseFunctionsTest, RunFileAndLoadFile) {
  // The global counter counts how often the file has run, and the nil in the middle shows whether
  // all three results come through.
  folder_.Write("run/values.lua", "counter = (counter or 0) + 1 return 1, nil, 'three'");
  folder_.Write("run/syntax.lua", "return )");
  folder_.Write("run/fails.lua", "error('failed at run time')");

  EXPECT_EQ("1|nil|three|3", Text("local a, b, c = dofile('run/values.lua') "
                                  "return tostring(a)..'|'..tostring(b)..'|'..c..'|'..select('#', dofile('run/values.lua'))"));
  // The chunk above called dofile twice, once for the values and once for their count.
  EXPECT_EQ("2", Text("return counter"));
  EXPECT_NE(std::string::npos, ErrorOf("dofile('run/syntax.lua')").find("run/syntax.lua"));
  EXPECT_NE(std::string::npos, ErrorOf("dofile('run/fails.lua')").find("failed at run time"));

  const std::string missingRun = ErrorOf("dofile('run/none.lua')");
  EXPECT_NE(std::string::npos, missingRun.find("cannot open run/none.lua")) << missingRun;
  EXPECT_NE(std::string::npos, missingRun.find("no file")) << missingRun;

  // loadfile: the chunk, not run yet; a syntax error as nil and message.
  EXPECT_EQ("2|3", Text("local f = loadfile('run/values.lua') local before = counter f() "
                        "return before..'|'..counter"));
  // A syntax error comes back as nil and a message that names the file, where dofile raises it.
  EXPECT_EQ("true", Text("local f, m = loadfile('run/syntax.lua') "
                         "return tostring(f == nil and m:find('run/syntax.lua', 1, true) ~= nil)"));
  // A missing file is raised even by loadfile, not returned as nil and a message.
  EXPECT_NE(std::string::npos, ErrorOf("loadfile('run/none.lua')").find("cannot open run/none.lua"));
}

TEST_F(LuaBaseFunctionsTest, NullTestAndSentinel) {
  engine::ManualClock clock;
  engine::Player player(clock);
  auto live = engine::GameObject::Create("live");
  auto doomed = engine::GameObject::Create("doomed");
  LuaStack::PushUnityObject(L, live);
  vm_->SetGlobal("live");
  LuaStack::PushUnityObject(L, doomed);
  vm_->SetGlobal("doomed");
  // Destroyed after Lua has received it, so the script still holds a userdata whose engine object
  // is gone.
  engine::EngineObject::DestroyImmediate(doomed);

  // isnull is true for anything that is not a live object, including plain numbers and tables, and
  // not only for nil and the sentinel.
  const struct {
    const char* value;
    bool isNull;
  } cases[] = {{"null", true}, {"nil", true}, {"42", true}, {"{}", true}, {"doomed", true}, {"live", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.isNull, Bool(std::string("return bridge.isnull(") + c.value + ")")) << c.value;
  }

  // rawequal passes over any __eq metamethod, so both names must hold the very same userdata.
  EXPECT_TRUE(Bool("return rawequal(null, bridge.null) and type(null) == 'userdata'"));
  ::lua_getglobal(L, "null");
  // On the C++ side the sentinel turns into an ordinary null pointer.
  EXPECT_EQ(nullptr, LuaStack::ToObject(L, -1));
  ::lua_pop(L, 1);
  engine::EngineObject::DestroyImmediate(live);
}

TEST_F(LuaBaseFunctionsTest, ObjectToTextAndTypeOfValue) {
  ::lua_pushcfunction(L, &LuaBaseFunctions::ObjectToText);
  vm_->SetGlobal("totext");
  auto text = std::make_shared<core::Boxed<std::string>>("boxed text");
  LuaStack::PushNewObject(L, text);
  vm_->SetGlobal("boxed");
  EXPECT_EQ("boxed text", Text("return totext(boxed)"));
  // A value that is no wrapped object gives nil instead of its Lua text.
  EXPECT_EQ("true", Text("return tostring(totext(nil) == nil and totext(12) == nil)"));

  // The type of a value-type table.
  vm_->DoString("return bridge.typeof(Vector3.New(1, 2, 3))");
  ::lua_getglobal(L, "bridge");
  ::lua_getfield(L, -1, "typeof");
  // The bridge table and its typeof function already wait on the stack, so DoString has to leave
  // them untouched; vec then lands on top as the argument of the pcall.
  vm_->DoString("vec = Vector3.New(1, 2, 3)");
  ::lua_getglobal(L, "vec");
  ASSERT_EQ(0, ::lua_pcall(L, 1, 1, 0));
  // Compares addresses: the script must receive the type object that TypeOf returns, not an equal
  // copy.
  EXPECT_EQ(&core::TypeOf<engine::Vector3>(), LuaStack::ToObject(L, -1).get());
  ::lua_settop(L, 0);

  // No type object for a Touch table, a plain table or a number: nil and one error line.
  for (const char* value : {"Touch.New(1)", "{}", "5"}) {
    sink_->lines.clear();
    EXPECT_EQ("true", Text(std::string("return tostring(bridge.typeof(") + value + ") == nil)")) << value;
    ASSERT_EQ(1u, sink_->lines.size()) << value;
    EXPECT_EQ(0, sink_->lines[0].second) << value;
  }
}

TEST_F(LuaBaseFunctionsTest, BytesToLuaString) {
  LuaStack::PushNewObject(L, std::make_shared<core::ByteArray>(std::vector<std::uint8_t>{'a', 0, 'b'}));
  vm_->SetGlobal("bytes");
  // "é" and a surrogate pair (U+1F600).
  LuaStack::PushNewObject(L, std::make_shared<core::Array<char16_t>>(std::vector<char16_t>{u'x', 0xE9, 0xD83D, 0xDE00}));
  vm_->SetGlobal("chars");
  LuaStack::PushNewObject(L, std::make_shared<core::Boxed<std::string>>("text"));
  vm_->SetGlobal("str");
  LuaStack::PushNewObject(L, std::make_shared<core::Boxed<std::int32_t>>(7));
  vm_->SetGlobal("number");

  // The length 3 and the byte value 0 in the middle show that the conversion goes by length and
  // does not stop at a zero.
  EXPECT_EQ("3|a|0|b", Text("local s = bridge.tolstring(bytes) "
                            "return #s..'|'..s:sub(1,1)..'|'..s:byte(2)..'|'..s:sub(3)"));
  // U+00E9 takes two bytes in UTF-8. The surrogate pair must be joined into one code point, which
  // takes four, and not be encoded as two separate halves.
  EXPECT_EQ("x\xC3\xA9\xF0\x9F\x98\x80", Text("return bridge.tolstring(chars)"));
  EXPECT_EQ("text", Text("return bridge.tolstring(str)"));
  // Even a real Lua string is refused: the function takes wrapped byte, character and string
  // objects, and a boxed integer is not among them.
  for (const char* bad : {"number", "nil", "'lua string'", "{}"}) {
    EXPECT_NE(std::string::npos, ErrorOf(std::string("bridge.tolstring(") + bad + ")").find("bad argument #1")) << bad;
  }
}

TEST_F(LuaBaseFunctionsTest, ToTypedArray) {
  vm_->PushTypeObject(&core::TypeOf<std::int32_t>());
  vm_->SetGlobal("Int32");
  vm_->PushTypeObject(&core::TypeOf<std::string>());
  vm_->SetGlobal("String");
  // Runs the expression and fetches its value through a global. The cast gives null when the
  // result is not an array, so callers check the pointer before use.
  auto read = [&](const char* chunk) -> std::shared_ptr<core::ArrayBase> {
    vm_->DoString(std::string("result = ") + chunk);
    ::lua_getglobal(L, "result");
    auto array = std::dynamic_pointer_cast<core::ArrayBase>(LuaStack::ToObject(L, -1));
    ::lua_pop(L, 1);
    return array;
  };

  // Conversion stops at the first nil, so only 1 and 2 are taken. Lua's length operator may answer
  // 4 for such a table and would be no reliable bound.
  auto ints = read("bridge.toarray({1, 2, nil, 4}, Int32)");
  ASSERT_NE(nullptr, ints);
  EXPECT_EQ(&core::TypeOf<std::int32_t>(), &ints->ElementType());
  ASSERT_EQ(2u, ints->Length());
  EXPECT_EQ(core::Variant(std::int32_t{2}).ToString(), ints->GetValue(1).ToString());
  // Text alone would not tell an int32 from a Lua double, so the element's type is checked as
  // well.
  EXPECT_EQ(&core::TypeOf<std::int32_t>(), ints->GetValue(1).GetType());

  auto empty = read("bridge.toarray({}, String)");
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, empty->Length());
  // With no elements to look at, the element type can only come from the second argument.
  EXPECT_EQ(&core::TypeOf<std::string>(), &empty->ElementType());

  // An object array as the source.
  auto objects = std::make_shared<core::Array<core::Variant>>(core::Object::StaticType(), 2);
  // The array holds Variants, so each element carries its own type and has to be converted to the
  // requested one.
  objects->SetValue(0, core::Variant(std::string("a")));
  objects->SetValue(1, core::Variant(std::string("b")));
  LuaStack::PushNewObject(L, objects);
  vm_->SetGlobal("objects");
  auto strings = read("bridge.toarray(objects, String)");
  ASSERT_NE(nullptr, strings);
  ASSERT_EQ(2u, strings->Length());
  EXPECT_EQ("b", strings->GetValue(1).ToString());

  EXPECT_NE(std::string::npos, ErrorOf("bridge.toarray(5, Int32)").find("bad argument #1"));
  // The inner call returns an Int32 array, which is refused as a source although an object array
  // is accepted.
  EXPECT_NE(std::string::npos, ErrorOf("bridge.toarray(bridge.toarray({}, Int32), Int32)").find("bad argument #1"));
  EXPECT_NE("<no error>", ErrorOf("bridge.toarray(nil, Int32)"));
  EXPECT_NE("<no error>", ErrorOf("bridge.toarray({'not a number'}, Int32)"));
  // The type has to be given as a type object; its name as a string is not looked up.
  EXPECT_NE("<no error>", ErrorOf("bridge.toarray({1}, 'Int32')"));
}

// Inside a coroutine the results go to the coroutine's own stack, not to
// the main thread's.
TEST_F(LuaBaseFunctionsTest, TypeOfAndToArrayAnswerOnTheCallingThread) {
  vm_->PushTypeObject(&core::TypeOf<std::int32_t>());
  vm_->SetGlobal("Int32");
  // coroutine.wrap passes the two results on to the globals. The rawequal shows that typeof hands
  // out the same userdata for two different vectors, here from within the coroutine.
  vm_->DoString(R"(
    local v = Vector3.New(1, 2, 3)
    sameType, array = coroutine.wrap(function()
      return rawequal(bridge.typeof(v), bridge.typeof(Vector3.New(0, 0, 0))), bridge.toarray({7}, Int32)
    end)()
    mainType = bridge.typeof(v)
  )");
  EXPECT_TRUE(Bool("return sameType and mainType ~= nil"));
  ::lua_getglobal(L, "array");
  auto array = std::dynamic_pointer_cast<core::ArrayBase>(LuaStack::ToObject(L, -1));
  ::lua_pop(L, 1);
  ASSERT_NE(nullptr, array);
  EXPECT_EQ(1u, array->Length());
  // A result pushed on the main thread by mistake would still be lying here, so the empty stack is
  // the actual check.
  EXPECT_EQ(0, ::lua_gettop(L));
}

}  // namespace
}  // namespace moon::lua
