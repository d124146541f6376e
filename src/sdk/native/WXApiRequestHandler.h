// WXApiRequestHandler: a whole WeChat Pay payment from the device: the app
// is registered with the WeChat SDK, the prepay is made with the service
// and the signed pay request is handed to the SDK. Failures end silently;
// the service reports the outcome to the merchant's server. The call blocks
// for the HTTP exchange (at most five seconds).
#pragma once

#include <string>

#include "app/AppConfig.h"

namespace moon::sdk {

class WXApiRequestHandler {
 public:
  WXApiRequestHandler() = delete;

  // With the ids, key and endpoints of the shared settings.
  static void wxPayWithOrderName(const std::string& name, const std::string& price, const std::string& attach);
  static void wxPayWithOrderName(const std::string& name, const std::string& price, const std::string& attach,
                                 const app::AppConfig& settings);
};

}  // namespace moon::sdk
