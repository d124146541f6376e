// Routine: the return type of routines written in C++ as C++20 coroutines.
//
//   Routine Blink() {
//     co_yield WaitForSeconds(1);   // wait a second of game time
//     co_yield nullptr;             // wait one frame
//     co_yield Other();             // run another routine and wait for it
//   }
//   behaviour->StartCoroutine(Blink());
//
// The body starts at the first MoveNext (StartCoroutine runs it at once). An
// exception escaping the body is rethrown from that MoveNext.
#pragma once

#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/WaitForEndOfFrame.h"
#include "engine/coroutine/WaitForFixedUpdate.h"
#include "engine/coroutine/WaitForSeconds.h"

namespace moon::engine {

class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  struct promise_type {
    std::shared_ptr<core::Object> current;
    std::exception_ptr error;

    Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
    void return_void() {}

    std::suspend_always yield_value(std::nullptr_t) {
      current.reset();
      return {};
    }
    template <typename T>
      requires std::is_base_of_v<core::Object, T>
    std::suspend_always yield_value(std::shared_ptr<T> value) {
      current = std::move(value);
      return {};
    }
    std::suspend_always yield_value(const WaitForSeconds& wait) {
      current = std::make_shared<WaitForSeconds>(wait.seconds());
      return {};
    }
    std::suspend_always yield_value(const WaitForFixedUpdate&) {
      current = std::make_shared<WaitForFixedUpdate>();
      return {};
    }
    std::suspend_always yield_value(const WaitForEndOfFrame&) {
      current = std::make_shared<WaitForEndOfFrame>();
      return {};
    }
    // A nested routine: the scheduler runs it and resumes this one after it.
    std::suspend_always yield_value(Routine&& nested) {
      current = std::move(nested).ToEnumerator();
      return {};
    }
  };

  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  // Hands the coroutine over to an enumerator the scheduler can drive.
  std::shared_ptr<IEnumerator> ToEnumerator() &&;
  operator std::shared_ptr<IEnumerator>() && { return std::move(*this).ToEnumerator(); }

 private:
  explicit Routine(Handle handle) : handle_(handle) {}
  Handle handle_;
};

}  // namespace moon::engine
