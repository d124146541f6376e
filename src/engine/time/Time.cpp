/*
 * Holds the frame clock as one process-wide set of atomics with static getters over it. time() and
 * deltaTime() switch to the fixed values while inFixedTimeStep is set, so the same caller code
 * works in both kinds of step; the setters reject bad input before storing it. Real time is not
 * stored but computed on demand from the clock handed to Reset. Each field is loaded separately,
 * so two getters called in a row may see values from different frames.
 */
#include "engine/time/Time.h"

#include <cmath>

#include "core/Exception.h"
#include "engine/time/Clock.h"

namespace moon::engine {

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

Time::State& Time::state() {
  static State s;
  return s;
}

void Time::Reset(const Clock* clock) {
  State& s = state();
  s.time.store(0, kRelaxed);
  s.deltaTime.store(0, kRelaxed);
  s.unscaledTime.store(0, kRelaxed);
  s.unscaledDeltaTime.store(0, kRelaxed);
  s.fixedTime.store(0, kRelaxed);
  s.fixedDeltaTime.store(0.02f, kRelaxed);
  s.maximumDeltaTime.store(1.0f / 3.0f, kRelaxed);
  s.timeScale.store(1.0f, kRelaxed);
  s.frameCount.store(0, kRelaxed);
  s.levelLoadTime.store(0, kRelaxed);
  s.inFixedTimeStep.store(false, kRelaxed);
  s.clockStart.store(clock ? clock->Now() : 0.0, kRelaxed);
  // Stored last with release, so a reader whose acquire load yields this pointer also sees the
  // clockStart written above.
  s.clock.store(clock, std::memory_order_release);
}

float Time::time() {
  const State& s = state();
  return static_cast<float>(s.inFixedTimeStep.load(kRelaxed) ? s.fixedTime.load(kRelaxed)
                                                               : s.time.load(kRelaxed));
}

float Time::deltaTime() {
  const State& s = state();
  return s.inFixedTimeStep.load(kRelaxed) ? s.fixedDeltaTime.load(kRelaxed) : s.deltaTime.load(kRelaxed);
}

float Time::unscaledTime() { return static_cast<float>(state().unscaledTime.load(kRelaxed)); }
float Time::unscaledDeltaTime() { return state().unscaledDeltaTime.load(kRelaxed); }
float Time::fixedTime() { return static_cast<float>(state().fixedTime.load(kRelaxed)); }
float Time::fixedDeltaTime() { return state().fixedDeltaTime.load(kRelaxed); }

void Time::SetFixedDeltaTime(float seconds) {
  // The negated test also rejects NaN, for which seconds > 0 is false.
  if (!(seconds > 0.0f) || std::isinf(seconds))
    throw core::ArgumentError("fixedDeltaTime must be a positive number of seconds");
  state().fixedDeltaTime.store(seconds, kRelaxed);
}

float Time::maximumDeltaTime() { return state().maximumDeltaTime.load(kRelaxed); }

void Time::SetMaximumDeltaTime(float seconds) {
  if (!(seconds > 0.0f)) throw core::ArgumentError("maximumDeltaTime must be a positive number of seconds");
  state().maximumDeltaTime.store(seconds, kRelaxed);
}

float Time::timeScale() { return state().timeScale.load(kRelaxed); }

void Time::SetTimeScale(float scale) {
  if (!(scale >= 0.0f) || std::isinf(scale))
    throw core::ArgumentError("timeScale must be a finite number >= 0");
  state().timeScale.store(scale, kRelaxed);
}

int Time::frameCount() { return state().frameCount.load(kRelaxed); }

double Time::realtimeSinceStartupAsDouble() {
  const State& s = state();
  const Clock* clock = s.clock.load(std::memory_order_acquire);
  return clock ? clock->Now() - s.clockStart.load(kRelaxed) : 0.0;
}

float Time::realtimeSinceStartup() { return static_cast<float>(realtimeSinceStartupAsDouble()); }

float Time::timeSinceLevelLoad() {
  const State& s = state();
  // Frame time is used even inside a fixed step, and the doubles are subtracted before narrowing,
  // so a recent load keeps its precision late in a long run.
  return static_cast<float>(s.time.load(kRelaxed) - s.levelLoadTime.load(kRelaxed));
}

bool Time::inFixedTimeStep() { return state().inFixedTimeStep.load(kRelaxed); }

}  // namespace moon::engine
