/*
 * Pins down when the coroutine runner steps, ends and lists its routines. The tests drive a player
 * from a manual clock, so each frame number and elapsed time is exact. Start takes a routine's
 * first step at once, on frame 0 in most tests, and each call to Frame gives the next. End
 * callbacks record the reason and frame, while routines write "name@frame" lines, and the checks
 * compare both. The cases cover nesting, deadlines, stops, failures, tags, gates, waiting from
 * outside, the frame budget and replacing a destroyed runner.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/CoroutineRunner.h"
#include "app/CoroutineRunnerData.h"
#include "app/CoroutineRunnerScheduler.h"
#include "app/DelayedCall.h"
#include "core/Exception.h"
#include "engine/coroutine/Routine.h"
#include "engine/log/Debug.h"
#include "engine/math/Random.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"

using namespace moon::app;
using moon::engine::Routine;
using moon::engine::Time;

namespace {

// One call of an end callback. Holding the shared pointer lets a test compare records by identity
// after the runner has dropped them.
struct Ending {
  std::shared_ptr<DelayedCall> record;
  RoutineEndReason reason;
  int frame;
};

class CoroutineRunnerTest : public ::testing::Test {
 protected:
  // The clock moves before the step, so routines see the new time. The default of 0.25 is exact in
  // binary, so sums such as eight frames making 2 seconds carry no rounding error.
  void Frame(double dt = 0.25) {
    clock_.Advance(dt);
    player_.Step();
  }
  RoutineEndCallback Recorder() {
    return [this](const std::shared_ptr<DelayedCall>& record, RoutineEndReason reason) {
      endings_.push_back({record, reason, Time::frameCount()});
    };
  }
  void Log(const std::string& what) { log_.push_back(what + "@" + std::to_string(Time::frameCount())); }

  // Declared before the player, which is constructed from it and must not outlive it.
  moon::engine::ManualClock clock_;
  moon::engine::Player player_{clock_};
  std::vector<Ending> endings_;
  std::vector<std::string> log_;
};

TEST_F(CoroutineRunnerTest, NestedRoutinesResumeTheirParentsInTurn) {
  // These lambdas are named locals because a coroutine reads captures through its closure object;
  // a capturing temporary would be gone by the second step.
  auto inner2 = [this]() -> Routine {
    Log("i2a");
    co_yield nullptr;
    Log("i2b");
  };
  auto inner1 = [&]() -> Routine {
    Log("i1a");
    co_yield inner2();
    Log("i1b");
  };
  auto outer = [&]() -> Routine {
    Log("o1");
    co_yield inner1();
    Log("o2");
  };
  auto record = CoroutineRunner::Start(outer(), Recorder());
  EXPECT_TRUE(record->IsRunning());
  for (int i = 0; i < 6; ++i) Frame();
  // Each level costs a frame going down and another coming back: a child starts the frame after
  // its parent yields it, and the parent resumes the frame after the child ends.
  EXPECT_EQ((std::vector<std::string>{"o1@0", "i1a@1", "i2a@2", "i2b@3", "i1b@4", "o2@5"}), log_);
  ASSERT_EQ(1u, endings_.size());
  EXPECT_EQ(RoutineEndReason::Completed, endings_[0].reason);
  EXPECT_EQ(5, endings_[0].frame);
  EXPECT_EQ(record, endings_[0].record);
  EXPECT_FALSE(record->IsRunning());
  EXPECT_TRUE(record->finished());
  EXPECT_EQ(0, CoroutineRunner::RunningCount());
}

TEST_F(CoroutineRunnerTest, DeadlinesEndRoutinesAtTheirFirstStepPastIt) {
  auto waitFive = []() -> Routine { co_yield moon::engine::WaitForSeconds(5.0f); };
  // A limit of 0 means no deadline, which is why this one completes after five seconds while its
  // twin times out.
  auto untimed = CoroutineRunner::Start(waitFive(), Recorder(), 0.0f);
  auto timed = CoroutineRunner::Start(waitFive(), Recorder(), 2.0f);
  EXPECT_FLOAT_EQ(2.0f, timed->deadline());
  EXPECT_FLOAT_EQ(0.0f, untimed->deadline());
  auto everyFrame = []() -> Routine {
    for (;;) co_yield nullptr;
  };
  auto ticking = CoroutineRunner::Start(everyFrame(), Recorder(), 2.0f);
  // The cap of 24 frames leaves room for the 20 that five seconds take, yet ends the loop if a
  // routine never finishes.
  for (int i = 0; i < 24 && endings_.size() < 3; ++i) Frame(0.25);
  ASSERT_EQ(3u, endings_.size());
  // The ticking one steps each frame: its first step past 2 s is at 2.25 s.
  EXPECT_EQ(ticking, endings_[0].record);
  EXPECT_EQ(RoutineEndReason::TimedOut, endings_[0].reason);
  // Eight frames of 0.25 reach exactly 2 seconds, which is not yet past the deadline, so the ninth
  // is the first to end it.
  EXPECT_EQ(9, endings_[0].frame);
  // The waiting ones step again only once their five seconds are over.
  EXPECT_EQ(RoutineEndReason::Completed, endings_[1].reason);
  EXPECT_EQ(untimed, endings_[1].record);
  EXPECT_EQ(RoutineEndReason::TimedOut, endings_[2].reason);
  EXPECT_EQ(timed, endings_[2].record);
  // Five seconds at 0.25 a frame is frame 20; the deadline at 2 seconds goes unnoticed until then
  // because a waiting routine is not stepped.
  EXPECT_EQ(20, endings_[2].frame);
}

TEST_F(CoroutineRunnerTest, StopRequestsEndAtTheNextStep) {
  auto forever = []() -> Routine {
    for (;;) co_yield nullptr;
  };
  auto record = CoroutineRunner::Start(forever(), Recorder());
  Frame();
  // The request only sets a flag; the callback comes with the routine's next step, one frame
  // later.
  record->RequestStop();
  EXPECT_TRUE(record->stopRequested());
  EXPECT_TRUE(endings_.empty());
  Frame();
  ASSERT_EQ(1u, endings_.size());
  EXPECT_EQ(RoutineEndReason::Stopped, endings_[0].reason);
  // Two frames have passed since the start, yet an ended record reports zero.
  EXPECT_FLOAT_EQ(0.0f, record->TimeSinceStart());

  // A finished record does not take a stop request, nor run again.
  auto done = CoroutineRunner::Start([]() -> Routine { co_return; }(), Recorder());
  ASSERT_TRUE(done->finished());
  done->RequestStop();
  EXPECT_FALSE(done->stopRequested());
  CoroutineRunner::Run(done);
  Frame();
  // One ending for the stopped routine and one for the finished one; a second run of the latter
  // would have made three.
  EXPECT_EQ(2u, endings_.size());
}

TEST_F(CoroutineRunnerTest, ARoutineThatThrowsEndsFailed) {
  std::vector<std::string> logged;
  int token = moon::engine::Debug::AddHandler(
      [&](moon::engine::LogType type, const std::string& message, const std::string&) {
        if (type == moon::engine::LogType::Exception) logged.push_back(message);
      });
  auto bad = []() -> Routine {
    throw moon::core::FormatError("broken");
    // Never reached, but it makes the lambda a coroutine. Without it the throw would happen while
    // calling bad(), before the runner is involved.
    co_return;
  };
  auto record = CoroutineRunner::Start(bad(), Recorder());
  // Removed ahead of the ASSERT, which leaves the test on failure and would keep a handler that
  // refers to a destroyed vector.
  moon::engine::Debug::RemoveHandler(token);
  ASSERT_EQ(1u, endings_.size());  // already, inside Start
  EXPECT_EQ(RoutineEndReason::Failed, endings_[0].reason);
  EXPECT_EQ("broken", record->errorMessage().value_or(""));
  EXPECT_FALSE(record->IsRunning());
  EXPECT_FALSE(CoroutineRunner::IsRunning(record));
  EXPECT_EQ((std::vector<std::string>{"FormatError: broken"}), logged);

  // A failing nested routine takes its parents with it.
  auto nestedBad = [&]() -> Routine {
    co_yield bad();
    Log("never");
  };
  CoroutineRunner::Start(nestedBad(), Recorder());
  // The parent yields on frame 0 and the nested routine throws on frame 1. The further frame below
  // gives the parent a chance to resume wrongly.
  Frame();
  ASSERT_EQ(2u, endings_.size());
  EXPECT_EQ(RoutineEndReason::Failed, endings_[1].reason);
  Frame();
  EXPECT_TRUE(log_.empty());
}

TEST_F(CoroutineRunnerTest, ARoutineEndingInItsFirstStepIsNotListedAfterStart) {
  int calls = 0;
  auto record = CoroutineRunner::Start([]() -> Routine { co_return; }(),
                                       [&calls](const std::shared_ptr<DelayedCall>&, RoutineEndReason reason) {
                                         ++calls;
                                         EXPECT_EQ(RoutineEndReason::Completed, reason);
                                       });
  EXPECT_EQ(1, calls);
  // An index of -1 marks a record that is not in the running list.
  EXPECT_EQ(-1, record->listIndex());
  EXPECT_FALSE(CoroutineRunner::IsRunning(record));
  EXPECT_EQ(0, CoroutineRunner::RunningCount());
  // The engine coroutine exists even though the routine ended inside Start, so code that waits on
  // it finds it already done.
  ASSERT_NE(nullptr, record->engineCoroutine());
  EXPECT_TRUE(record->engineCoroutine()->isDone());
}

TEST_F(CoroutineRunnerTest, TheListGrowsPast128AndKeepsIndexesAfterRemoval) {
  auto forever = []() -> Routine {
    for (;;) co_yield nullptr;
  };
  std::vector<std::shared_ptr<DelayedCall>> records;
  // One more than 128, so the list has to grow while it holds live records.
  for (int i = 0; i < 129; ++i) records.push_back(CoroutineRunner::Start(forever()));
  EXPECT_EQ(129, CoroutineRunner::RunningCount());
  for (const auto& r : records) EXPECT_TRUE(CoroutineRunner::IsRunning(r));
  // Stopping one from the middle and one from the front leaves 127 of 129, and the loop below
  // checks that each survivor can still be found.
  records[50]->RequestStop();
  records[0]->RequestStop();
  Frame();
  EXPECT_EQ(127, CoroutineRunner::RunningCount());
  EXPECT_FALSE(CoroutineRunner::IsRunning(records[50]));
  EXPECT_FALSE(CoroutineRunner::IsRunning(records[0]));
  for (int i = 1; i < 129; ++i) {
    if (i != 50) {
      EXPECT_TRUE(CoroutineRunner::IsRunning(records[i])) << i;
    }
  }
  CoroutineRunner::StopAll();
  Frame();
  EXPECT_EQ(0, CoroutineRunner::RunningCount());
}

TEST_F(CoroutineRunnerTest, TagsAndDefaultCallback) {
  auto forever = []() -> Routine {
    for (;;) co_yield nullptr;
  };
  auto tag = std::make_shared<CoroutineRunnerData>();
  auto otherTag = std::make_shared<CoroutineRunnerData>();
  // Used by records started without a callback of their own, which is how the tagged one below
  // reaches endings_.
  CoroutineRunner::Instance()->SetDefaultEndCallback(Recorder());
  auto tagged = CoroutineRunner::Start(forever(), nullptr, tag);
  auto other = CoroutineRunner::Start(forever(), nullptr, otherTag);
  auto untagged = CoroutineRunner::Start(forever());
  EXPECT_EQ(tag, tagged->tag());
  CoroutineRunner::StopAllWithTag(tag);
  Frame();
  ASSERT_EQ(1u, endings_.size());
  EXPECT_EQ(tagged, endings_[0].record);
  EXPECT_TRUE(other->IsRunning());
  EXPECT_TRUE(untagged->IsRunning());
  // The callback captures this fixture, so the runner must let go of it before the test ends.
  CoroutineRunner::Instance()->SetDefaultEndCallback(nullptr);
}

// The routine ends on frame 1 and its callback throws there; the exception must neither leave
// Frame nor keep the record listed.
TEST_F(CoroutineRunnerTest, AThrowingEndCallbackStillUnlistsTheRecord) {
  auto record = CoroutineRunner::Start([]() -> Routine { co_yield nullptr; }(),
                                       [](const std::shared_ptr<DelayedCall>&, RoutineEndReason) {
                                         throw moon::core::InvalidOperationError("callback");
                                       });
  Frame();
  EXPECT_TRUE(record->finished());
  EXPECT_FALSE(CoroutineRunner::IsRunning(record));
}

TEST_F(CoroutineRunnerTest, GatesParkRecordsUntilResumed) {
  auto gate = std::make_shared<CoroutineRunnerScheduler>();
  // The name is taken by value so that it lives in the coroutine frame and is still valid when the
  // record leaves the gate.
  auto parked = [&](std::string name) -> Routine {
    Log(name + ":before");
    co_yield gate;
    Log(name + ":after");
  };
  auto a = CoroutineRunner::Start(parked("a"), Recorder());
  auto b = CoroutineRunner::Start(parked("b"), Recorder());
  EXPECT_EQ(2, gate->ParkedCount());
  // Parked: listed, not finished, no engine coroutine to wait on.
  EXPECT_TRUE(a->IsRunning());
  EXPECT_EQ(nullptr, a->engineCoroutine());
  Frame();
  Frame();
  EXPECT_EQ((std::vector<std::string>{"a:before@0", "b:before@0"}), log_);
  gate->ResumeOne();  // a goes first, and finishes in that step
  // No frame has run since frame 2, so the resumed routine was stepped inside ResumeOne itself.
  EXPECT_EQ("a:after@2", log_.back());
  ASSERT_EQ(1u, endings_.size());
  EXPECT_EQ(a, endings_[0].record);
  EXPECT_EQ(1, gate->ParkedCount());
  gate->ResumeAll();
  EXPECT_EQ("b:after@2", log_.back());
  EXPECT_EQ(0, CoroutineRunner::RunningCount());

  // ResumeAll takes only the records parked when it was called.
  auto repark = [&]() -> Routine {
    for (;;) co_yield gate;
  };
  CoroutineRunner::Start(repark());
  // The routine parks again as soon as it is resumed, so a loop that ran until the gate was empty
  // would never return.
  gate->ResumeAll();
  EXPECT_EQ(1, gate->ParkedCount());
  gate->Clear();
  EXPECT_EQ(0, gate->ParkedCount());

  // Running a record that is being stepped already would step it twice.
  int steps = 0;
  auto counting = [&]() -> Routine {
    for (;;) {
      ++steps;
      co_yield nullptr;
    }
  };
  auto live = CoroutineRunner::Start(counting());
  CoroutineRunner::Run(live);
  Frame();
  // One step from Start and one from Frame; the extra Run adds none.
  EXPECT_EQ(2, steps);
  live->RequestStop();
}

// A bare component, needed only as something other than the runner that can start a coroutine.
class Waiter : public moon::engine::MonoBehaviour {};

TEST_F(CoroutineRunnerTest, OthersWaitForARecordThroughItsEngineCoroutine) {
  auto work = [&]() -> Routine {
    co_yield nullptr;
    co_yield nullptr;
    Log("work done");
  };
  auto record = CoroutineRunner::Start(work());
  auto waiter = moon::engine::GameObject::Create("waiter")->AddComponent<Waiter>();
  auto waiting = [&]() -> Routine {
    co_yield record->engineCoroutine();
    Log("waiter resumed");
  };
  waiter->StartCoroutine(waiting());
  for (int i = 0; i < 3; ++i) Frame();
  // The work takes its steps on frames 0, 1 and 2, and the waiter resumes in the same frame in
  // which the work ends.
  EXPECT_EQ((std::vector<std::string>{"work done@2", "waiter resumed@2"}), log_);
}

TEST_F(CoroutineRunnerTest, FrameBudgetSwitchesAndThinsOutSteps) {
  // The arguments are a frame rate and a slice in seconds. A zero in either one switches the
  // budget off, while 50 frames per second gives a budget of 1/50 = 0.02 seconds.
  CoroutineRunner::SetFrameBudget(0.0f, 0.01f);
  EXPECT_FLOAT_EQ(0.0f, CoroutineRunner::Instance()->frameBudget());
  EXPECT_FLOAT_EQ(0.0f, CoroutineRunner::Instance()->slice());
  CoroutineRunner::SetFrameBudget(30.0f, 0.0f);
  EXPECT_FLOAT_EQ(0.0f, CoroutineRunner::Instance()->frameBudget());
  CoroutineRunner::SetFrameBudget(50.0f, 0.005f);
  EXPECT_FLOAT_EQ(0.02f, CoroutineRunner::Instance()->frameBudget());
  EXPECT_FLOAT_EQ(0.005f, CoroutineRunner::Instance()->slice());

  // Which steps are thinned out depends on random numbers, so a fixed seed keeps the counts below
  // repeatable.
  moon::engine::Random::InitState(1234);
  CoroutineRunner::SetFrameBudget(10.0f, 0.005f);  // frames over 100 ms are budgeted
  constexpr int kRoutines = 10;
  std::vector<int> lastStepFrame(kRoutines, 0), longestGap(kRoutines, 0);
  int steps = 0;
  // Each step "costs" 2 ms of real time, so a 5 ms slice lasts three steps.
  auto busy = [&](int id) -> Routine {
    for (;;) {
      clock_.Advance(0.002);
      ++steps;
      int frame = Time::frameCount();
      longestGap[id] = std::max(longestGap[id], frame - lastStepFrame[id]);
      lastStepFrame[id] = frame;
      co_yield nullptr;
    }
  };
  for (int i = 0; i < kRoutines; ++i) CoroutineRunner::Start(busy(i));
  // Starting the routines already took one step each, and those ten must not count towards the
  // fast frames.
  steps = 0;
  for (int i = 0; i < 3; ++i) Frame(0.01);  // fast frames: everything steps
  EXPECT_EQ(3 * kRoutines, steps);
  steps = 0;
  constexpr int kSlowFrames = 40;
  // At 200 ms these frames exceed the 100 ms budget, unlike the 10 ms ones before them.
  for (int i = 0; i < kSlowFrames; ++i) Frame(0.2);
  // The first three steps of a frame fit the slice; the rest are thinned
  // out, but nobody waits more than three frames in a row.
  EXPECT_LT(steps, kSlowFrames * kRoutines * 9 / 10) << steps;
  // The limits work out as fewer than 360 of 400 possible steps, and more than 120 + 70 = 190:
  // three steps in each frame plus a quarter of the other seven.
  EXPECT_GT(steps, kSlowFrames * 3 + kSlowFrames * (kRoutines - 3) / 4);
  // Three skipped frames in a row put four frames between two steps, hence the limit of 4.
  for (int i = 0; i < kRoutines; ++i) EXPECT_LE(longestGap[i], 4) << "routine " << i;
  CoroutineRunner::SetFrameBudget(0.0f, 0.0f);
  CoroutineRunner::StopAll();
}

// Runs without the fixture, with its own clock and player. A frame passes after Destroy before the
// runner is asked for again, and the new one must be a different, live object.
TEST(CoroutineRunnerLifetimeTest, ANewRunnerReplacesADestroyedOne) {
  moon::engine::ManualClock clock;
  moon::engine::Player player(clock);
  auto first = CoroutineRunner::Instance();
  EXPECT_EQ(first, CoroutineRunner::Instance());
  EXPECT_EQ(CoroutineRunner::kObjectName, first->gameObject()->name());
  moon::engine::World::Destroy(first->gameObject());
  clock.Advance(0.1);
  player.Step();
  auto second = CoroutineRunner::Instance();
  EXPECT_NE(first, second);
  EXPECT_FALSE(second->IsDestroyed());
}

}  // namespace
