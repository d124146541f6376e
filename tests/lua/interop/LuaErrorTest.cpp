/*
 * Checks how a LuaError builds its trace text and how a failure travels from a bound C++ function
 * through Lua and back into one LuaError. Cases that depend on capture install a provider with a
 * scripted stack, so their results do not vary with the real call stack. The provider and the
 * engine-call counts are reached through static functions, so scoped objects set them and put them
 * back. Later cases attach contexts to real Lua states to see who owns the last error, and the
 * final ones run the built-in provider and its name parser.
 */
#include "lua/interop/LuaError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaContext.h"
#include "support/ContextStateTest.h"
#include "lua/native/Trampoline.h"

namespace moon::lua {
namespace {

// A frame with no file gives a text without the "(at file:line)" part, so the defaults suit tests
// that compare names alone.
StackFrame Frame(std::string ns, std::string type, std::string method, std::vector<std::string> params = {},
                 std::string file = {}, int line = 0) {
  StackFrame f;
  f.nameSpace = std::move(ns);
  f.typeName = std::move(type);
  f.method = std::move(method);
  f.parameterTypes = std::move(params);
  f.file = std::move(file);
  f.line = line;
  return f;
}

// A provider whose "stack" the test writes: frame 0 is the function that
// calls Capture (a LuaError constructor), so skip counts are exact.
class ScriptedProvider final : public StackTraceProvider {
 public:
  // Install returns the provider it replaces, and the destructor puts that one back. Nested
  // providers must therefore go in reverse order of creation, which local variables guarantee.
  ScriptedProvider() { previous_ = Install(this); }
  ~ScriptedProvider() override { Install(previous_); }

  // Stores the frames from position skip onward and gives each an id. With three scripted frames
  // and a skip of 1, frames 1 and 2 are stored and the count is 2; a skip at or past the end gives
  // an empty trace.
  void Capture(int skip, CapturedTrace& out) override {
    lastSkip = skip;
    out.count = 0;
    for (size_t i = static_cast<size_t>(skip); i < stack.size(); ++i) {
      captured_.push_back(stack[i]);
      // The id is the size after the push, so the first frame gets 1 and no id is a null pointer.
      // Resolve subtracts 1 to get back to the index.
      out.frames[out.count++] = reinterpret_cast<void*>(captured_.size());  // 1-based ids
    }
  }
  std::vector<StackFrame> Resolve(const CapturedTrace& trace) override {
    std::vector<StackFrame> frames;
    for (int i = 0; i < trace.count; ++i) frames.push_back(captured_[reinterpret_cast<size_t>(trace.frames[i]) - 1]);
    return frames;
  }
  // No LuaError constructor takes part here, so the default skip is 0 and the script needs no
  // constructor frame.
  CapturedTrace CaptureNow(int skip = 0) {
    CapturedTrace trace;
    Capture(skip, trace);
    return trace;
  }

  std::vector<StackFrame> stack;
  // Starts at -1, which no expected skip count equals, so a capture that did not happen cannot
  // pass for one that did.
  int lastSkip = -1;

