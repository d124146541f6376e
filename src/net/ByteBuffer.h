// ByteBuffer: the growable byte array message bodies travel in, with
// separate read and write positions, little-endian values and strings as a
// 16-bit count of UTF-16 code units followed by the UTF-16LE units.
//
// Reads are bounded by the capacity, not by the write position: a read that
// fits inside the storage takes whatever lies there; one that does not fit
// returns a neutral value and leaves the read position alone. Only a buffer
// that never had storage fails a read (NullReferenceError). Positions and
// growth are checked: a size past the int32 range is an ArgumentError.
// One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/Array.h"
#include "core/Object.h"
#include "core/Variant.h"

namespace moon::net {

class ByteBuffer final : public core::Object {
  MOON_OBJECT(ByteBuffer)

  ByteBuffer() = default;

  // The process-wide buffer scripts may read and replace; the system's own
  // code never touches it.
  static std::shared_ptr<ByteBuffer> Shared();
  static void SetShared(std::shared_ptr<ByteBuffer> buffer);

  std::int32_t ReadPosition() const { return readPosition_; }
  std::int32_t WritePosition() const { return writePosition_; }
  std::int32_t Available() const { return writePosition_ > readPosition_ ? writePosition_ - readPosition_ : 0; }
  std::int32_t Capacity() const { return storage_ ? static_cast<std::int32_t>(storage_->Length()) : 0; }
  // The storage itself (absent before the first write); its length is the
  // capacity, not the content length.
  const std::shared_ptr<core::ByteArray>& Storage() const { return storage_; }
  // The unread bytes, without copying; empty without storage.
  std::span<const std::uint8_t> Unread() const;

  // Grows the storage to at least `needed` bytes: needed + 32 below 64,
  // + 64 up to 255, + 256 from 256 on; old bytes first, the rest zero.
  void EnsureCapacity(std::int32_t needed);
  // Moves the unread bytes to the front. ArgumentError when the read
  // position lies outside 0 to the write position.
  void Compact();
  // Adds `count` to the read position, then Compact.
  void Skip(std::int32_t count);
  // Both positions 0; storage and its bytes kept.
  void Clear() { readPosition_ = writePosition_ = 0; }
  // Moves `count` unread bytes of `source` here; nothing when count is 0 or
  // less or the source has fewer unread bytes.
  void CopyFrom(ByteBuffer* source, std::int32_t count);
  // XORs the whole capacity, or the `count` bytes that end at the write
  // position (ArgumentOutOfRangeError when count exceeds it).
  void XorAll(std::uint8_t mask);
  void XorTail(std::uint8_t mask, std::int32_t count);

  void WriteByte(std::uint8_t value) { WriteLittle(value); }
  void WriteSByte(std::int8_t value) { WriteLittle(static_cast<std::uint8_t>(value)); }
  void WriteBool(bool value) { WriteLittle(static_cast<std::uint8_t>(value ? 1 : 0)); }
  void WriteChar(char16_t value) { WriteLittle(static_cast<std::uint16_t>(value)); }
  void WriteUInt16(std::uint16_t value) { WriteLittle(value); }
  void WriteInt16(std::int16_t value) { WriteLittle(static_cast<std::uint16_t>(value)); }
  void WriteUInt32(std::uint32_t value) { WriteLittle(value); }
  void WriteInt32(std::int32_t value) { WriteLittle(static_cast<std::uint32_t>(value)); }
  void WriteFloat(float value);
  void WriteUInt64(std::uint64_t value) { WriteLittle(value); }
  void WriteInt64(std::int64_t value) { WriteLittle(static_cast<std::uint64_t>(value)); }
  void WriteDouble(double value);

