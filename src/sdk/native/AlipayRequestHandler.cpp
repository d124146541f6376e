/*
 * Turns the values of one purchase into a signed order string and passes it to the Alipay SDK. The
 * C entry converts its pointers to strings and calls AlipayWithOrderName, which fills an Order,
 * checks its values, signs its description and submits the result. The steps depend on each other:
 * a refused value or a missing signature ends the call before anything is submitted. The SDK's
 * answer arrives in a callback that only logs it.
 */
#include "sdk/native/AlipayRequestHandler.h"

#include "Wipe.h"
#include "platform/pay/AlipaySDK.h"
#include "platform/pay/DeviceLog.h"
#include "sdk/native/Order.h"

namespace moon::sdk {
namespace {

// A result dictionary as the device log shows one: "{\n    key = value;\n}".
std::string Describe(const platform::AlipaySDK::ResultDictionary& result) {
  std::string text = "{\n";
  for (const auto& [key, value] : result) text.append("    ").append(key).append(" = ").append(value).append(";\n");
  return text + "}";
}

// The quote delimits a value in the order string and the ampersand separates fields, so either one
// inside a value could end it early or start another field.
bool BreaksOrderString(const std::string& value) { return value.find_first_of("\"&") != std::string::npos; }

}  // namespace

std::unique_ptr<RSADataSigner> pay_create_rsa_signer(std::string_view privateKey) {
  return RSADataSigner::initWithPrivateKey(privateKey);
}

void AlipayRequestHandler::AlipayWithOrderName(const std::string& partner, const std::string& seller,
                                               const std::string& key, const std::string& notifyUrl,
                                               const std::string& outTradeNo, const std::string& name,
                                               const std::string& body, const std::string& totalFee) {
  Order order;
  order.partner = partner;
  order.seller = seller;
  order.tradeNO = outTradeNo;
  order.productName = name;
  order.productDescription = body;
  order.amount = totalFee;
  order.notifyURL = notifyUrl;
  order.service = "mobile.securitypay.pay";
  order.paymentType = "1";
  order.inputCharset = "utf-8";
  order.itBPay = "30m";
  // The key is left out because it is not a field of the order, and the constants set above need
  // no check.
  for (const std::string* value : {&partner, &seller, &outTradeNo, &name, &body, &totalFee, &notifyUrl}) {
    if (BreaksOrderString(*value)) {
      platform::DeviceLog::Write("order refused: a value holds a double quote or an ampersand");
      return;
    }
  }

  const std::string orderSpec = order.description();
  platform::DeviceLog::Write("orderSpec = " + orderSpec);
  const std::optional<std::string> signature = pay_create_rsa_signer(key)->signString(orderSpec);
  if (!signature) return;
  // The signature covers exactly orderSpec, so that text must go out unchanged; the sign and
  // sign_type fields are added afterwards and are not part of what was signed.
  const std::string signedOrder = orderSpec + "&sign=\"" + *signature + "\"&sign_type=\"RSA\"";
  platform::AlipaySDK::defaultService().payOrder(signedOrder, kScheme,
                                                 [](const platform::AlipaySDK::ResultDictionary& result) {
                                                   platform::DeviceLog::Write("reslut = " + Describe(result));
                                                 });
}

}  // namespace moon::sdk

extern "C" void pay_alipay_with_order(const char* partner, const char* seller, const char* privateKey,
                                      const char* notifyUrl, const char* outTradeNo, const char* subject,
                                      const char* body, const char* totalFee) {
  // Building a std::string from a null pointer is undefined, so a null argument becomes an empty
  // text.
  auto text = [](const char* value) { return std::string(value ? value : ""); };
  // Kept in a named variable, not a temporary like the others, so that this copy can be wiped once
  // the call returns.
  std::string key = text(privateKey);
  moon::sdk::AlipayRequestHandler::AlipayWithOrderName(text(partner), text(seller), key, text(notifyUrl),
                                                       text(outTradeNo), text(subject), text(body), text(totalFee));
  moon::sdk::Wipe(key);
}
