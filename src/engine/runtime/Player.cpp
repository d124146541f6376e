/*
 * Drives one World through its frames against a Clock. Step advances the Time state first, because
 * the fixed steps and callbacks that follow depend on it, then calls the world, the renderers and
 * the registered hooks in a fixed order. Run repeats Step, paces it to the target frame rate and
 * stops on a quit request. The constructor claims the single process-wide slot, and the destructor
 * releases it once the shutdown steps are done.
 */
#include "engine/runtime/Player.h"

#include <algorithm>
#include <atomic>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/gui/GUIFrame.h"
#include "engine/render/RenderPipeline.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/PlayerPrefs.h"
#include "engine/time/Time.h"

namespace moon::engine {

namespace {

std::atomic<Player*> current{nullptr};

// Fixed steps compare accumulated doubles; this absorbs their rounding.
constexpr double kFixedSlack = 1e-9;

}  // namespace

Player* Player::Current() { return current.load(std::memory_order_acquire); }

bool Player::OnMainThread() {
  Player* player = Current();
  return player != nullptr && player->mainThread_ == std::this_thread::get_id();
}

// Claiming the slot comes before any shared state is touched, so a rejected second player leaves
// the running one's Time and quit flag alone. A quit request made before construction is dropped.
Player::Player(Clock& clock) : clock_(clock), mainThread_(std::this_thread::get_id()) {
  Player* expected = nullptr;
  if (!current.compare_exchange_strong(expected, this))
    throw core::InvalidOperationError("A player is already running");
  Time::Reset(&clock_);
  lastFrameClock_ = clock_.Now();
  Application::ClearQuitRequest();
  Application::SetPlaying(true);
}

// Saving follows the quit message and the destruction so that preferences changed by those
// callbacks are written too. A failed save is logged, since an exception leaving a destructor
// would end the process. The slot is cleared last, so Current still finds this player during those
// callbacks.
Player::~Player() {
  world_.SendApplicationQuit();
  world_.DestroyAll();
  try {
    PlayerPrefs::Save();
  } catch (const std::exception& e) {
    Debug::LogException(e);
  }
  PlayerPrefs::Unload();
  Application::SetPlaying(false);
  Time::Reset(nullptr);
  current.store(nullptr, std::memory_order_release);
}

void Player::BeginFrame() {
  Time::State& t = Time::state();
  double now = clock_.Now();
  // Guards against a clock that went backwards. With a maximum of 0.1 and a time scale of 0.5, a
  // gap of 0.25 s gives an unscaled delta of 0.1 and a scaled one of 0.05; the excess 0.15 s is
  // dropped, not carried over.
  double real = std::max(0.0, now - lastFrameClock_);
  lastFrameClock_ = now;
  double unscaled = std::min(real, static_cast<double>(t.maximumDeltaTime.load()));
  double scaled = unscaled * t.timeScale.load();
  t.frameCount.fetch_add(1);
  t.unscaledDeltaTime.store(static_cast<float>(unscaled));
  // The totals add the doubles, not the float deltas just stored, so float rounding does not build
  // up.
  t.unscaledTime.store(t.unscaledTime.load() + unscaled);
  t.deltaTime.store(static_cast<float>(scaled));
  t.time.store(t.time.load() + scaled);
}

void Player::RunFixedSteps() {
  Time::State& t = Time::state();
  double target = t.time.load();
  for (;;) {
    // Read again for each step, so a change made in FixedUpdate applies from the next one. With a
    // step of 0.02, fixed time 0.10 and game time 0.15, steps run at 0.12 and 0.14; 0.16 lies past
    // the target and waits for a later frame.
    double step = t.fixedDeltaTime.load();
    double next = t.fixedTime.load() + step;
    if (next > target + kFixedSlack) break;
    t.fixedTime.store(next);
    t.inFixedTimeStep.store(true);
    world_.FixedUpdate();
    RunHooks(FramePhase::FixedStep);
    world_.coroutines().ResumeFixedUpdate();
    t.inFixedTimeStep.store(false);
  }
}

void Player::Step() {
  BeginFrame();
  RunHooks(FramePhase::FrameStart);
  world_.PerformSceneLoad();
  world_.RunStarts();
  RunFixedSteps();
  world_.RunStarts();
  world_.Update();
  world_.coroutines().ResumeAfterUpdate();
  world_.LateUpdate();
  RenderPipeline::RenderFrame();
  GUIFrame::Run(world_);
  GUIFrame::Render();
  RunHooks(FramePhase::Render);
  world_.coroutines().ResumeEndOfFrame();
  world_.ProcessDestroys();
}

void Player::Run(int maxFrames) {
  // The deadline advances by whole frame intervals instead of restarting from each frame's end, so
  // small delays do not add up. At 50 fps a deadline of 10.00 moves to 10.02; if the clock already
  // reads 10.05, it becomes 10.05.
  double next = clock_.Now();
  for (int frame = 0; maxFrames < 0 || frame < maxFrames; ++frame) {
    if (Application::IsQuitRequested()) break;
    Step();
    // Checked again here so that a quit during the frame skips the wait.
    if (Application::IsQuitRequested()) break;
    int fps = Application::targetFrameRate();
    if (fps > 0) {
      next += 1.0 / fps;
      double now = clock_.Now();
      if (next < now) next = now;  // behind: don't try to catch up
      clock_.SleepUntil(next);
    } else {
      next = clock_.Now();
    }
  }
}

int Player::AddHook(FramePhase phase, Hook hook) {
  // Calling an empty std::function would throw in every matching phase, so it is refused up front.
  if (!hook) throw core::ArgumentError("A frame hook needs a function");
  int token = nextHookToken_++;
  hooks_.push_back({token, phase, std::move(hook)});
  return token;
}

void Player::RemoveHook(int token) {
  for (HookEntry& h : hooks_)
    if (h.token == token) h.removed = true;
  // Erasing during a pass would shift the indices RunHooks is using and could destroy the function
  // being executed, so the entry is then only marked. An unknown token changes nothing.
  if (runningHooks_ == 0)
    hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [](const HookEntry& h) { return h.removed; }),
                 hooks_.end());
}

void Player::RunHooks(FramePhase phase) {
  // By index and without copies: hooks added meanwhile run too, removed ones
  // are skipped and erased afterwards, so a hook may remove itself.
  ++runningHooks_;
  for (size_t i = 0; i < hooks_.size(); ++i) {
    if (hooks_[i].phase != phase || hooks_[i].removed) continue;
    // Caught per hook, so one failure neither stops the later hooks nor skips the counter's
    // decrement below.
    try {
      hooks_[i].hook();
    } catch (...) {
      Debug::LogException(std::current_exception());
    }
  }
  // A counter, not a flag, because a hook may itself start another pass; only the outermost one
  // erases.
  if (--runningHooks_ == 0)
    hooks_.erase(std::remove_if(hooks_.begin(), hooks_.end(), [](const HookEntry& h) { return h.removed; }),
                 hooks_.end());
}

}  // namespace moon::engine
