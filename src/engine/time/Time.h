// Time: the engine's frame clock as scripts read it. The player writes it
// once per frame (and per fixed step); any thread may read it. Game time
// (time, deltaTime) is scaled by timeScale and each frame's step is capped at
// maximumDeltaTime; the unscaled values are capped but not scaled.
#pragma once

#include <atomic>

namespace moon::engine {

class Clock;

class Time {
 public:
  // Game time at the start of this frame; inside a fixed step, the fixed time.
  static float time();
  // Game time the last frame took; inside a fixed step, fixedDeltaTime.
  static float deltaTime();
  static float unscaledTime();
  static float unscaledDeltaTime();
  // Game time of the current (or last) fixed step.
  static float fixedTime();
  static float fixedDeltaTime();
  // Step of the fixed update in seconds of game time; must be > 0.
  static void SetFixedDeltaTime(float seconds);
  static float maximumDeltaTime();
  // Cap on one frame's step; must be > 0.
  static void SetMaximumDeltaTime(float seconds);
  static float timeScale();
  // 0 pauses game time; negative values are an argument error.
  static void SetTimeScale(float scale);
  // Frames begun since the player started; 0 before the first frame.
  static int frameCount();
  // Real seconds since the player started, read from its clock now.
  static float realtimeSinceStartup();
  static double realtimeSinceStartupAsDouble();
  // Game time since the last scene load.
  static float timeSinceLevelLoad();
  static bool inFixedTimeStep();

 private:
  friend class Player;
  friend class World;

  struct State {
    std::atomic<double> time{0};
    std::atomic<float> deltaTime{0};
    std::atomic<double> unscaledTime{0};
    std::atomic<float> unscaledDeltaTime{0};
    std::atomic<double> fixedTime{0};
    std::atomic<float> fixedDeltaTime{0.02f};
    std::atomic<float> maximumDeltaTime{1.0f / 3.0f};
    std::atomic<float> timeScale{1.0f};
    std::atomic<int> frameCount{0};
    std::atomic<double> levelLoadTime{0};
    std::atomic<bool> inFixedTimeStep{false};
    std::atomic<const Clock*> clock{nullptr};
    std::atomic<double> clockStart{0};
  };
  static State& state();
  // Back to the values of a fresh start, measuring real time on `clock`.
  static void Reset(const Clock* clock);
};

}  // namespace moon::engine
