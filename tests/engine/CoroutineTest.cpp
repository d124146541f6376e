/*
 * Checks when coroutines start, resume and end, by stepping a player by hand and comparing a log
 * of what each routine body did. The fixture advances a manual clock and then steps the player, so
 * each test decides how much time a frame takes. A routine runs to its first yield inside
 * StartCoroutine and then resumes from later frames, according to what it yielded. Handles report
 * the end, whether it came from returning, throwing, being stopped, or the host being deactivated
 * or destroyed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/CustomYieldInstruction.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/Routine.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"

using namespace moon::engine;

namespace {

// Adds nothing to MonoBehaviour; it exists so that the tests have a behaviour to start coroutines
// on.
class Host : public MonoBehaviour {};

class CoroutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed step of 0.25 is what the fixed-update test counts with. The player member already
    // exists when SetUp runs, so the host is created in its world.
    Time::SetFixedDeltaTime(0.25f);
    host_ = GameObject::Create("host")->AddComponent<Host>();
  }
  // The clock moves first, so the step sees the new time. The default 0.125 is exact in binary,
  // which keeps sums over several frames exact.
  void Frame(double dt = 0.125) {
    clock_.Advance(dt);
    player_.Step();
  }

  std::vector<std::string> log_;
  ManualClock clock_;
  Player player_{clock_};
  std::shared_ptr<Host> host_;
};

TEST_F(CoroutineTest, FirstStepRunsInsideStartCoroutine) {
  // Kept in a named variable because a coroutine lambda reads its captures through the closure
  // object, which must still exist at each resume. The same holds for the capturing lambdas in the
  // tests below.
  auto routine = [this]() -> Routine {
    log_.push_back("first");
    co_yield nullptr;
    log_.push_back("second");
  };
  auto handle = host_->StartCoroutine(routine());
  // Checked before any frame has run: the body has already reached its first yield.
  EXPECT_EQ((std::vector<std::string>{"first"}), log_);
  ASSERT_NE(nullptr, handle);
  EXPECT_FALSE(handle->isDone());
  Frame();
  EXPECT_EQ((std::vector<std::string>{"first", "second"}), log_);
  EXPECT_TRUE(handle->isDone());
  EXPECT_EQ(0u, player_.world().coroutines().RunningCount());

  // A routine that yields nothing is done when StartCoroutine returns.
  auto empty = []() -> Routine { co_return; };
  EXPECT_TRUE(host_->StartCoroutine(empty())->isDone());
}

TEST_F(CoroutineTest, WaitForSecondsUsesScaledTime) {
  int frameResumed = 0;
  auto routine = [&]() -> Routine {
    co_yield WaitForSeconds(0.5f);
    frameResumed = Time::frameCount();
  };
  host_->StartCoroutine(routine());  // at time 0: due at 0.5
  Time::SetTimeScale(0.5f);
  // The scale is halved only after the wait began, yet it still counts: 8 frames of 0.0625 make
  // 0.5, so the resume comes in frame 8 and not in frame 4. The limit of 8 stops the loop if it
  // never comes.
  for (int i = 1; i <= 8 && frameResumed == 0; ++i) Frame(0.125);  // 0.0625 of game time per frame
  EXPECT_EQ(8, frameResumed);
  EXPECT_FLOAT_EQ(0.5f, Time::time());
  // The scale is set through a static call, so it is put back before the test ends.
  Time::SetTimeScale(1.0f);
}

TEST_F(CoroutineTest, WaitingForAnotherCoroutineResumesWhenItEnds) {
  // Takes two frames after its start. Started before frame 1, it passes its first yield there and
  // ends in frame 2, where the outer routine resumes at once. Started again in frame 2, it ends in
  // frame 4. The fifth frame adds nothing to the log.
  auto inner = [&]() -> Routine {
    log_.push_back("inner:start");
    co_yield nullptr;
    co_yield nullptr;
    log_.push_back("inner:end");
  };
  auto outer = [&]() -> Routine {
    log_.push_back("outer:start");
    auto handle = host_->StartCoroutine(inner());
    co_yield handle;
    log_.push_back("outer:after-inner@" + std::to_string(Time::frameCount()));
    // A nested routine yielded directly runs as its own coroutine.
    co_yield inner();
    log_.push_back("outer:end@" + std::to_string(Time::frameCount()));
  };
  host_->StartCoroutine(outer());
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ((std::vector<std::string>{"outer:start", "inner:start", "inner:end", "outer:after-inner@2",
                                      "inner:start", "inner:end", "outer:end@4"}),
            log_);
}

TEST_F(CoroutineTest, StopCoroutineEndsItAndReleasesItsWaiters) {
  auto forever = [&]() -> Routine {
    for (;;) {
      log_.push_back("tick");
      co_yield nullptr;
    }
  };
  auto target = host_->StartCoroutine(forever());
  // Captures the handle variable by reference, so the target has to stay in scope while the waiter
  // may still run.
  auto waiter = [&]() -> Routine {
    co_yield target;
    log_.push_back("waiter resumed");
  };
  auto waiting = host_->StartCoroutine(waiter());
  Frame();
  // The waiter is resumed inside this call: both handles are done below before another frame has
  // run.
  host_->StopCoroutine(target);
  EXPECT_TRUE(target->isDone());
  EXPECT_TRUE(waiting->isDone());
  Frame();
  // One tick from StartCoroutine and one from the first frame; the frame after the stop adds none.
  EXPECT_EQ((std::vector<std::string>{"tick", "tick", "waiter resumed"}), log_);
  // Stopping it again, or stopping another behaviour's coroutine, does nothing.
  host_->StopCoroutine(target);
  auto other = GameObject::Create("other")->AddComponent<Host>();
  auto theirs = other->StartCoroutine(forever());
  host_->StopCoroutine(theirs);
  EXPECT_FALSE(theirs->isDone());
}

TEST_F(CoroutineTest, ARoutineMayStopItself) {
  // Still empty while the first step runs, because StartCoroutine has not returned yet. The
  // routine therefore yields once before it uses the handle.
  std::shared_ptr<Coroutine> self;
  auto routine = [&]() -> Routine {
    co_yield nullptr;
    // Stopping does not cut the running step short. The body goes on to its next yield and is not
    // resumed after that, which the second frame confirms.
    host_->StopCoroutine(self);
    log_.push_back("still runs to its yield");
    co_yield nullptr;
    log_.push_back("never");
  };
  self = host_->StartCoroutine(routine());
  Frame();
  Frame();
  EXPECT_TRUE(self->isDone());
  EXPECT_EQ((std::vector<std::string>{"still runs to its yield"}), log_);
}

TEST_F(CoroutineTest, DeactivationAndDestructionStopCoroutinesButDisablingDoesNot) {
  // Has no captures; the count comes in as a reference parameter, so the variable passed must
  // outlive the coroutine.
  auto counter = [](int& n) -> Routine {
    for (;;) {
      ++n;
      co_yield nullptr;
    }
  };
  int ticks = 0;
  auto handle = host_->StartCoroutine(counter(ticks));
  host_->SetEnabled(false);
  Frame();
  // One tick at the start and one in the frame that ran while the behaviour was disabled.
  EXPECT_EQ(2, ticks);
  host_->SetEnabled(true);
  host_->gameObject()->SetActive(false);
  // Deactivating the object ends the coroutine at once, without waiting for a frame.
  EXPECT_TRUE(handle->isDone());
  Frame();
  EXPECT_EQ(2, ticks);

  // No coroutine starts on an inactive object.
  EXPECT_EQ(nullptr, host_->StartCoroutine(counter(ticks)));
  // The refused routine did not even run its first step, which would have made this 3.
  EXPECT_EQ(2, ticks);

  host_->gameObject()->SetActive(true);
  auto second = host_->StartCoroutine(counter(ticks));
  World::Destroy(host_);
  Frame();  // runs this frame (destruction comes at its end), then stops
  // The two earlier ticks, one at the second start, and one in the frame at whose end the host is
  // destroyed.
  EXPECT_EQ(4, ticks);
  EXPECT_TRUE(second->isDone());
  EXPECT_EQ(0u, player_.world().coroutines().RunningCount());
}

TEST_F(CoroutineTest, AThrowingRoutineEndsAndIsLogged) {
  std::vector<std::string> errors;
  // Keeps only exception entries, so other log output cannot disturb the comparison. The handler
  // writes to a local vector and is removed before that goes out of scope.
  int token = Debug::AddHandler([&](LogType type, const std::string& message, const std::string&) {
    if (type == LogType::Exception) errors.push_back(message);
  });
  auto bad = [&]() -> Routine {
    co_yield nullptr;
    throw moon::core::ArgumentError("bad step");
  };
  // Takes the handle by value, so the coroutine holds its own copy while it waits.
  auto waiter = [&](std::shared_ptr<Coroutine> other) -> Routine {
    co_yield other;
    log_.push_back("after failure");
  };
  auto failing = host_->StartCoroutine(bad());
  host_->StartCoroutine(waiter(failing));
  // One frame is enough for both: the throw ends the first routine, and its waiter resumes in the
  // same frame as it would after a normal end.
  Frame();
  Debug::RemoveHandler(token);
  EXPECT_TRUE(failing->isDone());
  EXPECT_EQ((std::vector<std::string>{"ArgumentError: bad step"}), errors);
  EXPECT_EQ((std::vector<std::string>{"after failure"}), log_);
}

// An enumerator written by hand, the way a script-driven routine is.
class CountingEnumerator : public IEnumerator {
 public:
  explicit CountingEnumerator(std::vector<std::string>& log) : log_(log) {}
  // Logs the number before raising it. The calls log 0, 1 and 2 and return true, true and false,
  // so the third call ends the routine.
  bool MoveNext() override {
    log_.push_back("step " + std::to_string(step_));
    return ++step_ <= 2;
  }
  // After the first move the counter is 1 and the wait is for the end of the frame. After the
  // second it is 2, and null means a plain wait for the next frame.
  std::shared_ptr<moon::core::Object> Current() const override {
    return step_ == 1 ? std::make_shared<WaitForEndOfFrame>() : nullptr;
  }
  void Dispose() override { log_.push_back("disposed"); }

 private:
  // A reference to the fixture's log, which has to outlive the enumerator.
  std::vector<std::string>& log_;
  int step_ = 0;
};

TEST_F(CoroutineTest, HandWrittenEnumeratorsRunLikeRoutines) {
  auto handle = host_->StartCoroutine(std::make_shared<CountingEnumerator>(log_));
  EXPECT_EQ((std::vector<std::string>{"step 0"}), log_);
  Frame();  // end of frame: step 1, then a plain wait
  EXPECT_EQ((std::vector<std::string>{"step 0", "step 1"}), log_);
  Frame();
  EXPECT_EQ((std::vector<std::string>{"step 0", "step 1", "step 2", "disposed"}), log_);
  EXPECT_TRUE(handle->isDone());
  // The class defines no Reset of its own; the inherited one throws.
  EXPECT_THROW(CountingEnumerator(log_).Reset(), moon::core::NotSupportedError);
}

class Gate : public CustomYieldInstruction {
 public:
  bool open = false;
  // Computed from the flag on each call, so opening the gate takes effect the next time it is
  // asked.
  bool keepWaiting() const override { return !open; }
};

TEST_F(CoroutineTest, CustomWaitsAreAskedAfterUpdate) {
  auto gate = std::make_shared<Gate>();
  int resumedAt = 0;
  auto routine = [&]() -> Routine {
    co_yield gate;
    resumedAt = Time::frameCount();
  };
  host_->StartCoroutine(routine());
  Frame();
  Frame();
  EXPECT_EQ(0, resumedAt);
  // Opened between frames 2 and 3, so the routine resumes in frame 3 without a new yield.
  gate->open = true;
  Frame();
  EXPECT_EQ(3, resumedAt);
}

TEST_F(CoroutineTest, FixedUpdateWaitsResumeOncePerFixedStep) {
  int fixedSteps = 0;
  auto routine = [&]() -> Routine {
    for (int i = 0; i < 3; ++i) {
      co_yield WaitForFixedUpdate();
      ++fixedSteps;
    }
  };
  host_->StartCoroutine(routine());
  Frame(0.125);  // time 0.125: no fixed step yet
  EXPECT_EQ(0, fixedSteps);
  Frame(0.3125);  // time 0.4375: a step at 0.25
  EXPECT_EQ(1, fixedSteps);
  // Two fixed steps fall into one frame, and the routine resumes in each: it yields again after
  // the first and is picked up by the second.
  Frame(0.3125);  // time 0.75: steps at 0.5 and 0.75
  EXPECT_EQ(3, fixedSteps);
}

}  // namespace
