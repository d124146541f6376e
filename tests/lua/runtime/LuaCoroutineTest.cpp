/*
 * Drives Lua wait functions through a player loop and checks on which frame, and at which point of
 * that frame, their callbacks run. A Lua chunk calls the global mark, which reaches Record through
 * MarkFromLua; Record stamps the text with the engine's frame count and the current phase string.
 * Player hooks and a marker component rewrite that phase string as a frame proceeds, so the
 * recorded marks are the evidence the tests compare. Frames advances the manual clock by 0.125 s
 * per step, which makes due frames exact. A host must be registered with the VM before a wait is
 * started, because the waits run as its coroutines.
 */
#include "lua/runtime/LuaCoroutineSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/Routine.h"
#include "engine/coroutine/WaitForEndOfFrame.h"
#include "engine/coroutine/WaitForFixedUpdate.h"
#include "engine/coroutine/WaitForSeconds.h"
#include "engine/log/Debug.h"
#include "engine/runtime/FramePhase.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"
#include "support/TestScript.h"

namespace moon::lua {
namespace {

using engine::Routine;

class Host : public engine::MonoBehaviour {};

class QuietSink final : public core::Object, public LuaLogSink {
 public:
  void Receive(const std::string& line, const std::string&, int logType) override { lines.push_back({line, logType}); }
  std::vector<std::pair<std::string, int>> lines;
};

// What happened, with the frame and the point of the frame it happened at.
struct Mark {
  std::string what;
  int frame;
  std::string phase;
  // Compares text, frame and phase together, so one EXPECT_EQ on a mark or a vector of marks
  // checks all three.
  friend bool operator==(const Mark&, const Mark&) = default;
};
// Lets a failed expectation print a mark in readable form, for instance waited@4:updated.
std::ostream& operator<<(std::ostream& out, const Mark& m) { return out << m.what << "@" << m.frame << ":" << m.phase; }

// Globals, because MarkFromLua is a plain C function with no way to carry the fixture. They point
// into the running fixture and are null outside SetUp and TearDown.
std::vector<Mark>* gMarks = nullptr;
std::string* gPhase = nullptr;

// Frame and phase are read at the moment of the call, and both pointers are dereferenced
// unchecked, so this may run only while a fixture is set up.
void Record(std::string what) { gMarks->push_back({std::move(what), engine::Time::frameCount(), *gPhase}); }

// Marks the point after Update, where the next-frame and seconds waits resume.
class UpdateMarker : public engine::MonoBehaviour {
 public:
  // The phase stays "updated" until the Render hook changes it, so whatever resumes in between is
  // stamped with it.
  void Update() override { *gPhase = "updated"; }
};

// The argument must be a string or a number: lua_tostring gives null for other types, and a
// std::string cannot be built from null.
int MarkFromLua(lua_State* L) {
  Record(::lua_tostring(L, 1));
  return 0;
}

class LuaCoroutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMarks = &marks_;
    gPhase = &phase_;
    // 0.25 and the 0.125 s frame are both exact in binary, so summing them brings no rounding: two
    // frames make exactly one fixed step.
    engine::Time::SetFixedDeltaTime(0.25f);
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    ScriptLoader::Create<ScriptLoader>();
    sink_ = std::make_shared<QuietSink>();
    // The console switch is static and outlives the test, so its old value is kept for TearDown.
    console_ = LuaLogger::GetConsole();
    LuaLogger::SetConsole(false);
    LuaLogger::SetReceiver(sink_);
    // The phase names tell where in the frame a call landed.
    player_.AddHook(engine::FramePhase::FrameStart, [this] { phase_ = "frame"; });
    player_.AddHook(engine::FramePhase::FixedStep, [this] { phase_ = "fixed"; });
    player_.AddHook(engine::FramePhase::Render, [this] { phase_ = "rendered"; });
    host_ = engine::GameObject::Create("host")->AddComponent<Host>();
    engine::GameObject::Create("marker")->AddComponent<UpdateMarker>();
    vm_ = std::make_unique<LuaVm>();
    vm_->Start();
    ::lua_pushcfunction(vm_->GetState(), &MarkFromLua);
    vm_->SetGlobal("mark");
    // A fatal failure here makes gtest skip the test body, so the tests can rely on a registered
    // host.
    ASSERT_TRUE(LuaCoroutineSupport::Register(*vm_, host_));
    EXPECT_EQ(0, vm_->GetTop());
  }
  // The VM goes first, while the log receiver, the script loader and the mark pointers that Lua
  // code could reach are still in place.
  void TearDown() override {
    vm_.reset();
    LuaLogger::SetReceiver(nullptr);
    LuaLogger::SetConsole(console_);
    ScriptLoader::SetInstance(nullptr);
    engine::Time::SetFixedDeltaTime(0.02f);
    gMarks = nullptr;
    gPhase = nullptr;
  }
  // The clock moves before the step, so the frame being run already sees its 0.125 s; Frames(8)
  // covers 1 s.
  void Frames(int count) {
    for (int i = 0; i < count; ++i) {
      clock_.Advance(0.125);
      player_.Step();
    }
  }
  // A chunk that runs without error yields a text holding none of the searched phrases, so the
  // caller's find fails and the test reports it. Exceptions other than LuaError pass through.
  std::string ErrorOf(const std::string& chunk) {
    try {
      vm_->DoString(chunk);
    } catch (const LuaError& error) {
      return error.what();
    }
    return "<no error>";
  }
  engine::CoroutineScheduler& Scheduler() { return player_.world().coroutines(); }

