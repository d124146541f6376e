// BinaryReader: reads little-endian values and length-prefixed UTF-8 texts
// from a byte buffer, as the text-asset deliveries hand one to a Lua
// function. Reading past the end is an IoError; reading a closed reader an
// InvalidOperationError.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Object.h"

namespace moon::res {

class BinaryReader final : public core::Object {
  MOON_OBJECT(BinaryReader)

 public:
  explicit BinaryReader(std::shared_ptr<const std::vector<std::uint8_t>> bytes) : bytes_(std::move(bytes)) {}

  // Plain Lua numbers: exact far beyond any asset's size.
  double Position() const { return static_cast<double>(position_); }
  double Length() const;

  bool ReadBoolean();
  int ReadByte();
  // Up to `count` bytes (fewer at the end), as a Lua string carries them.
  std::string ReadBytes(int count);
  int ReadInt16();
  int ReadUInt16();
  int ReadInt32();
  double ReadUInt32();
  std::int64_t ReadInt64();
  float ReadSingle();
  double ReadDouble();
  // A 7-bit encoded byte length, then that many bytes of UTF-8.
  std::string ReadString();
  void Close() { bytes_.reset(); }

 private:
  const std::uint8_t* Take(std::size_t count);
  std::uint64_t Little(std::size_t count);

  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  std::size_t position_ = 0;
};

}  // namespace moon::res
