/*
 * Each order with a callback starts a thread that holds its own copies of the callback and the
 * result. The mutex guards the lists and the result, and the threads are joined before a reset or
 * destruction goes on.
 */
#include "platform/pay/AlipaySDK.h"

namespace moon::platform {

AlipaySDK& AlipaySDK::defaultService() {
  static AlipaySDK service;
  return service;
}

AlipaySDK::~AlipaySDK() { WaitForCallbacks(); }

void AlipaySDK::payOrder(std::string order, std::string scheme, Callback callback) {
  std::lock_guard lock(mutex_);
  calls_.push_back({std::move(order), std::move(scheme)});
  if (callback) callbacks_.emplace_back([callback = std::move(callback), result = result_] { callback(result); });
}

std::vector<AlipaySDK::PayCall> AlipaySDK::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void AlipaySDK::SetResult(ResultDictionary result) {
  std::lock_guard lock(mutex_);
  result_ = std::move(result);
}

void AlipaySDK::WaitForCallbacks() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(mutex_);
    // The threads are taken out so that joining happens without the lock; a callback that calls
    // payOrder needs it and would otherwise deadlock.
    running.swap(callbacks_);
  }
  for (std::thread& thread : running) thread.join();
}

void AlipaySDK::Reset() {
  WaitForCallbacks();
  std::lock_guard lock(mutex_);
  calls_.clear();
  result_ = Cancelled();
}

}  // namespace moon::platform
