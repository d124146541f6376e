// AlipayOrderBridge: the script-side entry to the native Alipay glue. The
// merchant's private key is a setting (AlipayPrivateKey), never a script
// text: the key a script passes is dropped, and the one copy handed to the
// glue is wiped once the call returns.
#pragma once

#include <optional>
#include <string>

namespace moon::sdk {

class AlipayOrderBridge {
 public:
  AlipayOrderBridge() = delete;
  using Text = std::optional<std::string>;

  // partner, seller, (ignored) key, notification address, merchant order
  // number, product name, product description, amount.
  static void Pay(const Text& partner, const Text& seller, const Text& privateKey, const Text& notifyUrl,
                  const Text& outTradeNo, const Text& subject, const Text& body, const Text& totalFee);
  // NUL-terminated copies of the eight texts (null for a missing one) for
  // pay_alipay_with_order, freed (and wiped) after the call.
  static void PayWithOrder(const Text& partner, const Text& seller, const Text& privateKey, const Text& notifyUrl,
                           const Text& outTradeNo, const Text& subject, const Text& body, const Text& totalFee);
  static void EmptyStub() {}
};

}  // namespace moon::sdk
