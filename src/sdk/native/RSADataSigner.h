// RSADataSigner: signs with the merchant's RSA private key (the Base64 body
// of a PKCS#1 key, with or without line breaks). The key and every copy
// made of it are wiped when the signer goes; none is ever logged.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sdk/native/DataSigner.h"

namespace moon::sdk {

class RSADataSigner : public DataSigner {
 public:
  static std::unique_ptr<RSADataSigner> initWithPrivateKey(std::string_view privateKey) {
    return std::make_unique<RSADataSigner>(privateKey);
  }
  explicit RSADataSigner(std::string_view privateKey) : privateKey_(privateKey) {}
  ~RSADataSigner() override;
  RSADataSigner(const RSADataSigner&) = delete;
  RSADataSigner& operator=(const RSADataSigner&) = delete;

  std::string algorithmName() const override { return "RSA"; }
  // The percent-escaped Base64 of the PKCS#1 v1.5 SHA-1 signature of the
  // text's UTF-8 bytes; nothing when the key does not read, fails its check
  // or signing fails. An unreadable key is written to the device log.
  std::optional<std::string> signString(const std::string& text) const override;

  // PEM text of a key body: 79-character lines, no final line feed.
  static std::string formatPrivateKey(std::string_view privateKey);
  // Every byte but letters, digits and "-._~" as "%" and two upper-case
  // hex digits: what may not stand in a URL and all of "!*'();:@&=+$,/?%#[]".
  static std::string urlEncodedString(std::string_view text);

 private:
  std::string privateKey_;
};

}  // namespace moon::sdk
