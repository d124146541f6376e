#include "sdk/native/RSADataSigner.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <vector>

#include "Hex.h"
#include "PemText.h"
#include "Wipe.h"
#include "platform/pay/DeviceLog.h"
#include "sdk/native/PayCrypto.h"

namespace moon::sdk {
namespace {

// Refuses a pass phrase prompt: the key has none, and nothing may wait on a
// terminal.
int NoPassPhrase(char*, int, int, void*) { return 0; }

}  // namespace

RSADataSigner::~RSADataSigner() { Wipe(privateKey_); }

std::string RSADataSigner::formatPrivateKey(std::string_view privateKey) {
  return PemText("RSA PRIVATE KEY", privateKey, 79, false);
}

std::string RSADataSigner::urlEncodedString(std::string_view text) { return PercentEncode(text, true); }

std::optional<std::string> RSADataSigner::signString(const std::string& text) const {
  std::string pem = formatPrivateKey(privateKey_);
  EVP_PKEY* key = nullptr;
  if (BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()))) {
    key = PEM_read_bio_PrivateKey(bio, nullptr, &NoPassPhrase, nullptr);
    BIO_free(bio);
  }
  Wipe(pem);
  if (!key) {
    platform::DeviceLog::Write("rsa_private read error : private key is NULL");
    return std::nullopt;
  }
  std::vector<std::uint8_t> signature;
  // The message ends at the text's first NUL, as a C string would.
  const int signedOk =
      pay_rsa_sha1_sign(reinterpret_cast<const std::uint8_t*>(text.c_str()), std::strlen(text.c_str()), signature, key);
  EVP_PKEY_free(key);
  if (!signedOk) return std::nullopt;
  return urlEncodedString(pay_base64_encode_data(signature));
}

}  // namespace moon::sdk
