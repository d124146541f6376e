// RSADataVerifier: checks the payment service's RSA-SHA1 signatures with its
// public key (the Base64 body of a SubjectPublicKeyInfo). The key is kept in
// memory and parsed from there on each check, never from a file that
// something else could have replaced.
#pragma once

#include <string>
#include <string_view>

#include "sdk/native/DataVerifier.h"

namespace moon::sdk {

class RSADataVerifier : public DataVerifier {
 public:
  static RSADataVerifier initWithPublicKey(std::string publicKey) { return RSADataVerifier(std::move(publicKey)); }
  explicit RSADataVerifier(std::string publicKey) : publicKey_(std::move(publicKey)) {}

  std::string algorithmName() const override { return "RSA"; }
  // True only for a valid PKCS#1 v1.5 SHA-1 signature of the text's UTF-8
  // bytes; an unreadable key or signature is false, not an error.
  bool verifyString(std::string_view text, std::string_view base64Signature) const override;
  // The PEM text of a key body: 76-character lines and a final line feed.
  static std::string formatPublicKey(std::string_view publicKey);

  const std::string& publicKey() const { return publicKey_; }

 private:
  std::string publicKey_;
};

}  // namespace moon::sdk
