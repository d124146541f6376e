// WechatPayManager: one WeChat Pay attempt: the signed unified-order
// (prepay) request, the check of the service's reply, and the signed pay
// request built from the prepay id. The merchant API key signs and checks
// but is never sent, logged or kept past the manager, which wipes it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "app/AppConfig.h"

namespace moon::sdk {

class WechatPayManager {
 public:
  using Dictionary = std::map<std::string, std::string>;

  // lastErrCode values.
  static constexpr std::int64_t kReturnCodeFailed = 2;
  static constexpr std::int64_t kSignatureMismatch = 1;

  // The endpoints come from the settings (WechatPayUrl, WechatNotifyUrl).
  WechatPayManager(std::string appId, std::string mchId, std::string spKey, const app::AppConfig& settings);
  static WechatPayManager initWithAppID(std::string appId, std::string mchId, std::string spKey) {
    return WechatPayManager(std::move(appId), std::move(mchId), std::move(spKey), app::AppConfig::Shared());
  }
  ~WechatPayManager();
  WechatPayManager(WechatPayManager&&) = default;

  // The pay-request entries (appid, partnerid, noncestr, package,
  // timestamp, prepayid, sign), or nothing when the prepay failed. The
  // order number is the Unix time and 8 random hex digits.
  std::optional<Dictionary> getPrepayWithOrderName(const std::string& name, const std::string& price,
                                                   const std::string& attach);
  // The prepay id of a successful, correctly signed reply.
  std::optional<std::string> sendPrepay(const Dictionary& request);
  // "<xml>\n", one "<key>value</key>\n" per entry (values escaped),
  // "<sign>...</sign>\n</xml>".
  std::string genPackage(const Dictionary& request) const;
  // Upper-case MD5 of "k=v&" for the non-empty entries but "sign" and "key",
  // in numeric-aware key order, then "key=" and the API key.
  std::string createMd5Sign(const Dictionary& entries) const;
  std::string getDebugInfo();

  const std::string& payUrl() const { return payUrl_; }
  const std::string& appId() const { return appId_; }
  const std::string& mchId() const { return mchId_; }
  std::int64_t lastErrCode() const { return lastErrCode_; }

  // Key order of the signed text: runs of digits compare by value, other
  // characters one by one, case-sensitively.
  static bool NumericLess(const std::string& a, const std::string& b);

 private:
  std::string payUrl_;
  std::string notifyUrl_;
  std::string debugInfo_;
  std::int64_t lastErrCode_ = 0;
  std::string appId_;
  std::string mchId_;
  std::string spKey_;
};

}  // namespace moon::sdk
