// CRC-32: the published check value, zlib's crc32 over the same bytes, and
// the accumulator's contract.
#include "resources/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>
#include <vector>

#include "core/Exception.h"

namespace moon::res {
namespace {

// Returns a view of the text without copying it, so the text must outlive the span; the callers
// here pass string literals or views of them.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32Test, KnownVectorsAndZlibAgree) {
  EXPECT_EQ(Crc32().GetValue(), 0u);
  const std::pair<std::string_view, std::uint32_t> known[] = {
      {"123456789", 0xCBF43926u}, {"a", 0xE8B7BE43u}, {"The quick brown fox jumps over the lazy dog", 0x414FA339u}};
  for (const auto& [text, crc] : known) EXPECT_EQ(Crc32::Compute(Bytes(text)), crc) << text;

  // The fixed seed gives the same data on every run, so a mismatch can be reproduced.
  std::mt19937 random(7);
  std::vector<std::uint8_t> data(100000);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{255}, data.size()})
    EXPECT_EQ(Crc32::Compute(std::span(data).first(length)),
              ::crc32(0, data.data(), static_cast<uInt>(length)));
}

TEST(Crc32Test, SplitUpdatesResetAndVerify) {
  const auto data = Bytes("0123456789abcdefghij");
  Crc32 split;
  // The three updates cover bytes 0 to 6, byte 7 and bytes 8 to 19, which together are the 20
  // bytes of the single pass.
  split.Update(data, 0, 7);
  split.Update(data[7]);
  split.Update(data, 8, 12);
  const std::uint32_t whole = Crc32::Compute(data, 0, 20);
  EXPECT_EQ(split.GetValue(), whole);
  EXPECT_EQ(split.GetValue(), whole);  // reading does not change it
  split.Reset();
  split.Update(data, 0, 20);
  EXPECT_EQ(split.GetValue(), whole);

  EXPECT_TRUE(Crc32::Verify(whole, data, 0, 20));
  std::vector<std::uint8_t> flipped(data.begin(), data.end());
  // Steps through the 160 bits 13 at a time, which reaches different bit positions within the
  // bytes. The second XOR restores the bit, so each check sees exactly one wrong bit.
  for (std::size_t bit = 0; bit < flipped.size() * 8; bit += 13) {
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_FALSE(Crc32::Verify(whole, flipped, 0, 20)) << bit;
    flipped[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
  }
}

TEST(Crc32Test, ARangePastTheEndAppliesWhatIsThereThenThrows) {
  const auto data = Bytes("abcdef");
  Crc32 crc;
  // Offset 4 leaves two of the six bytes, so "ef" enters the checksum before the throw.
  EXPECT_THROW(crc.Update(data, 4, 5), core::ArgumentOutOfRangeError);
  EXPECT_EQ(crc.GetValue(), Crc32::Compute(data, 4, 2));
  EXPECT_THROW(crc.Update(data, -1, 2), core::ArgumentOutOfRangeError);
  // An offset beyond the end is refused even when no bytes are asked for.
  EXPECT_THROW(Crc32::Compute(data, 7, 0), core::ArgumentOutOfRangeError);
}

}  // namespace
}  // namespace moon::res