  std::vector<Mark> marks_;
  // Declared before player_, whose hooks write to it, so it outlives them. Marks made before the
  // first frame carry "setup".
  std::string phase_ = "setup";
  // Must stay above player_, which is constructed from it.
  engine::ManualClock clock_;
  engine::Player player_{clock_};
  std::shared_ptr<QuietSink> sink_;
  bool console_ = false;
  std::shared_ptr<Host> host_;
  std::unique_ptr<LuaVm> vm_;
};

TEST_F(LuaCoroutineTest, WaitsCallTheirFunctionOnTheFramesTheEngineResumesRoutines) {
  // The engine's own routines, started at the same moment, say where each
  // wait is due.
  auto native = [](std::string name, std::shared_ptr<core::Object> wait) -> Routine {
    // Name and wait are taken by value and so live in the coroutine frame; references would dangle
    // once the starting call has returned.
    co_yield std::move(wait);
    Record("c++ " + name);
  };
  host_->StartCoroutine(native("seconds", std::make_shared<engine::WaitForSeconds>(2.0f)));
  host_->StartCoroutine(native("fixed", std::make_shared<engine::WaitForFixedUpdate>()));
  host_->StartCoroutine(native("end", std::make_shared<engine::WaitForEndOfFrame>()));
  host_->StartCoroutine(native("zero", std::make_shared<engine::WaitForSeconds>(0.0f)));
  vm_->DoString(R"(
    WaitSeconds(2, function() mark('lua seconds') end)
    WaitFixedUpdate(function() mark('lua fixed') end)
    WaitEndOfFrame(function() mark('lua end') end)
    WaitSeconds(0, function() mark('lua zero') end)
    WaitSeconds(0.5)  -- no function: ends quietly
  )");
  EXPECT_TRUE(marks_.empty()) << "a wait of 0 s must not call back inside the starting call";

  Frames(20);  // 2.5 s of game time
  // Returns the first match. A missing mark is a non-fatal failure and gives an empty Mark, so the
  // remaining names are still checked.
  auto find = [&](const std::string& what) -> Mark {
    for (const Mark& m : marks_) {
      if (m.what == what) return m;
    }
    ADD_FAILURE() << what << " never happened";
    return {};
  };
  for (const char* name : {"seconds", "fixed", "end", "zero"}) {
    Mark lua = find(std::string("lua ") + name);
    Mark cpp = find(std::string("c++ ") + name);
    EXPECT_EQ(cpp.frame, lua.frame) << name;
    EXPECT_EQ(cpp.phase, lua.phase) << name;
  }
  // Four waits, each started once from C++ and once from Lua, make 8 marks; the Lua wait without a
  // function adds none.
  EXPECT_EQ(8u, marks_.size());
  // Where they are due, independently of the engine's routines.
  EXPECT_EQ(16, find("lua seconds").frame);  // 16 * 0.125 = 2 s
  EXPECT_EQ(1, find("lua end").frame);
  EXPECT_EQ("rendered", find("lua end").phase);
  EXPECT_EQ("fixed", find("lua fixed").phase);
  // Even a 0 s wait suspends once, so it comes back on the first frame.
  EXPECT_EQ(1, find("lua zero").frame);
  EXPECT_EQ("updated", find("lua seconds").phase);
  EXPECT_EQ(0u, Scheduler().RunningCount());
}

