// ManualClock: a clock that moves only when told to, for deterministic frame
// stepping in tests. Waiting on it simply jumps it forward. Readable from any
// thread.
#pragma once

#include <atomic>

#include "engine/time/Clock.h"

namespace moon::engine {

class ManualClock final : public Clock {
 public:
  explicit ManualClock(double start = 0.0) : now_(start) {}

  double Now() const override { return now_.load(std::memory_order_acquire); }
  void SleepUntil(double time) override;

  // Moves the clock forward; negative steps are an argument error.
  void Advance(double seconds);

 private:
  std::atomic<double> now_;
};

}  // namespace moon::engine
