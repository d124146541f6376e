// The binary writer and reader of the JSON binary form: little-endian
// numbers and strings as their UTF-8 byte count (a 7-bit variable-length
// integer) followed by the bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::res {

class JsonBinaryWriter {
 public:
  void WriteByte(std::uint8_t value) { bytes_.push_back(value); }
  void WriteInt32(std::int32_t value);
  void WriteDouble(double value);
  void WriteString(std::string_view text);

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads from bytes the caller keeps alive. Reading past their end is an
// EndOfDataError; a string length that is not a valid 7-bit integer of at
// most 31 bits is a JsonFormatError. Invalid UTF-8 becomes U+FFFD.
class JsonBinaryReader {
 public:
  explicit JsonBinaryReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t ReadByte();
  std::int32_t ReadInt32();
  double ReadDouble();
  std::string ReadString();

  std::size_t position() const { return position_; }

 private:
  std::span<const std::uint8_t> Take(std::size_t size);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace moon::res
