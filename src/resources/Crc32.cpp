/*
 * Runs bytes through a 256-entry table to update a running CRC register, which is kept inverted
 * and flipped back only when read. The one-shot helpers use a fresh accumulator per call, so they
 * share nothing but the constant table.
 */
#include "resources/Crc32.h"

#include <algorithm>
#include <array>
#include <string>

#include "core/Exception.h"

namespace moon::res {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // Eight shift steps work out what one byte does to the register, lowest bit first, so Update
    // needs just one lookup per byte.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

void Crc32::Update(std::uint8_t b) { value_ = kTable[(value_ ^ b) & 0xFF] ^ (value_ >> 8); }

void Crc32::Update(std::span<const std::uint8_t> data) {
  std::uint32_t v = value_;
  for (std::uint8_t b : data) v = kTable[(v ^ b) & 0xFF] ^ (v >> 8);
  value_ = v;
}

// With 10 bytes, offset 8 and count 5, bytes 8 and 9 go into the CRC and then it throws, so the
// accumulator has changed.
void Crc32::Update(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
  if (offset < 0 || count < 0) throw core::ArgumentOutOfRangeError("the offset and count must not be negative");
  const std::size_t begin = static_cast<std::size_t>(offset);
  const std::size_t end = begin + static_cast<std::size_t>(count);
  // The guard keeps subspan within its bounds; an offset equal to the size with count 0 adds
  // nothing and does not throw.
  if (begin < data.size()) Update(data.subspan(begin, std::min(end, data.size()) - begin));
  if (end > data.size())
    throw core::ArgumentOutOfRangeError("the range [" + std::to_string(begin) + ", " + std::to_string(end) +
                                        ") runs past the end of " + std::to_string(data.size()) + " bytes");
}

std::uint32_t Crc32::Compute(std::span<const std::uint8_t> data, std::int32_t offset, std::int32_t count) {
  Crc32 crc;
  crc.Update(data, offset, count);
  return crc.GetValue();
}

std::uint32_t Crc32::Compute(std::span<const std::uint8_t> data) {
  Crc32 crc;
  crc.Update(data);
  return crc.GetValue();
}

bool Crc32::Verify(std::uint32_t expected, std::span<const std::uint8_t> data, std::int32_t offset,
                   std::int32_t count) {
  return expected == Compute(data, offset, count);
}

}  // namespace moon::res
