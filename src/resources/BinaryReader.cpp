/*
 * Reads values in sequence from a shared buffer, with one position that only moves forward. Every
 * read ends in Take, which checks the bounds and advances; Little builds integers on top of it,
 * and the typed readers convert its result. Close drops the buffer, after which reads and Length
 * throw.
 */
#include "resources/BinaryReader.h"

#include <algorithm>
#include <bit>

#include "core/Exception.h"
#include "core/TypeInfo.h"

namespace moon::res {

MOON_DEFINE_TYPE(BinaryReader, "System.IO", core::Object, Sealed)

double BinaryReader::Length() const {
  if (!bytes_) throw core::InvalidOperationError("Cannot access a closed reader.");
  return static_cast<double>(bytes_->size());
}

const std::uint8_t* BinaryReader::Take(std::size_t count) {
  if (!bytes_) throw core::InvalidOperationError("Cannot read from a closed reader.");
  // position_ never passes the size, so the subtraction cannot wrap, while position_ + count
  // could. A refused read leaves the position where it was.
  if (count > bytes_->size() - position_) throw core::IoError("Unable to read beyond the end of the stream.");
  const std::uint8_t* at = bytes_->data() + position_;
  position_ += count;
  return at;
}

std::uint64_t BinaryReader::Little(std::size_t count) {
  const std::uint8_t* at = Take(count);
  std::uint64_t value = 0;
  // The first byte is the lowest: 34 12 gives 0x1234.
  for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(at[i]) << (8 * i);
  return value;
}

bool BinaryReader::ReadBoolean() { return Little(1) != 0; }
int BinaryReader::ReadByte() { return static_cast<int>(Little(1)); }
// The cast carries the sign: FF FF is -1 here and 65535 in ReadUInt16.
int BinaryReader::ReadInt16() { return static_cast<std::int16_t>(Little(2)); }
int BinaryReader::ReadUInt16() { return static_cast<int>(Little(2)); }
int BinaryReader::ReadInt32() { return static_cast<std::int32_t>(Little(4)); }
double BinaryReader::ReadUInt32() { return static_cast<double>(Little(4)); }
std::int64_t BinaryReader::ReadInt64() { return static_cast<std::int64_t>(Little(8)); }
float BinaryReader::ReadSingle() { return std::bit_cast<float>(static_cast<std::uint32_t>(Little(4))); }
double BinaryReader::ReadDouble() { return std::bit_cast<double>(Little(8)); }

std::string BinaryReader::ReadBytes(int count) {
  if (count < 0) throw core::ArgumentOutOfRangeError("count is negative");
  if (!bytes_) throw core::InvalidOperationError("Cannot read from a closed reader.");
  // Shortened to what is left, so Take does not throw at the end.
  const std::size_t n = std::min(static_cast<std::size_t>(count), bytes_->size() - position_);
  const std::uint8_t* at = Take(n);
  return std::string(reinterpret_cast<const char*>(at), n);
}

std::string BinaryReader::ReadString() {
  std::uint32_t length = 0;
  for (int shift = 0;; shift += 7) {
    // Shifts run 0, 7, 14, 21, 28, so a sixth length byte is refused.
    if (shift > 28) throw core::FormatError("Too many bytes in what should have been a 7-bit encoded length.");
    const std::uint8_t b = static_cast<std::uint8_t>(Little(1));
    // Seven bits a byte, lowest first: AC 02 gives 44 + (2 << 7) = 300.
    length |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  const std::uint8_t* at = Take(length);
  return std::string(reinterpret_cast<const char*>(at), length);
}

}  // namespace moon::res