TEST_F(LuaCoroutineTest, StoppedRoutinesNeverCallTheirFunction) {
  vm_->DoString(R"(
    local a = WaitSeconds(1, function() mark('stopped seconds') end)
    local b = WaitEndOfFrame(function() mark('stopped end') end)
    WaitSeconds(1, function() mark('kept') end)
    StopRoutine(a)
    StopRoutine(b)
    StopRoutine(nil)
  )");
  // Three waits were started and two stopped. StopRoutine(nil) is accepted and changes nothing.
  EXPECT_EQ(1u, Scheduler().RunningCount(host_.get()));
  // 12 frames are 1.5 s, past the 1 s of both the stopped and the kept wait, so a routine that
  // survived its stop would leave a mark.
  Frames(12);
  ASSERT_EQ(1u, marks_.size());
  EXPECT_EQ("kept", marks_[0].what);

  // Stopping from inside a callback, before the other wait is over.
  vm_->DoString(R"(
    local later = WaitSeconds(1, function() mark('later') end)
    WaitFixedUpdate(function() StopRoutine(later) mark('stopper') end)
  )");
  // The first fixed step comes well before 1 s, so the stopper runs while the other wait is
  // pending. The marks are not cleared, hence two: "kept" and "stopper".
  Frames(12);
  ASSERT_EQ(2u, marks_.size());
  EXPECT_EQ("stopper", marks_[1].what);

  EXPECT_NE(std::string::npos, ErrorOf("StopRoutine({})").find("bad argument #1"));
  EXPECT_NE(std::string::npos, ErrorOf("StopRoutine(42)").find("bad argument #1"));
}

TEST_F(LuaCoroutineTest, YieldValueWaitsForNestedRoutinesAndAFrameForOtherValues) {
  vm_->DoString(R"(
    local inner = WaitSeconds(0.5, function() mark('inner') end)
    YieldValue(inner, function() mark('after inner') end)
    YieldValue(nil, function() mark('after nil') end)
    YieldValue(7, function() mark('after number') end)
  )");
  EXPECT_TRUE(marks_.empty());
  Frames(1);
  ASSERT_EQ(2u, marks_.size());
  // Neither nil nor 7 is a wait: each costs one frame, in starting order, and the number is not
  // taken as a duration.
  EXPECT_EQ((Mark{"after nil", 1, "updated"}), marks_[0]);
  EXPECT_EQ((Mark{"after number", 1, "updated"}), marks_[1]);
  // Seven frames in all, 0.875 s; the inner 0.5 s wait is due on frame 4, as 4 * 0.125 = 0.5.
  Frames(6);
  ASSERT_EQ(4u, marks_.size());
  EXPECT_EQ("inner", marks_[2].what);
  EXPECT_EQ(4, marks_[2].frame);
  EXPECT_EQ("after inner", marks_[3].what);
  // The outer routine may resume in the frame the inner one ends or later, so only the order is
  // fixed.
  EXPECT_LE(marks_[2].frame, marks_[3].frame);

  // A C++ routine handed over as a value is run by the host and waited for.
  auto twoFrames = []() -> Routine {
    // Two suspensions before the record give the outer wait something to outlast.
    co_yield nullptr;
    co_yield nullptr;
    Record("c++ done");
  };
  std::shared_ptr<engine::IEnumerator> routine = twoFrames();
  LuaStack::PushNewObject(vm_->GetState(), routine);
  vm_->SetGlobal("routine");
  marks_.clear();
  vm_->DoString("YieldValue(routine, function() mark('after c++') end)");
  // Two routines run under the host: the one handed over and the one waiting for it.
  EXPECT_EQ(2u, Scheduler().RunningCount(host_.get()));
  Frames(3);
  ASSERT_EQ(2u, marks_.size());
  EXPECT_EQ("c++ done", marks_[0].what);
  EXPECT_EQ("after c++", marks_[1].what);
}

TEST_F(LuaCoroutineTest, SetupChunkLetsLuaCoroutinesWait) {
  vm_->DoString(moon::test::ReadScript("lua/runtime", "coroutine_waits"));
  Frames(8);
  // Fixed steps of 0.25 s fall on the even frames of 0.125 s.
  const std::vector<Mark> expected{{"start", 0, "setup"},
                                   {"waited", 4, "updated"},
                                   {"fixed", 6, "fixed"},
                                   {"end", 6, "rendered"},
                                   {"nested", 8, "updated"}};
  // Comparing whole vectors also catches extra, missing or reordered marks. On frame 6 "fixed"
  // precedes "end" because fixed steps come before rendering within a frame.
  EXPECT_EQ(expected, marks_);
  EXPECT_NE(std::string::npos, ErrorOf("coroutine.wait(1)").find("inside a coroutine"));
}

