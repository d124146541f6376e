// AlipayRequestHandler: builds the Alipay order of one purchase, signs it
// with the merchant key and hands the signed order string to the Alipay
// SDK. Nothing is returned; failures reach only the device log.
// pay_alipay_with_order is the C entry the managed order bridge calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "sdk/native/RSADataSigner.h"

namespace moon::sdk {

class AlipayRequestHandler {
 public:
  AlipayRequestHandler() = delete;

  // The URL scheme the Alipay app returns through.
  static constexpr const char* kScheme = "Alipay";

  // partner, seller, private key, notification address, merchant order
  // number, product name, product description, amount. A value holding a
  // double quote or an ampersand would change the signed string's fields,
  // so such an order is refused (logged, not submitted).
  static void AlipayWithOrderName(const std::string& partner, const std::string& seller, const std::string& key,
                                  const std::string& notifyUrl, const std::string& outTradeNo,
                                  const std::string& name, const std::string& body, const std::string& totalFee);
};

std::unique_ptr<RSADataSigner> pay_create_rsa_signer(std::string_view privateKey);

}  // namespace moon::sdk

extern "C" void pay_alipay_with_order(const char* partner, const char* seller, const char* privateKey,
                                      const char* notifyUrl, const char* outTradeNo, const char* subject,
                                      const char* body, const char* totalFee);
