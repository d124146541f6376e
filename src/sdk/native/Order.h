// Order: one Alipay secure-pay order. Its description is the order string
// the service signs and reads, field by field in a fixed order.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace moon::sdk {

class Order {
 public:
  std::optional<std::string> partner;
  std::optional<std::string> seller;
  std::optional<std::string> tradeNO;
  std::optional<std::string> productName;
  std::optional<std::string> productDescription;
  std::optional<std::string> amount;
  std::optional<std::string> notifyURL;
  std::optional<std::string> service;
  std::optional<std::string> paymentType;
  std::optional<std::string> inputCharset;
  std::optional<std::string> itBPay;

  // Extra pairs, written after the fixed fields; nothing fills them.
  const std::map<std::string, std::string>& extraParams() const { return extraParams_; }

  // key="value" pairs joined by "&"; an absent field is left out with its
  // "&", so an order without a partner starts with "&". Values are written
  // as they are (the handler refuses those that would break the string).
  std::string description() const;

 private:
  std::map<std::string, std::string> extraParams_;
};

}  // namespace moon::sdk
