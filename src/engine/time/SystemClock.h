// SystemClock: the steady wall clock, for running the player in real time.
#pragma once

#include "engine/time/Clock.h"

namespace moon::engine {

class SystemClock final : public Clock {
 public:
  double Now() const override;
  void SleepUntil(double time) override;
};

}  // namespace moon::engine
