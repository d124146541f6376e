// Md5: the MD5 digest, fed in pieces or over a whole stream.
#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <span>
#include <string>

struct evp_md_ctx_st;

namespace moon::core {

class Md5 {
 public:
  using Digest = std::array<std::uint8_t, 16>;

  Md5();
  ~Md5();
  Md5(const Md5&) = delete;
  Md5& operator=(const Md5&) = delete;

  void Update(std::span<const std::uint8_t> data);
  // The digest of everything fed; the object is spent afterwards.
  Digest Final();

  static Digest Hash(std::span<const std::uint8_t> data);
  // Reads the stream to its end; a read error is an IoError.
  static Digest Hash(std::istream& stream);
  // The file's bytes, read in blocks (never whole into memory); IoError when
  // it cannot be opened or read.
  static Digest HashFile(const std::string& path);
  // 32 lowercase hexadecimal digits.
  static std::string ToHex(const Digest& digest);

 private:
  evp_md_ctx_st* context_ = nullptr;
};

}  // namespace moon::core
