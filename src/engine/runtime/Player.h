// Player: the frame loop. One frame (Step) runs, in the engine's order:
//   1. frame times (frameCount + 1, deltaTime from the clock), FrameStart hooks
//   2. a pending scene load, then Start of behaviours enabled since last frame
//   3. fixed steps until fixed time catches up with game time, each:
//      FixedUpdate, FixedStep hooks, WaitForFixedUpdate routines
//   4. Start of behaviours added during the fixed steps, then Update
//   5. routines waiting for the next frame, for seconds or for a request
//   6. LateUpdate, the cameras' render pass, OnGUI (then the GUI is drawn),
//      Render hooks
//   7. WaitForEndOfFrame routines
//   8. deferred destruction
// Only one player runs at a time; it is the world scene objects live in.
// Destroying it sends OnApplicationQuit, destroys every object, saves the
// player preferences and stops the clock of Time.
#pragma once

#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "engine/runtime/FramePhase.h"
#include "engine/scene/World.h"
#include "engine/time/Clock.h"

namespace moon::engine {

class Player {
 public:
  // A second player while one runs is an InvalidOperationError.
  explicit Player(Clock& clock);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  static Player* Current();
  // True on the thread that created the running player (the main thread).
  static bool OnMainThread();

  // Runs one frame.
  void Step();
  // Runs frames until Application::Quit (or `maxFrames` when >= 0), waiting
  // on the clock between frames for Application::targetFrameRate.
  void Run(int maxFrames = -1);

  World& world() { return world_; }
  Clock& clock() { return clock_; }

  using Hook = std::function<void()>;
  // Returns a token for RemoveHook. Hooks run in the order they were added.
  int AddHook(FramePhase phase, Hook hook);
  void RemoveHook(int token);

 private:
  struct HookEntry {
    int token;
    FramePhase phase;
    Hook hook;
    bool removed = false;
  };

  void BeginFrame();
  void RunHooks(FramePhase phase);
  void RunFixedSteps();

  Clock& clock_;
  std::thread::id mainThread_;
  World world_;
  double lastFrameClock_ = 0.0;
  std::deque<HookEntry> hooks_;  // appending keeps running hooks in place
  int nextHookToken_ = 1;
  int runningHooks_ = 0;  // while > 0, removed hooks are only marked
};

}  // namespace moon::engine
