/*
 * Runs a payment in sequence: registers the app id, has a WechatPayManager obtain and sign the pay
 * entries, then copies them into the SDK's request. The manager lives only for this call, so its
 * copy of the API key is wiped on return.
 */
#include "sdk/native/WXApiRequestHandler.h"

#include <cstdlib>

#include "platform/pay/WXApi.h"
#include "sdk/native/WechatPayManager.h"

namespace moon::sdk {

void WXApiRequestHandler::wxPayWithOrderName(const std::string& name, const std::string& price,
                                             const std::string& attach) {
  wxPayWithOrderName(name, price, attach, app::AppConfig::Shared());
}

void WXApiRequestHandler::wxPayWithOrderName(const std::string& name, const std::string& price,
                                             const std::string& attach, const app::AppConfig& settings) {
  const std::string& appId = settings.Get(app::AppConfig::kWechatAppId);
  platform::WXApi::registerApp(appId);
  WechatPayManager manager(appId, settings.Get(app::AppConfig::kWechatMerchantId),
                           settings.Get(app::AppConfig::kWechatApiKey), settings);
  const std::optional<WechatPayManager::Dictionary> pay = manager.getPrepayWithOrderName(name, price, attach);
  if (!pay) return;
  platform::PayReq request;
  // at() throws on a missing key; the manager fills each entry read here whenever it returns a
  // dictionary.
  request.openID = pay->at("appid");
  request.partnerId = pay->at("partnerid");
  request.prepayId = pay->at("prepayid");
  request.nonceStr = pay->at("noncestr");
  // The signature covers the timestamp as decimal text, so the number must stand for the same
  // digits.
  request.timeStamp = static_cast<std::uint32_t>(std::strtoul(pay->at("timestamp").c_str(), nullptr, 10));
  request.package = pay->at("package");
  request.sign = pay->at("sign");
  platform::WXApi::sendReq(request);
}

}  // namespace moon::sdk
