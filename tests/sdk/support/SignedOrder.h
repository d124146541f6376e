// The two halves of a signed Alipay order string: the order string and the
// Base64 signature (its percent escapes undone).
#pragma once

#include <string>

namespace moon::sdk::test {

struct SignedOrder {
  std::string orderSpec;
  std::string signature;
};

inline SignedOrder SplitSignedOrder(const std::string& signedOrder) {
  SignedOrder parts;
  const std::size_t sign = signedOrder.find("&sign=\"");
  if (sign == std::string::npos) return parts;
  parts.orderSpec = signedOrder.substr(0, sign);
  const std::size_t start = sign + 7;
  const std::string escaped = signedOrder.substr(start, signedOrder.find('"', start) - start);
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%' && i + 2 < escaped.size()) {
      parts.signature += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      parts.signature += escaped[i];
    }
  }
  return parts;
}

}  // namespace moon::sdk::test
