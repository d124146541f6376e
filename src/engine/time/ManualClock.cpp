/*
 * Moves a shared time value forward by compare-and-swap, so concurrent calls never set it back.
 */
#include "engine/time/ManualClock.h"

#include "core/Exception.h"

namespace moon::engine {

void ManualClock::SleepUntil(double time) {
  double current = now_.load(std::memory_order_acquire);
  // A failed exchange reloads current, so a later time set meanwhile ends the loop.
  while (current < time && !now_.compare_exchange_weak(current, time, std::memory_order_acq_rel)) {
  }
}

void ManualClock::Advance(double seconds) {
  // The negated test also rejects NaN.
  if (!(seconds >= 0.0)) throw core::ArgumentError("A clock cannot move backwards");
  double current = now_.load(std::memory_order_acquire);
  while (!now_.compare_exchange_weak(current, current + seconds, std::memory_order_acq_rel)) {
  }
}

}  // namespace moon::engine
