// CoroutineScheduler: runs the routines started on behaviours and resumes
// each at the point of the frame its yielded value asks for. The player owns
// one and calls the Resume* hooks in frame order. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/IEnumerator.h"

namespace moon::engine {

class CoroutineScheduler {
 public:
  CoroutineScheduler() = default;
  ~CoroutineScheduler();
  CoroutineScheduler(const CoroutineScheduler&) = delete;
  CoroutineScheduler& operator=(const CoroutineScheduler&) = delete;

  // Runs the routine's first step now and schedules the rest. The returned
  // handle is already done when the routine ended in that step.
  std::shared_ptr<Coroutine> Start(MonoBehaviour* owner, std::shared_ptr<IEnumerator> routine);
  // Ends the routine at once (or right after its current step, when it
  // stops itself); routines waiting for it resume. A done handle is ignored.
  void Stop(const std::shared_ptr<Coroutine>& coroutine);
  void StopAll(MonoBehaviour* owner);
  void StopEverything();

  // After each fixed step's FixedUpdate: WaitForFixedUpdate.
  void ResumeFixedUpdate();
  // After Update: the next-frame, WaitForSeconds and custom waits.
  void ResumeAfterUpdate();
  // At the end of the frame: WaitForEndOfFrame.
  void ResumeEndOfFrame();

  size_t RunningCount() const { return running_.size(); }
  size_t RunningCount(const MonoBehaviour* owner) const;

 private:
  using Ptr = std::shared_ptr<Coroutine>;

  void Step(const Ptr& c);
  void Schedule(const Ptr& c, const std::shared_ptr<core::Object>& yielded);
  void Finish(const Ptr& c);
  bool ReadyAfterUpdate(const Ptr& c);

  std::vector<Ptr> running_;
  std::vector<Ptr> afterUpdate_, afterUpdateScratch_;
  std::vector<Ptr> fixed_, fixedScratch_;
  std::vector<Ptr> endOfFrame_, endOfFrameScratch_;
};

}  // namespace moon::engine
