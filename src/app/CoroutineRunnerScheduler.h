// CoroutineRunnerScheduler: a gate for routines of the global coroutine
// runner. A routine that yields a gate is parked in it (still listed as
// running, not stepped) until someone resumes it; first parked, first
// resumed. Main thread only.
#pragma once

#include <deque>
#include <memory>

#include "core/Object.h"

namespace moon::app {

class DelayedCall;

class CoroutineRunnerScheduler final : public core::Object {
  MOON_OBJECT(CoroutineRunnerScheduler)

 public:
  void Park(std::shared_ptr<DelayedCall> record);
  void Clear();
  void ResumeOne();
  void ResumeUpTo(int count);
  // Resumes as many records as were parked when called; records parked
  // again meanwhile wait for the next call.
  void ResumeAll();
  int ParkedCount() const { return static_cast<int>(queue_.size()); }

 private:
  std::deque<std::shared_ptr<DelayedCall>> queue_;
};

}  // namespace moon::app
