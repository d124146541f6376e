// WXApi: the stand-in of the WeChat SDK as the pay glue uses it: the app
// registration and the pay request it hands to the WeChat app. It records
// both and answers as the SDK does (true: the request was handed over);
// a test can make it refuse. The outcome of a payment goes to the
// merchant's server, so nothing comes back to the game.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace moon::platform {

struct PayReq {
  std::string openID;
  std::string partnerId;
  std::string prepayId;
  std::string nonceStr;
  std::uint32_t timeStamp = 0;
  std::string package;
  std::string sign;
};

class WXApi {
 public:
  WXApi() = delete;

  static bool registerApp(const std::string& appId);
  static bool sendReq(const PayReq& request);

  // Test side.
  static std::vector<std::string> RegisteredApps();
  static std::vector<PayReq> SentRequests();
  static void SetAnswer(bool accepted);
  static void Reset();
};

}  // namespace moon::platform
