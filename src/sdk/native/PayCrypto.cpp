/*
 * Signs and verifies SHA-1 digests with RSA through OpenSSL's EVP layer, and wraps the Base64 and
 * hex conversions that go with it. Signing and verifying share one context setup, so padding and
 * digest cannot differ between them. pay_verify_signature chains the Base64 decoder into the
 * verifier; a failed decode arrives there as an empty signature and is refused.
 */
#include "sdk/native/PayCrypto.h"

#include <memory>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include "Hex.h"
#include "core/Base64.h"

namespace moon::sdk {
namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// A context for a PKCS#1 v1.5 operation with SHA-1 on `key`, set up by `init`.
PkeyContext Sha1RsaContext(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*)) {
  PkeyContext context(EVP_PKEY_CTX_new(key, nullptr));
  // The init call must come first, because OpenSSL refuses the padding and digest settings on a
  // context that has no operation yet. These calls report failure as zero or a negative number,
  // hence the tests for <= 0.
  if (!context || init(context.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha1()) <= 0)
    return nullptr;
  return context;
}

}  // namespace

int pay_rsa_sha1_sign(const std::uint8_t* message, std::size_t messageLength, std::vector<std::uint8_t>& signatureOut,
                      EVP_PKEY* key) {
  signatureOut.clear();
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return 0;
  {
    // The key check gets its own context, which is freed before the signing context is made.
    PkeyContext check(EVP_PKEY_CTX_new(key, nullptr));
    if (!check || EVP_PKEY_check(check.get()) != 1) return 0;
  }
  std::uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(message, messageLength, digest);
  PkeyContext context = Sha1RsaContext(key, &EVP_PKEY_sign_init);
  if (!context) return 0;
  std::size_t length = 0;
  // With a null buffer OpenSSL only reports the room needed, for example 256 bytes for a 2048-bit
  // key. The second call writes the signature and sets the length really used.
  if (EVP_PKEY_sign(context.get(), nullptr, &length, digest, sizeof digest) <= 0) return 0;
  signatureOut.resize(length);
  if (EVP_PKEY_sign(context.get(), signatureOut.data(), &length, digest, sizeof digest) <= 0) {
    signatureOut.clear();
    return 0;
  }
  signatureOut.resize(length);
  return 1;
}

int pay_rsa_sha1_verify(const std::uint8_t* message, std::size_t messageLength, const std::uint8_t* signature,
                        std::size_t signatureLength, std::string_view publicKeyPem) {
  if (!signature || signatureLength == 0) return 0;
  // The BIO reads the caller's bytes in place, so publicKeyPem must stay alive until the key is
  // parsed. The explicit size means that no closing NUL is needed.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())),
                                                &BIO_free);
  if (!bio) return 0;
  std::unique_ptr<EVP_PKEY, PkeyFree> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return 0;
  std::uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(message, messageLength, digest);
  PkeyContext context = Sha1RsaContext(key.get(), &EVP_PKEY_verify_init);
  if (!context) return 0;
  // A mismatch gives 0 and an error may give a negative number; both become 0 here.
  return EVP_PKEY_verify(context.get(), signature, signatureLength, digest, sizeof digest) == 1 ? 1 : 0;
}

std::string pay_base64_encode_data(std::span<const std::uint8_t> data) { return core::Base64::Encode(data); }

std::vector<std::uint8_t> pay_base64_decode_string(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return {};
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (written < 0) return {};
  std::size_t length = static_cast<std::size_t>(written);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are taken off here. For "TQ=="
  // it reports 3 bytes, and the two "=" bring that down to 1.
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
  out.resize(length);
  return out;
}

void pay_verify_signature(std::string_view text, std::string_view base64Signature, std::string_view publicKeyPem,
                          bool* verified) {
  const std::vector<std::uint8_t> signature = pay_base64_decode_string(base64Signature);
  const int ok = pay_rsa_sha1_verify(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), signature.data(),
                                     signature.size(), publicKeyPem);
  if (verified) *verified = ok == 1;
}

std::string pay_hex(std::span<const std::uint8_t> digest, bool upperCase) { return Hex(digest, upperCase); }

}  // namespace moon::sdk
