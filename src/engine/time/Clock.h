// Clock: the time source of the frame loop. The player reads it once per
// frame and waits on it between frames, so a test can drive frames with a
// ManualClock while the executable runs on the SystemClock.
#pragma once

namespace moon::engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic scale; only differences matter.
  virtual double Now() const = 0;
  // Returns once Now() >= time (at once when it already is).
  virtual void SleepUntil(double time) = 0;
};

}  // namespace moon::engine
