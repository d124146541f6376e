/*
 * Adapts a C++20 coroutine frame to IEnumerator: MoveNext resumes the body and Current returns
 * what the promise last stored. The frame has one owner at a time, first the Routine, then the
 * enumerator.
 */
#include "engine/coroutine/Routine.h"

#include "core/Exception.h"

namespace moon::engine {

namespace {

// The enumerator over one C++ coroutine frame; owns and destroys the frame.
class CoroutineEnumerator final : public IEnumerator {
 public:
  explicit CoroutineEnumerator(Routine::Handle handle) : handle_(handle) {}
  ~CoroutineEnumerator() override { Dispose(); }

  bool MoveNext() override {
    if (!handle_ || handle_.done()) return false;
    handle_.resume();
    auto& promise = handle_.promise();
    if (promise.error) {
      std::exception_ptr error = std::exchange(promise.error, nullptr);
      promise.current.reset();
      std::rethrow_exception(error);
    }
    // The final suspend keeps the frame alive after the body ends, so its promise can still be
    // reached here.
    if (handle_.done()) {
      promise.current.reset();
      return false;
    }
    return true;
  }

  std::shared_ptr<core::Object> Current() const override {
    return handle_ ? handle_.promise().current : nullptr;
  }

  void Dispose() override {
    if (handle_) {
      handle_.destroy();
      // Cleared so that the destructor's later Dispose does not destroy the frame again.
      handle_ = {};
    }
  }

 private:
  Routine::Handle handle_;
};

}  // namespace

std::shared_ptr<IEnumerator> Routine::ToEnumerator() && {
  if (!handle_) throw core::InvalidOperationError("This routine was already handed over");
  return std::make_shared<CoroutineEnumerator>(std::exchange(handle_, {}));
}

}  // namespace moon::engine