  std::uint8_t ReadByte() { return ReadLittle<std::uint8_t>(); }
  std::int8_t ReadSByte() { return static_cast<std::int8_t>(ReadLittle<std::uint8_t>()); }
  bool ReadBool() { return ReadLittle<std::uint8_t>() != 0; }
  char16_t ReadChar() { return static_cast<char16_t>(ReadLittle<std::uint16_t>()); }
  std::uint16_t ReadUInt16() { return ReadLittle<std::uint16_t>(); }
  std::int16_t ReadInt16() { return static_cast<std::int16_t>(ReadLittle<std::uint16_t>()); }
  std::uint32_t ReadUInt32() { return ReadLittle<std::uint32_t>(); }
  std::int32_t ReadInt32() { return static_cast<std::int32_t>(ReadLittle<std::uint32_t>()); }
  float ReadFloat();
  std::uint64_t ReadUInt64() { return ReadLittle<std::uint64_t>(); }
  std::int64_t ReadInt64() { return static_cast<std::int64_t>(ReadLittle<std::uint64_t>()); }
  double ReadDouble();

  // UTF-8 text as a count of UTF-16 code units and the units. More than
  // 65535 units is an ArgumentError (the count could not say it), with
  // nothing written.
  void WriteString(std::string_view text);
  // The empty text when fewer than 2 bytes fit, or when the units do not
  // fit (the count is then consumed).
  std::string ReadString();
  // An int32 length, then the bytes. A null array is a NullReferenceError.
  void WriteBytes(const core::ByteArray* bytes);
  void WriteBytes(std::span<const std::uint8_t> bytes);
  // The length prefix, then that many bytes. A prefix larger than the
  // unread bytes (or than kMaxReadBytes) gives an empty array and
  // does not advance past the prefix: the length comes from outside and is
  // refused before anything is allocated. A negative prefix is an
  // ArgumentError (overflow).
  std::shared_ptr<core::ByteArray> ReadBytes();
  static constexpr std::int32_t kMaxReadBytes = 1 << 24;
  // Raw bytes; nothing when the array is null, the offset negative, the
  // count 0, or offset + count beyond the array. A negative count inside the
  // array is an ArgumentOutOfRangeError.
  void WriteRange(const core::ByteArray* bytes, std::int32_t offset, std::int32_t count);
  void WriteRange(const std::uint8_t* bytes, std::int32_t count);

  // The script-facing writers: the low 8, 16 or 32 bits, or 8 bytes.
  void WriteNumber8(std::int32_t value) { WriteByte(static_cast<std::uint8_t>(value)); }
  void WriteNumber16(std::int32_t value) { WriteUInt16(static_cast<std::uint16_t>(value)); }
  void WriteNumber32(std::int32_t value) { WriteInt32(value); }
  void WriteNumber64(std::uint64_t value) { WriteUInt64(value); }

  // A value by its kind: scalars by their typed writer (text as a string);
  // a record (an object) writes its public fields in declaration order,
  // arrays element by element without a count. Null is a
  // NullReferenceError; kinds without a form write nothing.
  void WriteValue(const core::Variant& value);
  // The mirror: a scalar template selects the read and the value read is
  // the result; a record is filled in place field by field. A null template
  // is a NullReferenceError.
  core::Variant ReadValue(const core::Variant& valueTemplate);
  // Shorthands the frame code uses.
  std::uint8_t ReadValueByte() { return ReadByte(); }
  std::uint16_t ReadValueUInt16() { return ReadUInt16(); }

 private:
  std::uint8_t* Reserve(std::int32_t width);
  // The bytes at the read position when `width` of them fit, else null.
  const std::uint8_t* Take(std::int32_t width);
  void CheckReadable() const;
  void WriteRecord(const core::Object& record, int depth);
  void WriteValueAt(const core::Variant& value, int depth);

  template <class U>
  void WriteLittle(U value) {
    std::uint8_t* out = Reserve(static_cast<std::int32_t>(sizeof(U)));
    for (std::size_t i = 0; i < sizeof(U); ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  template <class U>
  U ReadLittle() {
    const std::uint8_t* in = Take(static_cast<std::int32_t>(sizeof(U)));
    if (!in) return 0;
    U value = 0;
    for (std::size_t i = 0; i < sizeof(U); ++i) value = static_cast<U>(value | static_cast<U>(U(in[i]) << (8 * i)));
    return value;
  }

  std::shared_ptr<core::ByteArray> storage_;
  std::int32_t readPosition_ = 0;
  std::int32_t writePosition_ = 0;
};

}  // namespace moon::net