 private:
  StackTraceProvider* previous_;
  // Not cleared between captures: a trace taken earlier must still resolve to its own frames after
  // the test has replaced the stack.
  std::vector<StackFrame> captured_;
};

const StackFrame kCtor = Frame("moon::lua", "LuaError", "LuaError", {"std::string const&"});

TEST(LuaErrorTest, WithoutInnerErrorTheTraceStartsAtItsCreator) {
  ScriptedProvider provider;
  provider.stack = {kCtor, Frame("App", "Loader", "Load", {"char const*"}), Frame("App", "Program", "Main")};
  const LuaError error("failed");
  // A skip of 1 drops the constructor at frame 0, so the text begins with Load.
  EXPECT_EQ(provider.lastSkip, 1);
  EXPECT_STREQ(error.what(), "failed");
  EXPECT_EQ(error.StackTrace(), "App.Loader:Load(char const*)\nApp.Program:Main()");
  EXPECT_EQ(error.InnerException(), nullptr);
}

TEST(LuaErrorTest, WrappingALuaErrorTakesItsTraceUnchanged) {
  ScriptedProvider provider;
  provider.stack = {kCtor, Frame("App", "Bound", "Call")};
  const LuaError inner("inner");
  // The stack changes between the two errors. If the outer error captured its own trace, the text
  // would name Elsewhere instead of Bound.
  provider.stack = {kCtor, Frame("App", "Elsewhere", "Other")};
  const LuaError outer("outer", std::make_exception_ptr(inner), 1);
  EXPECT_EQ(outer.StackTrace(), "App.Bound:Call()");
  EXPECT_STREQ(outer.what(), "outer");
  EXPECT_NE(outer.InnerException(), nullptr);
}

TEST(LuaErrorTest, WrappingAnotherErrorJoinsItsTraceWithoutRepeatingTheCatchingFrame) {
  ScriptedProvider provider;
  // Thrown in Parse, caught in Handle.
  provider.stack = {Frame("App", "Json", "Parse"), Frame("App", "Json", "Read"), Frame("App", "Api", "Handle")};
  const CapturedTrace thrown = provider.CaptureNow();
  // Handle ends the thrown trace and also comes first here once the constructor is skipped. The
  // join drops this second Handle: three thrown frames plus Dispatch and Main make five lines.
  provider.stack = {kCtor, Frame("App", "Api", "Handle"), Frame("App", "Api", "Dispatch"), Frame("App", "Program", "Main")};
  const LuaError error("bad json", std::make_exception_ptr(std::runtime_error("bad json")), thrown, 1);
  EXPECT_EQ(error.StackTrace(),
            "App.Json:Parse()\nApp.Json:Read()\nApp.Api:Handle()"
            "\n"
            "App.Api:Dispatch()\nApp.Program:Main()");

  // A catching frame that the current stack does not hold keeps every current frame.
  provider.stack = {kCtor, Frame("App", "Other", "Run")};
  // The inner exception is null here, yet the thrown trace is still printed: the two arguments are
  // independent.
  const LuaError unrelated("x", nullptr, thrown, 1);
  EXPECT_EQ(unrelated.StackTrace(), "App.Json:Parse()\nApp.Json:Read()\nApp.Api:Handle()\nApp.Other:Run()");
}

// A type is joined to its method with a colon, a bare namespace with a dot. A path below the
// project folder loses that prefix, other paths stay whole, and backslashes become slashes.
TEST(LuaErrorTest, FrameTexts) {
  const std::string project = LuaError::ProjectFolder();
  ASSERT_FALSE(project.empty());
  // The cases append "src/a.cpp" directly, so the folder has to end in a slash.
  ASSERT_EQ(project.back(), '/');
  const struct {
    StackFrame frame;
    std::string text;
  } cases[] = {
      {Frame("", "Type", "Method"), "Type:Method()"},
      {Frame("A.B", "T", "M", {"int", "char const*"}), "A.B.T:M(int, char const*)"},
      {Frame("moon::x", "", "free"), "moon::x.free()"},
      {Frame("", "T", "M", {}, project + "src/a.cpp", 12), "T:M() (at src/a.cpp:12)"},
      {Frame("", "T", "M", {}, "C:\\elsewhere\\b.cpp", 3), "T:M() (at C:/elsewhere/b.cpp:3)"},
      {Frame("", "T", "M", {}, "/other/root/src/a.cpp", 7), "T:M() (at /other/root/src/a.cpp:7)"},
  };
  for (const auto& c : cases) {
    std::string text;
    LuaError::FormatStackTrace({c.frame}, text, nullptr);
    EXPECT_EQ(text, c.text);
  }
  // Frames that could not be named are left out, with no stray separator.
  std::string text;
  // Unnamed frames stand first, between and last, the three places where a separator could be left
  // over.
  LuaError::FormatStackTrace({StackFrame{}, Frame("", "A", "a"), StackFrame{}, Frame("", "B", "b"), StackFrame{}}, text,
                             nullptr);
  EXPECT_EQ(text, "A:a()\nB:b()");
}

// An engine Instantiate or SendMessage frame ends the trace, and is itself left out, unless the
// matching count is above zero. Each kind has its own count.
TEST(LuaErrorTest, ATraceStopsAtAnUncountedEngineCall) {
  const std::vector<StackFrame> instantiate = {Frame("Game", "Spawner", "Awake"),
                                               Frame("moon::engine", "Object", "Instantiate"),
                                               Frame("Game", "Level", "Load")};
  const std::vector<StackFrame> sendMessage = {Frame("Game", "Door", "Open"),
                                               Frame("moon::engine", "GameObject", "SendMessage"),
                                               Frame("Game", "Level", "Load")};
  std::string text;
  LuaError::FormatStackTrace(instantiate, text, nullptr);
  EXPECT_EQ(text, "Game.Spawner:Awake()");
  text.clear();
  LuaError::FormatStackTrace(sendMessage, text, nullptr);
  EXPECT_EQ(text, "Game.Door:Open()");
  {
    // The scope raises the count for as long as it lives, so the same frames now print in full.
    LuaError::InstantiateScope counted;
    EXPECT_EQ(LuaError::InstantiateCount(), 1);
    text.clear();
    LuaError::FormatStackTrace(instantiate, text, nullptr);
    EXPECT_EQ(text, "Game.Spawner:Awake()\nmoon::engine.Object:Instantiate()\nGame.Level:Load()");
    text.clear();
    // Counting Instantiate does not open the way for SendMessage, so this trace still ends after
    // Door.
    LuaError::FormatStackTrace(sendMessage, text, nullptr);
    EXPECT_EQ(text, "Game.Door:Open()");
  }
  {
    LuaError::SendMessageScope counted;
    text.clear();
    LuaError::FormatStackTrace(sendMessage, text, nullptr);
    EXPECT_EQ(text, "Game.Door:Open()\nmoon::engine.GameObject:SendMessage()\nGame.Level:Load()");
  }
  // Leaving the blocks must bring both counts back to zero, or later traces would run past engine
  // calls.
  EXPECT_EQ(LuaError::InstantiateCount(), 0);
  EXPECT_EQ(LuaError::SendMessageCount(), 0);
}

// ---- The last reported error -----------------------------------------------

int destroyedMarkers = 0;
// Temporaries and copies count too, so tests compare the counter before and after a step rather
// than with a fixed total.
struct Marker {
  ~Marker() { ++destroyedMarkers; }
};

TEST(LuaErrorTest, TheLastErrorBelongsToOneStateAndIsTakenOnce) {
  lua_State* a = luaL_newstate();
  lua_State* b = luaL_newstate();
  LuaContext contextA;
  LuaContext contextB;
  contextA.AttachTo(a);
  contextB.AttachTo(b);
  EXPECT_EQ(LuaError::TakeLastError(a), nullptr);
  const std::exception_ptr error = std::make_exception_ptr(std::runtime_error("in a"));
  LuaError::SetLastError(a, error);
  EXPECT_EQ(LuaError::TakeLastError(b), nullptr);
  // Coroutines of a state share its last error.
  lua_State* thread = lua_newthread(a);
  // Comparing exception_ptr values checks that this is the same exception object, not one with an
  // equal message. Taking it also empties the slot, as the next line shows.
  EXPECT_EQ(LuaError::TakeLastError(thread), error);
  EXPECT_EQ(LuaError::TakeLastError(a), nullptr);
  lua_close(b);

  // An error never taken dies with its state.
  destroyedMarkers = 0;
  LuaError::SetLastError(a, std::make_exception_ptr(Marker{}));
  // Read after SetLastError, when the temporary Marker is already gone, so the one further
  // destruction comes from lua_close.
  const int beforeClose = destroyedMarkers;
  lua_close(a);
  EXPECT_EQ(destroyedMarkers, beforeClose + 1);
}

// ---- Skip counts of the facade and the flow through Lua ----------------------

class FacadeErrorTest : public test::ContextStateTest {};

// The skip count decides which frame a user sees first: 1 leaves out the constructor, 2 also
// leaves out the facade function that called it.
TEST_F(FacadeErrorTest, EachThrowingMemberLeavesOutTheFramesItSays) {
  ScriptedProvider provider;
  provider.stack = {kCtor, Frame("", "Caller", "Run")};
  const struct {
    const char* name;
    void (*call)(lua_State*);
    int skip;
  } cases[] = {
      {"PushLString", [](lua_State* s) { LuaApi::PushLString(s, "abc", 0x7FFFFF00); }, 1},
      {"ArgError", [](lua_State* s) { LuaApi::ArgError(s, 1, "bad"); }, 1},
      {"CheckStack", [](lua_State* s) { LuaApi::CheckStack(s, 1000000, "x"); }, 1},
      {"ThrowError", [](lua_State* s) { LuaApi::ThrowError(s, "no overload"); }, 2},
  };
  for (const auto& c : cases) {
    // Reset before each call, so that a call which captures nothing cannot pass on the count left
    // by the one before.
    provider.lastSkip = -1;
    EXPECT_THROW(c.call(L), LuaError) << c.name;
    EXPECT_EQ(provider.lastSkip, c.skip) << c.name;
  }
  try {
    throw std::runtime_error("reported");
  } catch (const std::exception& e) {
    provider.lastSkip = -1;
    // Called inside the handler, while the exception is still current, just as Bound does below.
    LuaApi::ReportException(L, e);
    EXPECT_EQ(provider.lastSkip, 2);
  }
}

int BoundThatThrows(lua_State*) { throw std::runtime_error("engine said no"); }

int Bound(lua_State* L) {
  try {
    return BoundThatThrows(L);
  } catch (const std::exception& e) {
    return LuaApi::ReportException(L, e);
  }
}

// Follows one failure all the way: Bound reports it, Lua unwinds with the message, the handler
// adds the Lua traceback, and the final LuaError joins that text with the recorded C++ error.
TEST_F(FacadeErrorTest, AFailureInABoundFunctionComesBackWithTheLuaTracebackAndItsOwnTrace) {
  ScriptedProvider provider;
  provider.stack = {kCtor, Frame("moon::lua", "LuaApi", "ReportException"), Frame("Game", "Bindings", "Bound")};
  native::PushWrapped<Bound>(L);
  lua_setglobal(L, "bound");
  const std::string chunk = "local function inner() bound() end\ninner()";
  ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=game"), 0);

  // The protected call as the virtual machine makes it: traceback handler,
  // then the message and the pending C++ failure become one LuaError.
  bridge_push_traceback_handler(L);
  // Moves the handler below the chunk, to index 1, which is the handler index given to lua_pcall.
  lua_insert(L, -2);
  ASSERT_NE(lua_pcall(L, 0, 0, 1), 0);
  // A different stack for the outer error: PCall would appear in the trace if the recorded error's
  // trace were not taken over.
  provider.stack = {kCtor, Frame("moon::lua", "LuaVm", "PCall")};
  const LuaError error(*LuaApi::ToString(L, -1), LuaError::TakeLastError(L), 1);
  lua_settop(L, 0);

  const std::string message = error.what();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(message.rfind("engine said no\nstack traceback:", 0), 0u) << message;
  EXPECT_NE(message.find("game:1: in function 'inner'"), std::string::npos) << message;
  // ReportException captured with a skip of 2, which removed the constructor and itself and left
  // Bound.
  EXPECT_EQ(error.StackTrace(), "Game.Bindings:Bound()");
  EXPECT_EQ(LuaError::TakeLastError(L), nullptr);
}

// ---- The built-in provider ---------------------------------------------------

struct TraceProbe {
  // Without noinline the call could merge into the test body and its frame would be missing from
  // the trace.
  [[gnu::noinline]] static LuaError Make(int) { return LuaError("probe"); }
};

TEST(BacktraceProviderTest, NamesTheFramesOfThisProgram) {
  // No scripted provider is installed here, so the frames come from the real stack.
  const LuaError error = TraceProbe::Make(1);
  const std::string& trace = error.StackTrace();
  EXPECT_EQ(trace.substr(0, trace.find('\n')), "moon::lua::(anonymous namespace).TraceProbe:Make(int)") << trace;
  EXPECT_NE(trace.find("NamesTheFramesOfThisProgram"), std::string::npos) << trace;
}

// Commas and "::" inside template brackets do not split a name. Return types, trailing const,
// clone suffixes and ABI tags are dropped, and operator() keeps its own parentheses apart from the
// parameter list.
TEST(BacktraceProviderTest, ParsesDemangledNames) {
  const struct {
    const char* demangled;
    const char* nameSpace;
    const char* type;
    const char* method;
    std::vector<std::string> params;
  } cases[] = {
      {"moon::lua::LuaApi::Pop(lua_State*, int)", "moon::lua", "LuaApi", "Pop", {"lua_State*", "int"}},
      {"lua_pcall", "", "", "lua_pcall", {}},
      {"(anonymous namespace)::Thrower(lua_State*)", "(anonymous namespace)", "", "Thrower", {"lua_State*"}},
      {"void moon::core::Fill<int>(std::vector<int, std::allocator<int> >&, int)", "moon::core", "", "Fill<int>",
       {"std::vector<int, std::allocator<int> >&", "int"}},
      {"moon::engine::Object::Instantiate(moon::engine::Object const&) const", "moon::engine", "Object",
       "Instantiate", {"moon::engine::Object const&"}},
      {"std::vector<int, std::allocator<int> >::push_back(int const&)", "std", "vector<int, std::allocator<int> >",
       "push_back", {"int const&"}},
      {"moon::Foo::operator()(int) const", "moon", "Foo", "operator()", {"int"}},
      {"moon::Foo::operator<(moon::Foo const&)", "moon", "Foo", "operator<", {"moon::Foo const&"}},
      {"moon::Foo::~Foo()", "moon", "Foo", "~Foo", {}},
      {"moon::Foo::Bar() [clone .cold]", "moon", "Foo", "Bar", {}},
      {"moon::Foo::Name[abi:cxx11]() const", "moon", "Foo", "Name", {}},
      {"std::runtime_error::runtime_error(char const*)", "std", "runtime_error", "runtime_error", {"char const*"}},
      {"main", "", "", "main", {}},
  };
  for (const auto& c : cases) {
    const StackFrame f = BacktraceProvider::ParseFunctionName(c.demangled);
    EXPECT_EQ(f.nameSpace, c.nameSpace) << c.demangled;
    EXPECT_EQ(f.typeName, c.type) << c.demangled;
    EXPECT_EQ(f.method, c.method) << c.demangled;
    EXPECT_EQ(f.parameterTypes, c.params) << c.demangled;
  }
}

}  // namespace
}  // namespace moon::lua
