/*
 * Builds the order string by walking a fixed table of keys and member pointers, then appending the
 * extra pairs in the map's key order. The table's order is the output order, so moving a row
 * changes the text that gets signed.
 */
#include "sdk/native/Order.h"

namespace moon::sdk {

std::string Order::description() const {
  const std::pair<const char*, const std::optional<std::string>*> fields[] = {
      {"partner", &partner},          {"seller_id", &seller},      {"out_trade_no", &tradeNO},
      {"subject", &productName},      {"body", &productDescription}, {"total_fee", &amount},
      {"notify_url", &notifyURL},     {"service", &service},       {"payment_type", &paymentType},
      {"_input_charset", &inputCharset}, {"it_b_pay", &itBPay},
  };
  std::string text;
  auto write = [&text](const std::string& key, const std::string& value) {
    text.append(key).append("=\"").append(value).append("\"");
  };
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    // A field that is present but empty is still written, as key="".
    if (!*fields[i].second) continue;
    if (i > 0) text += '&';
    write(fields[i].first, **fields[i].second);
  }
  for (const auto& [key, value] : extraParams_) {
    text += '&';
    write(key, value);
  }
  return text;
}

}  // namespace moon::sdk
