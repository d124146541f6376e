// AlipaySDK: the stand-in of the Alipay SDK's payment service. It records
// each order it is given and, as the SDK does once its payment screens are
// done, calls the order's callback on a thread of its own with the result
// a test has set (by default a user cancellation).
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace moon::platform {

class AlipaySDK {
 public:
  using ResultDictionary = std::map<std::string, std::string>;
  using Callback = std::function<void(const ResultDictionary&)>;

  struct PayCall {
    std::string order;
    std::string scheme;
  };

  static AlipaySDK& defaultService();
  ~AlipaySDK();

  void payOrder(std::string order, std::string scheme, Callback callback);

  // Test side: the recorded orders, the result the next callbacks get, and
  // a wait for every callback started so far to have returned.
  std::vector<PayCall> Calls() const;
  void SetResult(ResultDictionary result);
  void WaitForCallbacks();
  void Reset();

 private:
  AlipaySDK() = default;
  static ResultDictionary Cancelled() { return {{"resultStatus", "6001"}, {"memo", ""}, {"result", ""}}; }

  mutable std::mutex mutex_;
  std::vector<PayCall> calls_;
  ResultDictionary result_ = Cancelled();
  std::vector<std::thread> callbacks_;
};

}  // namespace moon::platform
