/*
 * Wraps an OpenSSL digest context that the constructor starts, Update feeds and Final finishes.
 * The static Hash and HashFile functions run that sequence on a local object, so the context is
 * freed even when a step throws.
 */
#include "core/Md5.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/CryptoProviders.h"
#include "core/Exception.h"

namespace moon::core {

Md5::Md5() {
  const EVP_MD* md5 = CryptoProviders::Md5();
  context_ = EVP_MD_CTX_new();
  if (!context_ || EVP_DigestInit_ex(context_, md5, nullptr) != 1) {
    // The destructor doesn't run for a constructor that throws, so the context is freed here;
    // freeing null does nothing.
    EVP_MD_CTX_free(context_);
    throw CryptographicError("cannot start an MD5 digest");
  }
}

Md5::~Md5() { EVP_MD_CTX_free(context_); }

void Md5::Update(std::span<const std::uint8_t> data) {
  // An empty span may carry a null pointer, so it is skipped; it wouldn't change the digest.
  if (!data.empty() && EVP_DigestUpdate(context_, data.data(), data.size()) != 1)
    throw CryptographicError("the MD5 digest failed");
}

Md5::Digest Md5::Final() {
  Digest digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_, digest.data(), &length) != 1 || length != digest.size())
    throw CryptographicError("the MD5 digest failed");
  return digest;
}

Md5::Digest Md5::Hash(std::span<const std::uint8_t> data) {
  Md5 md5;
  md5.Update(data);
  return md5.Final();
}

Md5::Digest Md5::Hash(std::istream& stream) {
  Md5 md5;
  char buffer[8192];
  // A short last read sets the fail state but still has bytes, hence the gcount test: 10000 bytes
  // arrive as 8192 and then 1808.
  while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
    md5.Update({reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(stream.gcount())});
    if (stream.eof()) break;
  }
  // Tested before Final, so a broken read can't pass for the digest of a shorter stream.
  if (stream.bad()) throw IoError("cannot read the stream to digest");
  return md5.Final();
}

Md5::Digest Md5::HashFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) throw IoError("cannot open '" + path + "': " + std::strerror(errno));
  Md5 md5;
  std::uint8_t block[65536];
  std::size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) md5.Update({block, got});
  const bool failed = std::ferror(file) != 0;
  // Kept for the message, since fclose may overwrite errno.
  const int readErrno = errno;
  std::fclose(file);
  if (failed) throw IoError("cannot read '" + path + "': " + std::strerror(readErrno));
  return md5.Final();
}

std::string Md5::ToHex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (std::uint8_t b : digest) {
    // High half first: 0xAF becomes "af".
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

}  // namespace moon::core
