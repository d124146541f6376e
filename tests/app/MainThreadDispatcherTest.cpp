/*
 * Checks that actions handed to a dispatcher run on the thread that steps the player, in the frame
 * they are due, and that background actions run on a limited number of workers. A hand-driven
 * clock and player take the place of the frame loop: Frame() advances time, then steps, and queued
 * actions run inside that step. Actions note what happened in log_ or in local variables, which
 * the test reads after the frame or after a bounded wait. The dispatcher's state is static and
 * outlives a test, so it is reset before and after, in the fixture once the workers are idle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/MainThreadDispatcher.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"

using namespace moon::app;
using namespace std::chrono_literals;
using moon::engine::Time;

namespace {

constexpr auto kBound = 10s;  // never reached when things work

// A gate that worker actions wait at until the test opens it.
class Latch {
 public:
  void Open() {
    {
      // Set under the mutex so that a waiter cannot check the flag, miss this change and then
      // sleep through the notification.
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(mutex_);
    // Passes at once when the latch is already open, and gives up after the bound so that a failed
    // test does not hang its workers.
    changed_.wait_for(lock, kBound, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// Waits with a bound until `done` holds.
template <typename F>
bool WaitFor(F done) {
  auto until = std::chrono::steady_clock::now() + kBound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

class MainThreadDispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { MainThreadDispatcher::ResetForTests(); }
  void TearDown() override {
    // An action still running could touch the test's locals or the state about to be reset, so the
    // workers must be idle first.
    EXPECT_TRUE(WaitFor([] { return MainThreadDispatcher::RunningWorkers() == 0; }));
    MainThreadDispatcher::ResetForTests();
    moon::engine::SceneManager::ClearScenes();
  }
  // Steps of 0.125 and 0.25 are exact in binary, so times add up without rounding and can be
  // compared with due times.
  void Frame(double dt = 0.125) {
    clock_.Advance(dt);
    player_.Step();
  }

  moon::engine::ManualClock clock_;
  moon::engine::Player player_{clock_};
  std::vector<std::string> log_;
};

TEST_F(MainThreadDispatcherTest, CreatesItselfOnceOnFirstUse) {
  auto first = MainThreadDispatcher::Current();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(MainThreadDispatcher::kObjectName, first->gameObject()->name());
  EXPECT_EQ(first, MainThreadDispatcher::Current());
}

TEST_F(MainThreadDispatcherTest, WorkQueuedFromAnActionRunsNextFrame) {
  MainThreadDispatcher::QueueOnMainThread([this] {
    log_.push_back("first@" + std::to_string(Time::frameCount()));
    MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("second@" + std::to_string(Time::frameCount())); });
  });
  EXPECT_TRUE(log_.empty());
  Frame();
  // The inner action was queued during this frame's run, and still waits for frame 2.
  EXPECT_EQ((std::vector<std::string>{"first@1"}), log_);
  Frame();
  EXPECT_EQ((std::vector<std::string>{"first@1", "second@2"}), log_);
}

TEST_F(MainThreadDispatcherTest, DelayedWorkRunsWhenDueInQueueOrder) {
  Frame(0.25);  // time 0.25: queue at 0.25, due at 0.75
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("a@" + std::to_string(Time::time())); }, 0.5f);
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("later"); }, 0.625f);
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("b@" + std::to_string(Time::time())); }, 0.5f);
  // A negative delay is already due, so this runs in the next frame although it was queued last.
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("negative"); }, -1.0f);
  Frame(0.25);  // 0.5
  EXPECT_EQ((std::vector<std::string>{"negative"}), log_);
  log_.clear();
  Frame(0.125);  // 0.625
  EXPECT_TRUE(log_.empty());
  Frame(0.125);  // 0.75: both due now, in the order queued; "later" is due at 0.875
  EXPECT_EQ((std::vector<std::string>{"a@0.750000", "b@0.750000"}), log_);
  // Time is now 0.75 + 0.125 = 0.875 = 0.25 + 0.625, and an action due exactly now runs.
  Frame(0.125);
  EXPECT_EQ("later", log_.back());
}

TEST_F(MainThreadDispatcherTest, AFailingActionDoesNotDropTheRestOfTheFrame) {
  std::vector<std::string> errors;
  int token = moon::engine::Debug::AddHandler(
      [&errors](moon::engine::LogType type, const std::string& message, const std::string&) {
        if (type == moon::engine::LogType::Exception) errors.push_back(message);
      });
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("one"); });
  MainThreadDispatcher::QueueOnMainThread([] { throw moon::core::ArgumentError("two failed"); });
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("three"); });
  // A negative delay takes this failure through the delayed actions as well as the undelayed ones.
  MainThreadDispatcher::QueueOnMainThread([] { throw moon::core::ArgumentError("delayed failed"); }, -1.0f);
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("delayed"); }, -1.0f);
  Frame();
  moon::engine::Debug::RemoveHandler(token);
  EXPECT_EQ((std::vector<std::string>{"one", "three", "delayed"}), log_);
  EXPECT_EQ((std::vector<std::string>{"ArgumentError: two failed", "ArgumentError: delayed failed"}), errors);
  Frame();
  EXPECT_EQ(3u, log_.size());  // nothing runs twice
}

TEST_F(MainThreadDispatcherTest, WorkersPostBackToTheMainThread) {
  std::thread::id mainThread = std::this_thread::get_id();
  std::atomic<bool> posted{false};
  std::thread::id workerThread, resultThread;
  MainThreadDispatcher::RunAsync([&] {
    workerThread = std::this_thread::get_id();
    MainThreadDispatcher::QueueOnMainThread([&] { resultThread = std::this_thread::get_id(); });
    // Set after the queueing, so a frame stepped once this is seen finds the action waiting; it
    // also orders the write of workerThread before the main thread's read.
    posted = true;
  });
  ASSERT_TRUE(WaitFor([&] { return posted.load(); }));
  Frame();
  EXPECT_NE(mainThread, workerThread);
  EXPECT_EQ(mainThread, resultThread);
}

TEST_F(MainThreadDispatcherTest, ANinthCallWaitsForAFreeWorker) {
  Latch latch;
  std::atomic<int> started{0}, finished{0};
  for (int i = 0; i < MainThreadDispatcher::kMaximumWorkers; ++i)
    MainThreadDispatcher::RunAsync([&] {
      ++started;
      latch.Wait();
      ++finished;
    });
  ASSERT_TRUE(WaitFor([&] { return started.load() == MainThreadDispatcher::kMaximumWorkers; }));
  EXPECT_EQ(MainThreadDispatcher::kMaximumWorkers, MainThreadDispatcher::RunningWorkers());

  std::atomic<bool> returned{false};
  std::atomic<bool> ninthRan{false};
  // The call blocks while the workers are busy, so it needs its own thread; this one must stay
  // free to open the latch.
  std::thread caller([&] {
    MainThreadDispatcher::RunAsync([&] { ninthRan = true; });
    returned = true;
  });
  // While all eight run, the ninth call cannot have come back.
  std::this_thread::yield();
  EXPECT_FALSE(returned.load());
  EXPECT_FALSE(ninthRan.load());
  latch.Open();
  caller.join();
  EXPECT_TRUE(returned.load());
  // The call returning does not mean that its action has already run, hence the wait.
  EXPECT_TRUE(WaitFor([&] { return ninthRan.load(); }));
  // The latch must outlive every action that waits at it.
  EXPECT_TRUE(WaitFor([&] { return finished.load() == MainThreadDispatcher::kMaximumWorkers; }));
}

TEST_F(MainThreadDispatcherTest, TheWorkerLimitIsExactUnderContention) {
  std::atomic<int> running{0}, highest{0}, done{0};
  constexpr int kCallers = 16, kPerCaller = 25;
  std::vector<std::thread> callers;
  for (int c = 0; c < kCallers; ++c)
    callers.emplace_back([&] {
      for (int i = 0; i < kPerCaller; ++i)
        MainThreadDispatcher::RunAsync([&running, &highest, &done, i] {
          int now = ++running;
          int seen = highest.load();
          // Raises the highest count without a lock. A failed exchange reloads seen: with now 5
          // and seen 3, another thread storing 6 makes seen 6, and the loop ends.
          while (now > seen && !highest.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::yield();
          --running;
          ++done;
          // Throws for i = 0, 7, 14 and 21, so 4 times in 25 and 64 times in all. A worker slot
          // lost per throw would soon use up the limit, and the callers would never finish.
          if (i % 7 == 0) throw moon::core::InvalidOperationError("swallowed");
        });
    });
  for (auto& t : callers) t.join();
  ASSERT_TRUE(WaitFor([&] { return done.load() == kCallers * kPerCaller; }));
  EXPECT_LE(highest.load(), MainThreadDispatcher::kMaximumWorkers);
  // Actions count themselves done before their worker has ended, so the running count may reach
  // zero a little later.
  EXPECT_TRUE(WaitFor([] { return MainThreadDispatcher::RunningWorkers() == 0; }));
}

TEST_F(MainThreadDispatcherTest, AfterASceneLoadNoSecondDispatcherIsMade) {
  moon::engine::SceneManager::RegisterScene("next", nullptr);
  auto dispatcher = MainThreadDispatcher::Current();
  ASSERT_NE(nullptr, dispatcher);
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("lost"); }, 5.0f);
  moon::engine::SceneManager::LoadScene("next");
  Frame();
  EXPECT_TRUE(dispatcher->IsDestroyed());
  EXPECT_EQ(nullptr, MainThreadDispatcher::Current());
  EXPECT_EQ(nullptr, moon::engine::GameObject::Find(MainThreadDispatcher::kObjectName));

  std::vector<std::string> errors;
  int token = moon::engine::Debug::AddHandler(
      [&errors](moon::engine::LogType type, const std::string& message, const std::string&) {
        if (type == moon::engine::LogType::Error) errors.push_back(message);
      });
  MainThreadDispatcher::QueueOnMainThread([this] { log_.push_back("dropped"); });
  moon::engine::Debug::RemoveHandler(token);
  EXPECT_EQ(1u, errors.size());
  // Three steps of 2 seconds pass the 5 second delay, so the lost action would have shown by now.
  for (int i = 0; i < 3; ++i) Frame(2.0);
  EXPECT_TRUE(log_.empty());
}

TEST(MainThreadDispatcherIdleTest, NothingIsCreatedWhileNotPlaying) {
  MainThreadDispatcher::ResetForTests();
  MainThreadDispatcher::Initialize();
  EXPECT_EQ(nullptr, MainThreadDispatcher::Current());
  // With no player the first call creates nothing, so a later one still can.
  moon::engine::ManualClock clock;
  moon::engine::Player player(clock);
  EXPECT_NE(nullptr, MainThreadDispatcher::Current());
  MainThreadDispatcher::ResetForTests();
}

TEST(MainThreadDispatcherIdleTest, AWorkerThreadDoesNotCreateIt) {
  MainThreadDispatcher::ResetForTests();
  moon::engine::ManualClock clock;
  moon::engine::Player player(clock);
  // Starts non-null, so a null afterwards must come from the other thread's call.
  std::shared_ptr<MainThreadDispatcher> seen = std::make_shared<MainThreadDispatcher>();
  std::thread other([&seen] { seen = MainThreadDispatcher::Current(); });
  other.join();
  EXPECT_EQ(nullptr, seen);
  EXPECT_NE(nullptr, MainThreadDispatcher::Current());  // the main thread's call does
  MainThreadDispatcher::ResetForTests();
}

}  // namespace
