/*
 * Seconds count from steady_clock's epoch in both methods, so a deadline for SleepUntil must be
 * built from a Now() value.
 */
#include "engine/time/SystemClock.h"

#include <chrono>
#include <thread>

namespace moon::engine {

double SystemClock::Now() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::SleepUntil(double time) {
  using namespace std::chrono;
  auto target = steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(time)));
  std::this_thread::sleep_until(target);
}

}  // namespace moon::engine
