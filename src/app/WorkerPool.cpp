/*
 * Worker threads take functions from one queue, oldest first, and sleep while it is empty.
 * Destruction lets them finish what is queued, then joins them.
 */
#include "WorkerPool.h"

namespace moon::app {

WorkerPool& WorkerPool::Shared() {
  static WorkerPool pool(8);
  return pool;
}

WorkerPool::WorkerPool(int threads) {
  threads_.reserve(static_cast<size_t>(threads));
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::Submit(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void WorkerPool::Run() {
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;  // stopping, and nothing left
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called with the lock released, so other workers can proceed and the work may itself call
    // Submit. An exception that escapes it ends the program.
    work();
  }
}

}  // namespace moon::app
