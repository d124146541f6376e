// DataVerifier: a signature check over a text and a Base64 signature.
#pragma once

#include <string>
#include <string_view>

namespace moon::sdk {

class DataVerifier {
 public:
  virtual ~DataVerifier() = default;
  virtual std::string algorithmName() const = 0;
  virtual bool verifyString(std::string_view text, std::string_view base64Signature) const = 0;
};

}  // namespace moon::sdk
