// Zero-run packing: exact packed bytes, round trips over inputs of every
// density and length, the size bound, and invalid packed streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "SprotoSchemaBuilder.h"
#include "lua/native/sproto/SprotoPacker.h"

namespace {

using moon::lua::native::SprotoPacker;
using moon::test::sproto::Hex;

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Packs into a heap buffer of exactly `capacity` bytes (ASan checks the rest).
Bytes Pack(const Bytes& in, std::size_t* size = nullptr) {
  const std::size_t needed = SprotoPacker::Pack(in.data(), in.size(), nullptr, 0);
  Bytes out(needed);
  EXPECT_EQ(SprotoPacker::Pack(in.data(), in.size(), out.data(), out.size()), needed);
  if (size != nullptr) *size = needed;
  return out;
}

bool Unpack(const Bytes& in, Bytes* out) {
  std::vector<uint8_t> source(in);  // exact-size copy
  const std::ptrdiff_t needed = SprotoPacker::Unpack(source.data(), source.size(), nullptr, 0);
  if (needed < 0) return false;
  out->assign(static_cast<std::size_t>(needed), 0xAA);
  return SprotoPacker::Unpack(source.data(), source.size(), out->data(), out->size()) == needed;
}

Bytes Padded(Bytes b) {
  b.resize((b.size() + 7) / 8 * 8, 0);
  return b;
}

TEST(SprotoPackerTest, KnownVectors) {
  EXPECT_EQ(Pack(B(Hex({0x08, 0, 0, 0, 0x03, 0, 0x02, 0}))), B(Hex({0x51, 0x08, 0x03, 0x02})));
  EXPECT_EQ(Pack(B(Hex({1, 2, 3, 4, 5, 6, 7, 8}))), B(Hex({0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8})));
  EXPECT_EQ(Pack(B(Hex({0, 0, 0, 0, 0, 0, 0, 0}))), B(Hex({0x00})));
  EXPECT_EQ(Pack({}), Bytes{});
  // A short last group is padded with zeros: three bytes, two non-zero.
  EXPECT_EQ(Pack(B(Hex({5, 0, 9}))), B(Hex({0x05, 5, 9})));
  // A nearly dense group joins an open run; a sparse one closes it.
  EXPECT_EQ(Pack(B(Hex({1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}))),
            B(Hex({0xFF, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 0, 0, 0x80, 3})));
  // Without an open run, a nearly dense group stays a bitmap.
  EXPECT_EQ(Pack(B(Hex({1, 2, 3, 4, 5, 6, 0, 0}))), B(Hex({0x3F, 1, 2, 3, 4, 5, 6})));
}

TEST(SprotoPackerTest, RunsEndingInsideTheLastGroupArePadded) {
  // Two groups: 8 dense bytes and 7 more; the run carries one zero of padding.
  Bytes in(15, 0x11);
  Bytes expected = {0xFF, 0x01};
  expected.insert(expected.end(), 15, 0x11);
  expected.push_back(0);
  EXPECT_EQ(Pack(in), expected);
  EXPECT_LE(expected.size(), SprotoPacker::MaxPackedSize(in.size()));
}

TEST(SprotoPackerTest, RawRunsHoldAtMost256Groups) {
  Bytes in(8 * 300, 0x7F);
  Bytes out = Pack(in);
  ASSERT_EQ(out.size(), 2 + 8 * 256 + 2 + 8 * 44);
  EXPECT_EQ(out[0], 0xFF);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2 + 2048], 0xFF);
  EXPECT_EQ(out[2 + 2048 + 1], 43);
  Bytes back;
  ASSERT_TRUE(Unpack(out, &back));
  EXPECT_EQ(back, in);
}

TEST(SprotoPackerTest, RoundTripsAndStaysWithinTheBound) {
  std::mt19937 rng(20240611);
  for (int density : {0, 10, 50, 75, 90, 100}) {
    for (std::size_t size : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 2047u, 2048u, 2049u, 2057u, 4100u, 20000u}) {
      Bytes in(size);
      for (uint8_t& b : in) b = static_cast<uint8_t>(static_cast<int>(rng() % 100) < density ? 1 + rng() % 255 : 0);
      std::size_t packedSize = 0;
      Bytes packed = Pack(in, &packedSize);
      EXPECT_LE(packedSize, SprotoPacker::MaxPackedSize(size)) << density << "% of " << size;
      Bytes back;
      ASSERT_TRUE(Unpack(packed, &back)) << density << "% of " << size;
      EXPECT_EQ(back, Padded(in)) << density << "% of " << size;
    }
  }
}

TEST(SprotoPackerTest, BoundCoversDenseInputsOfAwkwardLengths) {
  // A dense group followed by one or a few bytes, or by a short dense tail
  // that joins the run with its padding, needs more than the source size
  // plus two bytes per 2048.
  for (std::size_t size = 1; size <= 4200; ++size) {
    Bytes in(size, 0x5A);
    std::size_t packedSize = 0;
    Pack(in, &packedSize);
    ASSERT_LE(packedSize, SprotoPacker::MaxPackedSize(size)) << size;
  }
  EXPECT_EQ(Pack(Bytes(9, 1)).size(), 12u);
}

TEST(SprotoPackerTest, SmallCapacityStillReportsTheFullSize) {
  Bytes in(3000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : i);
  std::size_t full = 0;
  Pack(in, &full);
  for (std::size_t capacity : {std::size_t{0}, std::size_t{1}, std::size_t{100}, full - 1}) {
    Bytes out(capacity);  // exact size: a write past it is an ASan error
    EXPECT_EQ(SprotoPacker::Pack(in.data(), in.size(), out.data(), capacity), full);
  }

  Bytes packed = Pack(in);
  const std::ptrdiff_t unpacked = SprotoPacker::Unpack(packed.data(), packed.size(), nullptr, 0);
  ASSERT_EQ(unpacked, static_cast<std::ptrdiff_t>(Padded(in).size()));
  Bytes part(1001);
  EXPECT_EQ(SprotoPacker::Unpack(packed.data(), packed.size(), part.data(), part.size()), unpacked);
  EXPECT_TRUE(std::equal(part.begin(), part.end(), in.begin())) << "the capacity holds the unpacked prefix";
}

TEST(SprotoPackerTest, InvalidStreamsFail) {
  Bytes out;
  EXPECT_FALSE(Unpack(B(Hex({0x03, 0x01})), &out)) << "two bits set, one byte left";
  EXPECT_FALSE(Unpack(B(Hex({0x00, 0xFF})), &out)) << "run without count";
  EXPECT_FALSE(Unpack(B(Hex({0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7})), &out)) << "run one byte short";
  EXPECT_FALSE(Unpack(B(Hex({0xFF, 0x01, 1, 2, 3, 4, 5, 6, 7, 8})), &out)) << "second group missing";
  ASSERT_TRUE(Unpack(B(Hex({0x81, 4, 5, 0x00})), &out));
  EXPECT_EQ(out, B(Hex({4, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(Unpack({}, &out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
