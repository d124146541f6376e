/*
 * Wraps the stored key body as PEM text on each check and hands it to pay_verify_signature, whose
 * verdict replaces the initial false.
 */
#include "sdk/native/RSADataVerifier.h"

#include "PemText.h"
#include "sdk/native/PayCrypto.h"

namespace moon::sdk {

std::string RSADataVerifier::formatPublicKey(std::string_view publicKey) {
  return PemText("PUBLIC KEY", publicKey, 76, true);
}

bool RSADataVerifier::verifyString(std::string_view text, std::string_view base64Signature) const {
  bool verified = false;
  pay_verify_signature(text, base64Signature, formatPublicKey(publicKey_), &verified);
  return verified;
}

}  // namespace moon::sdk
