// Little-endian writing and bounds-checked reading of the engine's own file
// images (asset bundles, prefabs). Every read states what it reads, so a
// short or damaged file says where it went wrong; nothing is read outside
// the given buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exception.h"

namespace moon::engine::detail {

inline void PutU8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
inline void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

class ByteReader {
 public:
  // `kind` and `source` open every error message: "prefab 'a.prefab': ...".
  ByteReader(std::span<const std::uint8_t> image, std::string_view kind, std::string_view source)
      : image_(image), kind_(kind), source_(source) {}

  std::size_t Remaining() const { return image_.size() - pos_; }
  std::size_t Position() const { return pos_; }

  std::span<const std::uint8_t> Take(std::size_t count, std::string_view what) {
    if (count > Remaining()) {
      Fail("truncated " + std::string(what) + " at offset " + std::to_string(pos_) + " (needs " +
           std::to_string(count) + " bytes, " + std::to_string(Remaining()) + " left)");
    }
    auto bytes = image_.subspan(pos_, count);
    pos_ += count;
    return bytes;
  }
  std::uint8_t U8(std::string_view what) { return Take(1, what)[0]; }
  std::uint16_t U16(std::string_view what) {
    auto b = Take(2, what);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t U32(std::string_view what) {
    auto b = Take(4, what);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  float F32(std::string_view what) { return std::bit_cast<float>(U32(what)); }

  [[noreturn]] void Fail(const std::string& problem) const {
    throw core::FormatError(std::string(kind_) + " '" + std::string(source_) + "': " + problem);
  }

 private:
  std::span<const std::uint8_t> image_;
  std::string_view kind_;
  std::string_view source_;
  std::size_t pos_ = 0;
};

}  // namespace moon::engine::detail
