/*
 * Carries a payment from order details to signed pay entries. getPrepayWithOrderName builds the
 * order map, sendPrepay posts it as XML and checks the answer, and the returned prepay id goes
 * into a second map with its own nonce and signature. createMd5Sign serves the request, the reply
 * check and the pay entries alike, so a change to its text or key order affects all three.
 */
#include "sdk/native/WechatPayManager.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "Wipe.h"
#include "sdk/native/PayCrypto.h"
#include "sdk/native/WXUtil.h"
#include "sdk/native/XMLHelper.h"

namespace moon::sdk {
namespace {

// Quotes may stay as they are, since values are written only as element text and not in
// attributes.
std::string EscapeXml(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Random bytes from the system's generator; the nonces must not be guessable.
std::vector<std::uint8_t> RandomBytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // An empty vector means failure, and callers must test for it before using the bytes.
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) return {};
  return bytes;
}

std::string Value(const WechatPayManager::Dictionary& entries, const std::string& key) {
  auto it = entries.find(key);
  return it == entries.end() ? std::string() : it->second;
}

}  // namespace

WechatPayManager::WechatPayManager(std::string appId, std::string mchId, std::string spKey,
                                   const app::AppConfig& settings)
    : payUrl_(settings.Get(app::AppConfig::kWechatPayUrl)),
      notifyUrl_(settings.Get(app::AppConfig::kWechatNotifyUrl)),
      appId_(std::move(appId)),
      mchId_(std::move(mchId)),
      spKey_(std::move(spKey)) {}

WechatPayManager::~WechatPayManager() { Wipe(spKey_); }

// Walks both keys together and compares digit runs as numbers wherever both have one. "a2" comes
// before "a10" because the run "2" is shorter than "10", while plain text order would put "a10"
// first.
bool WechatPayManager::NumericLess(const std::string& a, const std::string& b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && isDigit(a[endA])) ++endA;
      while (endB < b.size() && isDigit(b[endB])) ++endB;
      std::string_view runA(a.data() + i, endA - i);
      std::string_view runB(b.data() + j, endB - j);
      // For a run of zeros find_first_not_of gives npos, which min cuts to the run's size. "000"
      // thus becomes empty and equals "0".
      runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
      runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare as text. No conversion takes place, so long runs cannot overflow.
      if (runA.size() != runB.size()) return runA.size() < runB.size();
      if (runA != runB) return runA < runB;
      i = endA;
      j = endB;
      continue;
    }
    // The casts put bytes of 128 and more after ASCII, whether or not char is signed on the
    // platform.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  // When one key has run out, it comes first: "a" before "a1".
  if ((i < a.size()) != (j < b.size())) return i >= a.size();
  return a < b;  // equal by value ("a01", "a1"): any fixed order
}

std::string WechatPayManager::createMd5Sign(const Dictionary& entries) const {
  std::vector<const Dictionary::value_type*> sorted;
  for (const auto& entry : entries) sorted.push_back(&entry);
  std::sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) { return NumericLess(x->first, y->first); });
  std::string text;
  for (const auto* entry : sorted) {
    // Skipping "sign" lets a received reply be passed in whole to recompute its signature.
    if (entry->first == "sign" || entry->first == "key" || entry->second.empty()) continue;
    text.append(entry->first).append("=").append(entry->second).append("&");
  }
  text.append("key=").append(spKey_);
  const std::string sign = WXUtil::md5(text);
  // The text ends with the API key, so it is wiped once hashed.
  Wipe(text);
  return sign;
}

std::string WechatPayManager::genPackage(const Dictionary& request) const {
  // The signature is taken over the raw values; escaping applies only to the XML, and a parser
  // undoes it.
  const std::string sign = createMd5Sign(request);
  std::string body = "<xml>\n";
  // Keys go in unescaped and must therefore be valid element names, as the fixed ones in
  // getPrepayWithOrderName are.
  for (const auto& [key, value] : request) body.append("<" + key + ">").append(EscapeXml(value)).append("</" + key + ">\n");
  return body + "<sign>" + sign + "</sign>\n</xml>";
}

std::optional<std::string> WechatPayManager::sendPrepay(const Dictionary& request) {
  const std::optional<std::vector<std::uint8_t>> reply = WXUtil::httpSend(payUrl_, "POST", genPackage(request));
  XMLHelper helper;
  if (reply) helper.startParse(*reply);
  const Dictionary& answer = helper.getDict();
  // A reply without return_code reads as empty and fails here, before its signature is looked at.
  if (Value(answer, "return_code") != "SUCCESS") {
    lastErrCode_ = kReturnCodeFailed;
    return std::nullopt;
  }
  // contains must come first, as at() throws when there is no "sign". Only after this check are
  // result_code and prepay_id used.
  if (!answer.contains("sign") || !SameSecret(createMd5Sign(answer), answer.at("sign"))) {
    lastErrCode_ = kSignatureMismatch;
    return std::nullopt;
  }
  if (Value(answer, "result_code") != "SUCCESS") return std::nullopt;
  return Value(answer, "prepay_id");
}

std::optional<WechatPayManager::Dictionary> WechatPayManager::getPrepayWithOrderName(const std::string& name,
                                                                                   const std::string& price,
                                                                                   const std::string& attach) {
  const std::vector<std::uint8_t> nonce = RandomBytes(16);
  // The time alone would give two payments of one second the same order
  // number, and the service refuses the second.
  const std::vector<std::uint8_t> orderSuffix = RandomBytes(4);
  if (nonce.empty() || orderSuffix.empty()) return std::nullopt;
  // With a ten-digit Unix time the order number has 18 characters, as the 4 random bytes add 8 hex
  // digits.
  const Dictionary request{
      {"appid", appId_},
      {"mch_id", mchId_},
      {"nonce_str", pay_hex(nonce, false)},
      {"trade_type", "APP"},
      {"body", name},
      {"notify_url", notifyUrl_},
      {"out_trade_no", std::to_string(std::time(nullptr)) + pay_hex(orderSuffix, false)},
      {"total_fee", price},
      {"attach", attach},
  };
  const std::optional<std::string> prepayId = sendPrepay(request);
  if (!prepayId) return std::nullopt;

  const std::vector<std::uint8_t> payNonce = RandomBytes(16);
  if (payNonce.empty()) return std::nullopt;
  // These keys differ from the prepay request's, for example "partnerid" against "mch_id", and the
  // signature covers the key names too.
  Dictionary pay{
      {"appid", appId_},
      {"partnerid", mchId_},
      {"noncestr", pay_hex(payNonce, true)},
      {"package", "Sign=WXPay"},
      {"timestamp", std::to_string(std::time(nullptr))},
      {"prepayid", *prepayId},
  };
  pay["sign"] = createMd5Sign(pay);
  return pay;
}

std::string WechatPayManager::getDebugInfo() {
  std::string copy = debugInfo_;
  debugInfo_.clear();
  return copy;
}

}  // namespace moon::sdk