TEST_F(LuaCoroutineTest, FailuresReachTheScript) {
  EXPECT_NE(std::string::npos, ErrorOf("WaitSeconds('soon', print)").find("bad argument #1"));
  EXPECT_NE(std::string::npos, ErrorOf("WaitFixedUpdate(42)").find("bad argument #1"));

  // An error in the called function ends that routine only; the scheduler
  // reports it.
  std::vector<std::string> reported;
  // The handler captures a local by reference, so it must be removed by its token before the test
  // returns.
  const int token = engine::Debug::AddHandler(
      [&](engine::LogType, const std::string& message, const std::string&) { reported.push_back(message); });
  engine::Debug::SetConsoleOutput(false);
  vm_->DoString(R"(
    WaitFixedUpdate(function() error('callback failed') end)
    WaitFixedUpdate(function() mark('other') end)
  )");
  Frames(3);
  // Restored before the assertions: a failing ASSERT returns at once and would leave the console
  // off for later tests.
  engine::Debug::SetConsoleOutput(true);
  engine::Debug::RemoveHandler(token);
  ASSERT_EQ(1u, reported.size());
  EXPECT_NE(std::string::npos, reported[0].find("callback failed"));
  ASSERT_EQ(1u, marks_.size());
  EXPECT_EQ("other", marks_[0].what);
  EXPECT_EQ(0u, Scheduler().RunningCount());

  // Without a live host, starting or stopping a wait is a Lua error.
  vm_->DoString("pending = WaitSeconds(1, function() mark('never') end)");
  // The object is destroyed within this call. host_ still keeps the component's memory, yet Host()
  // must report null from here on.
  engine::EngineObject::DestroyImmediate(host_->gameObject());
  EXPECT_EQ(nullptr, LuaCoroutineSupport::Host());
  EXPECT_NE(std::string::npos, ErrorOf("WaitSeconds(1)").find("no host"));
  EXPECT_NE(std::string::npos, ErrorOf("StopRoutine(pending)").find("no host"));
  // 1.25 s pass, more than the pending 1 s wait needed, and no new mark appears.
  Frames(10);
  EXPECT_EQ(1u, marks_.size());
}

// TryDoString reports through its result and the stack instead of throwing: return values on
// success, exactly one message on failure. The stack is cleared between cases so that GetTop
// counts only the latest run.
TEST_F(LuaCoroutineTest, TryDoStringLeavesResultsOrMessageOnTheStack) {
  lua_State* L = vm_->GetState();
  EXPECT_TRUE(vm_->TryDoString("return 1, 'two'", "ok"));
  ASSERT_EQ(2, vm_->GetTop());
  EXPECT_STREQ("two", ::lua_tostring(L, -1));
  ::lua_settop(L, 0);
  // Fails while loading, before anything runs; the message carries the chunk name given as second
  // argument.
  EXPECT_FALSE(vm_->TryDoString("return )", "syntax"));
  ASSERT_EQ(1, vm_->GetTop());
  EXPECT_NE(nullptr, std::strstr(::lua_tostring(L, -1), "syntax"));
  ::lua_settop(L, 0);
  EXPECT_FALSE(vm_->TryDoString("error('run failure')", "run"));
  ASSERT_EQ(1, vm_->GetTop());
  EXPECT_NE(nullptr, std::strstr(::lua_tostring(L, -1), "run failure"));
  ::lua_settop(L, 0);
}

TEST_F(LuaCoroutineTest, SecondRegistrationReplacesTheHost) {
  vm_->DoString("WaitSeconds(1, function() mark('old host') end)");
  auto second = engine::GameObject::Create("second")->AddComponent<Host>();
  ASSERT_TRUE(LuaCoroutineSupport::Register(*vm_, second));
  EXPECT_EQ(second, LuaCoroutineSupport::Host());
  vm_->DoString("WaitSeconds(1, function() mark('new host') end)");
  // A wait stays with the host it was started on, so replacing the host neither moves nor stops
  // it.
  EXPECT_EQ(1u, Scheduler().RunningCount(host_.get()));
  EXPECT_EQ(1u, Scheduler().RunningCount(second.get()));
  Frames(10);
  EXPECT_EQ(2u, marks_.size());

  // A wait that outlives its VM ends without calling anything.
  vm_->DoString("WaitSeconds(0.5, function() mark('after dispose') end)");
  // The coroutine belongs to the engine's scheduler and remains there after the VM is gone. It has
  // to run out by itself, as its Lua function can no longer be called.
  vm_->Dispose();
  Frames(6);
  EXPECT_EQ(2u, marks_.size());
  EXPECT_EQ(0u, Scheduler().RunningCount());
}

}  // namespace
}  // namespace moon::lua
