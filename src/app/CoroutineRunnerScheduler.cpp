/*
 * Holds parked records in a queue and hands them back to the runner from the front.
 */
#include "app/CoroutineRunnerScheduler.h"

#include <algorithm>

#include "app/CoroutineRunner.h"
#include "app/DelayedCall.h"
#include "core/TypeInfo.h"

namespace moon::app {

MOON_DEFINE_TYPE(CoroutineRunnerScheduler, "", core::Object, Sealed)

void CoroutineRunnerScheduler::Park(std::shared_ptr<DelayedCall> record) { queue_.push_back(std::move(record)); }

void CoroutineRunnerScheduler::Clear() { queue_.clear(); }

void CoroutineRunnerScheduler::ResumeOne() {
  if (queue_.empty()) return;
  // Taken off the queue before it runs, as the routine may park itself here again, at the back.
  std::shared_ptr<DelayedCall> record = std::move(queue_.front());
  queue_.pop_front();
  CoroutineRunner::Run(record);
}

void CoroutineRunnerScheduler::ResumeUpTo(int count) {
  // Fixed before the loop: with 3 parked, a count of 5 resumes 3.
  int n = std::min(count, ParkedCount());
  for (int i = 0; i < n; ++i) ResumeOne();
}

void CoroutineRunnerScheduler::ResumeAll() { ResumeUpTo(ParkedCount()); }

}  // namespace moon::app
