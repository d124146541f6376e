/*
 * Drives a Player by hand on a manual clock and compares what behaviours, coroutines and hooks log
 * with the exact expected order. Logger writes every message to the shared gLog, and Frame clears
 * that log, advances the clock and then steps the player, so its result covers just one frame.
 * Messages sent outside a frame, such as those from AddComponent or SetActive, are read from gLog
 * directly and need a clear before them. The tests also cover time scaling, pacing, focus and the
 * shutdown of the player.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/coroutine/Routine.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"

using namespace moon::engine;

namespace {

// Shared by all Loggers, hooks and coroutines, so that their relative order shows. It outlives
// each test, which is why the tests start by clearing it.
std::vector<std::string> gLog;

// %g drops trailing zeros and keeps six significant digits, so 0.125f prints as "0.125" and tiny
// float errors stay out of the comparison.
std::string At(const char* what, float t) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s@%g", what, static_cast<double>(t));
  return buffer;
}

// Logs every message it receives, with the game time for the timed ones.
class Logger : public MonoBehaviour {
 public:
  explicit Logger(std::string tag) : tag_(std::move(tag)) {}
  // Lets a test act in the middle of Update, after the message has been logged. Left empty, it
  // does nothing.
  std::function<void(Logger&)> onUpdate;
  // Read in Start, so it has to be set before the behaviour's first frame.
  bool runRoutine = false;

 protected:
  void Awake() override { Log("Awake"); }
  void OnEnable() override { Log("OnEnable"); }
  void Start() override {
    Log("Start");
    if (runRoutine) StartCoroutine(Routine());
  }
  // During a fixed step, time() is the time of that step and deltaTime() equals the fixed step,
  // whatever the length of the frame.
  void FixedUpdate() override {
    Log(At("FixedUpdate", Time::time()));
    EXPECT_FLOAT_EQ(Time::fixedDeltaTime(), Time::deltaTime());
    EXPECT_TRUE(Time::inFixedTimeStep());
  }
  void Update() override {
    Log(At("Update", Time::time()));
    EXPECT_FALSE(Time::inFixedTimeStep());
    if (onUpdate) onUpdate(*this);
  }
  void LateUpdate() override { Log("LateUpdate"); }
  void OnDisable() override { Log("OnDisable"); }
  void OnDestroy() override { Log("OnDestroy"); }
  void OnApplicationFocus(bool focused) override { Log(focused ? "Focus" : "FocusLost"); }

 private:
  void Log(const std::string& what) { gLog.push_back(tag_ + "." + what); }

  // The return type is fully qualified because the method's own name hides the type inside this
  // class. Each yield tests a different resume point: after the next Update, at the end of the
  // frame, after a fixed step, and after a span of game time.
  moon::engine::Routine Routine() {
    gLog.push_back(At("co:0", Time::time()));
    co_yield nullptr;
    gLog.push_back(At("co:1", Time::time()));
    co_yield WaitForEndOfFrame();
    gLog.push_back("co:2");
    co_yield WaitForFixedUpdate();
    gLog.push_back(At("co:3", Time::time()));
    co_yield WaitForSeconds(0.1f);
    gLog.push_back(At("co:4", Time::time()));
  }

  std::string tag_;
};

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    // 0.0625 is 1/16 and exact in binary, as are most frame lengths used here, so the number of
    // fixed steps per frame doesn't depend on rounding.
    Time::SetFixedDeltaTime(0.0625f);
  }
  // Steps one frame of `dt` seconds and returns what it logged.
  std::vector<std::string> Frame(double dt) {
    gLog.clear();
    clock_.Advance(dt);
    player_.Step();
    return gLog;
  }

  // Declared before player_, which is built from it, so the clock is also destroyed after the
  // player.
  ManualClock clock_;
  Player player_{clock_};
};

using Log = std::vector<std::string>;

TEST_F(PlayerTest, MessagesAndRoutinesRunInFrameOrder) {
  auto a = GameObject::Create("a")->AddComponent<Logger>("A");
  a->runRoutine = true;
  EXPECT_EQ((Log{"A.Awake", "A.OnEnable"}), gLog);

  // 0.125 s holds two fixed steps of 0.0625. Start runs ahead of them and already sees the frame's
  // time, 0.125, while the first FixedUpdate sees 0.0625.
  EXPECT_EQ((Log{"A.Start", "co:0@0.125", "A.FixedUpdate@0.0625", "A.FixedUpdate@0.125", "A.Update@0.125",
                 "A.LateUpdate"}),
            Frame(0.125));
  EXPECT_EQ((Log{"A.FixedUpdate@0.1875", "A.FixedUpdate@0.25", "A.FixedUpdate@0.3125", "A.Update@0.3125",
                 "co:1@0.3125", "A.LateUpdate", "co:2"}),
            Frame(0.1875));

  // A behaviour added during Update is awoken at once and starts next frame.
  a->onUpdate = [](Logger&) {
    GameObject::Create("b")->AddComponent<Logger>("B");
  };
  // Time moves from 0.3125 to 0.34375, half a fixed step, so no FixedUpdate runs. The other half
  // is carried over: the next frame reaches 0.46875 and runs the steps at 0.375 and 0.4375.
  EXPECT_EQ((Log{"A.Update@0.34375", "B.Awake", "B.OnEnable", "A.LateUpdate"}), Frame(0.03125));
  a->onUpdate = nullptr;

  // WaitForFixedUpdate resumes after the first fixed step's FixedUpdates.
  EXPECT_EQ((Log{"B.Start", "A.FixedUpdate@0.375", "B.FixedUpdate@0.375", "co:3@0.375", "A.FixedUpdate@0.4375",
                 "B.FixedUpdate@0.4375", "A.Update@0.46875", "B.Update@0.46875", "A.LateUpdate", "B.LateUpdate"}),
            Frame(0.125));
  // WaitForSeconds(0.1) from 0.375 is due at 0.475.
  EXPECT_EQ((Log{"A.FixedUpdate@0.5", "B.FixedUpdate@0.5", "A.Update@0.53125", "B.Update@0.53125", "co:4@0.53125",
                 "A.LateUpdate", "B.LateUpdate"}),
            Frame(0.0625));

  // Destroy is deferred to the end of the frame; the destroyed behaviour
  // misses the rest of the frame's messages.
  a->onUpdate = [](Logger& self) { World::Destroy(self.gameObject()); };
  EXPECT_EQ((Log{"A.FixedUpdate@0.5625", "B.FixedUpdate@0.5625", "A.Update@0.5625", "B.Update@0.5625",
                 "B.LateUpdate", "A.OnDisable", "A.OnDestroy"}),
            Frame(0.03125));
  // The local shared_ptr keeps the C++ object alive after its destruction in the scene, so its
  // destroyed state can still be queried.
  EXPECT_TRUE(a->IsDestroyed());
  EXPECT_TRUE(a->IsNullEquivalent());
  EXPECT_EQ(nullptr, a->gameObject());
  EXPECT_EQ((Log{"B.Update@0.59375", "B.LateUpdate"}), Frame(0.03125));
}

TEST_F(PlayerTest, TimeFollowsTheClockWithScaleAndCap) {
  Frame(0.125);
  EXPECT_EQ(1, Time::frameCount());
  EXPECT_FLOAT_EQ(0.125f, Time::deltaTime());
  EXPECT_FLOAT_EQ(0.125f, Time::time());
  Time::SetTimeScale(0.5f);
  Frame(0.125);
  // Half speed turns 0.125 s of clock time into 0.0625 s of game time: 0.125 + 0.0625 = 0.1875
  // scaled, against 0.25 unscaled.
  EXPECT_FLOAT_EQ(0.0625f, Time::deltaTime());
  EXPECT_FLOAT_EQ(0.125f, Time::unscaledDeltaTime());
  EXPECT_FLOAT_EQ(0.1875f, Time::time());
  EXPECT_FLOAT_EQ(0.25f, Time::unscaledTime());
  // A long stall is capped at maximumDeltaTime; real time is not.
  Time::SetTimeScale(1.0f);
  Frame(5.0);
  EXPECT_FLOAT_EQ(Time::maximumDeltaTime(), Time::deltaTime());
  // 0.125 + 0.125 + 5 = 5.25, so the cap shortens the game's step but not the real time.
  EXPECT_FLOAT_EQ(5.25f, Time::realtimeSinceStartup());
  EXPECT_EQ(3, Time::frameCount());
  EXPECT_THROW(Time::SetTimeScale(-1.0f), moon::core::ArgumentError);
  EXPECT_THROW(Time::SetFixedDeltaTime(0.0f), moon::core::ArgumentError);

  // Paused: no game time, no fixed steps.
  auto a = GameObject::Create("a")->AddComponent<Logger>("A");
  Time::SetTimeScale(0.0f);
  Log log = Frame(0.5);
  // Start and Update still run while paused. Game time stands still, so reading it after the frame
  // gives the value that was logged.
  EXPECT_EQ((Log{"A.Start", At("A.Update", Time::time()), "A.LateUpdate"}), log);
}

TEST_F(PlayerTest, ActivationDrivesAwakeEnableAndDisable) {
  auto parent = GameObject::Create("parent");
  auto child = GameObject::Create("child");
  child->transform()->SetParent(parent->transform());
  // Has to come before AddComponent, which would otherwise send Awake and OnEnable at once.
  parent->SetActive(false);
  auto logger = child->AddComponent<Logger>("C");
  EXPECT_TRUE(gLog.empty());  // nothing is awoken under an inactive parent
  EXPECT_FALSE(child->activeInHierarchy());
  EXPECT_TRUE(child->activeSelf());
  Frame(0.03125);
  EXPECT_TRUE(gLog.empty());

  parent->SetActive(true);
  EXPECT_EQ((Log{"C.Awake", "C.OnEnable"}), gLog);
  gLog.clear();
  logger->SetEnabled(false);
  EXPECT_EQ((Log{"C.OnDisable"}), gLog);
  // Disabled before its Start: Start waits until it is enabled.
  EXPECT_EQ(Log{}, Frame(0.03125));
  gLog.clear();
  logger->SetEnabled(true);
  EXPECT_EQ((Log{"C.OnEnable"}), gLog);
  // This is the third frame of 0.03125 s, hence 0.09375. The fixed step at 0.0625 fell in the
  // frame in which the behaviour was disabled, so it was not logged.
  EXPECT_EQ((Log{"C.Start", At("C.Update", 0.09375f), "C.LateUpdate"}), Frame(0.03125));

  // Moving under an inactive parent deactivates; back at the root it wakes.
  auto inactive = GameObject::Create("inactive");
  inactive->SetActive(false);
  gLog.clear();
  child->transform()->SetParent(inactive->transform());
  EXPECT_EQ((Log{"C.OnDisable"}), gLog);
  gLog.clear();
  child->transform()->SetParent(nullptr);
  // Awake is not repeated: it ran when the object first became active, and later activations send
  // OnEnable alone.
  EXPECT_EQ((Log{"C.OnEnable"}), gLog);
  EXPECT_FALSE(logger->IsDestroyed());
}

// An exception from a message is logged and the frame goes on.
class Thrower : public MonoBehaviour {
 protected:
  void Update() override { throw moon::core::InvalidOperationError("boom"); }
};

TEST_F(PlayerTest, AThrowingMessageIsLoggedAndTheFrameGoesOn) {
  std::vector<std::string> errors;
  // The handler holds a reference to the local errors vector, so it is removed before that vector
  // goes out of scope.
  int token = Debug::AddHandler([&errors](LogType type, const std::string& message, const std::string&) {
    if (type == LogType::Exception) errors.push_back(message);
  });
  // Added ahead of the Logger, so a frame that ended at the exception would lose A's Update and
  // LateUpdate.
  GameObject::Create("t")->AddComponent<Thrower>();
  GameObject::Create("a")->AddComponent<Logger>("A");
  Log log = Frame(0.03125);
  Debug::RemoveHandler(token);
  EXPECT_EQ((Log{"A.Start", At("A.Update", 0.03125f), "A.LateUpdate"}), log);
  EXPECT_EQ((std::vector<std::string>{"InvalidOperationError: boom"}), errors);
}

TEST_F(PlayerTest, RunPacesFramesAndStopsOnQuit) {
  Application::SetTargetFrameRate(4);
  int frames = 0;
  player_.AddHook(FramePhase::Render, [&frames] {
    if (++frames == 3) Application::Quit();
  });
  // At 4 frames per second the frames fall at 0, 0.25 and 0.5 s. Quit takes effect after the third
  // one with no further wait, which leaves the clock at 0.5.
  player_.Run(10);
  EXPECT_EQ(3, frames);
  EXPECT_TRUE(Application::IsQuitRequested());
  // Each wait moves the manual clock to the next quarter second.
  EXPECT_DOUBLE_EQ(0.5, clock_.Now());
  EXPECT_FLOAT_EQ(0.25f, Time::unscaledDeltaTime());
  Application::SetTargetFrameRate(-1);
}

TEST_F(PlayerTest, HooksRunAtTheirPhaseAndMayRemoveThemselves) {
  GameObject::Create("a")->AddComponent<Logger>("A");
  int selfRemoving = 0;
  player_.AddHook(FramePhase::FixedStep, [] { gLog.push_back("physics"); });
  // The token is captured by reference because AddHook returns it only after the lambda has been
  // built. The hook runs later, inside Frame, when the token is set.
  int token = player_.AddHook(FramePhase::Render, [&] {
    gLog.push_back("render");
    player_.RemoveHook(token);
    player_.AddHook(FramePhase::Render, [] { gLog.push_back("added"); });
    ++selfRemoving;
  });
  player_.AddHook(FramePhase::FrameStart, [] { gLog.push_back("start"); });
  // A hook added while its phase is running still gets its turn in that phase, so "added" follows
  // "render" in the same frame. FixedStep hooks come after the FixedUpdate messages of their step.
  EXPECT_EQ((Log{"start", "A.Start", "A.FixedUpdate@0.0625", "physics", At("A.Update", 0.0625f), "A.LateUpdate",
                 "render", "added"}),
            Frame(0.0625));
  EXPECT_EQ((Log{"start", At("A.Update", 0.09375f), "A.LateUpdate", "added"}), Frame(0.03125));
  EXPECT_EQ(1, selfRemoving);
  EXPECT_THROW(player_.AddHook(FramePhase::Render, nullptr), moon::core::ArgumentError);
}

TEST_F(PlayerTest, FocusChangesReachTheActiveBehavioursOnce) {
  auto a = GameObject::Create("a")->AddComponent<Logger>("A");
  auto b = GameObject::Create("b")->AddComponent<Logger>("B");
  b->gameObject()->SetActive(false);
  gLog.clear();
  Application::SetFocused(false);
  Application::SetFocused(false);  // no change, no message
  EXPECT_FALSE(Application::isFocused());
  Application::SetFocused(true);
  // The messages arrive straight from SetFocused without a frame. B gets none because its object
  // is inactive.
  EXPECT_EQ((Log{"A.FocusLost", "A.Focus"}), gLog);
}

// Works without the fixture, since the player has to end in the middle of the test. The logger
// pointer is declared outside the scope so that it can be inspected afterwards.
TEST(PlayerLifetimeTest, OnePlayerAtATimeAndShutdownDestroysEverything) {
  gLog.clear();
  ManualClock clock;
  std::shared_ptr<Logger> logger;
  {
    Player player(clock);
    EXPECT_TRUE(Application::isPlaying());
    EXPECT_THROW(Player second(clock), moon::core::InvalidOperationError);
    logger = GameObject::Create("a")->AddComponent<Logger>("A");
    // This spares an object from scene changes but not from the shutdown of the player, as the
    // OnDestroy below shows.
    World::DontDestroyOnLoad(logger->gameObject());
  }
  // No frame was stepped, so there is no Start between OnEnable and OnDisable.
  EXPECT_EQ((Log{"A.Awake", "A.OnEnable", "A.OnDisable", "A.OnDestroy"}), gLog);
  EXPECT_TRUE(logger->IsDestroyed());
  EXPECT_FALSE(Application::isPlaying());
  EXPECT_EQ(nullptr, Player::Current());
  EXPECT_THROW(GameObject::Create("orphan"), moon::core::InvalidOperationError);
}

}  // namespace
