/*
 * Runs AES or DES in CBC mode through an OpenSSL context that the object owns from construction to
 * destruction. The constructor checks the key and IV, Update may then be called for each piece of
 * input, and Final ends the stream; Transform does all three for one buffer. Output is appended to
 * the caller's vector, which is grown first and then cut to what was really written.
 */
#include "core/CbcCipher.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>

#include "core/Exception.h"

namespace moon::core {

namespace {

[[noreturn]] void Fail(const char* what) {
  std::string text = what;
  // Only the oldest queued error goes into the message; the rest are cleared below so that a later
  // failure does not report them.
  if (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  ERR_clear_error();
  throw CryptographicError(text);
}

const char* Name(CipherAlgorithm algorithm) { return algorithm == CipherAlgorithm::Aes ? "AES" : "DES"; }

}  // namespace

CbcCipher::CbcCipher(CipherAlgorithm algorithm, CipherDirection direction, std::span<const std::uint8_t> key,
                     std::span<const std::uint8_t> iv)
    : blockSize_(BlockSize(algorithm)), decrypting_(direction == CipherDirection::Decrypt) {
  // Throws for a wrong key length before any context exists, so nothing needs to be freed.
  const EVP_CIPHER* cipher = CryptoProviders::CbcCipher(algorithm, key.size());
  if (iv.size() != blockSize_)
    throw CryptographicError(std::string(Name(algorithm)) + " needs an IV of " + std::to_string(blockSize_) +
                             " bytes, not " + std::to_string(iv.size()));
  context_ = EVP_CIPHER_CTX_new();
  if (!context_) Fail("cannot create a cipher context");
  if (EVP_CipherInit_ex2(context_, cipher, key.data(), iv.data(), decrypting_ ? 0 : 1, nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here.
    EVP_CIPHER_CTX_free(context_);
    context_ = nullptr;
    Fail("cannot start the cipher");
  }
}

CbcCipher::~CbcCipher() { EVP_CIPHER_CTX_free(context_); }

void CbcCipher::Update(std::span<const std::uint8_t> input, std::vector<std::uint8_t>& out) {
  // EVP counts in int: large inputs go through in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  while (!input.empty()) {
    const std::size_t n = std::min(input.size(), kSlice);
    const std::size_t start = out.size();
    // One block more than the input, because bytes held back earlier can come out now: with AES,
    // two pieces of 10 bytes write 0 and then 16 bytes.
    out.resize(start + n + blockSize_);
    int written = 0;
    if (EVP_CipherUpdate(context_, out.data() + start, &written, input.data(), static_cast<int>(n)) != 1) {
      out.resize(start);
      Fail("the cipher failed");
    }
    out.resize(start + static_cast<std::size_t>(written));
    input = input.subspan(n);
  }
}

void CbcCipher::Final(std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + blockSize_);
  int written = 0;
  if (EVP_CipherFinal_ex(context_, out.data() + start, &written) != 1) {
    // Takes the spare block off again, so a failed call leaves no filler bytes in the output.
    out.resize(start);
    Fail(decrypting_ ? "cannot decrypt: the data's length or padding is not valid" : "the cipher failed");
  }
  out.resize(start + static_cast<std::size_t>(written));
}

std::vector<std::uint8_t> CbcCipher::Transform(CipherAlgorithm algorithm, CipherDirection direction,
                                               std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                               std::span<const std::uint8_t> data) {
  CbcCipher cipher(algorithm, direction, key, iv);
  std::vector<std::uint8_t> out;
  // Padding adds between one byte and a whole block, so 16 bytes under AES become 32. This reserve
  // covers that and the spare room of both calls.
  out.reserve(data.size() + BlockSize(algorithm));
  cipher.Update(data, out);
  cipher.Final(out);
  return out;
}

}  // namespace moon::core
