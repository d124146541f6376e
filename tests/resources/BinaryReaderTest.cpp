/*
 * Walks one reader through a fixed byte sequence, so each read starts where the one before it
 * stopped and the order of the checks must match the order of the bytes.
 */
#include "resources/BinaryReader.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/Exception.h"

namespace moon::res {
namespace {

TEST(BinaryReaderTest, ReadsLittleEndianValuesTextsAndStopsAtTheEnd) {
  BinaryReader r(std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{
      0xFE, 0xFF,                                      // int16 -2
      0xFE, 0xFF,                                      // uint16 65534
      0xFF, 0xFF, 0xFF, 0xFF,                          // int32 -1
      0xFF, 0xFF, 0xFF, 0xFF,                          // uint32 4294967295
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,  // int64 max
      0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                    // double 1
      2,                                               // true
      2, 'o', 'k',                                     // a text of two bytes
      0x80, 0x01,                                      // a length of 128, more than is left
  }));
  EXPECT_EQ(r.ReadInt16(), -2);
  EXPECT_EQ(r.ReadUInt16(), 65534);
  EXPECT_EQ(r.ReadInt32(), -1);
  EXPECT_EQ(r.ReadUInt32(), 4294967295.0);
  EXPECT_EQ(r.ReadInt64(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(r.ReadDouble(), 1.0);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_EQ(r.ReadString(), "ok");
  // The reads so far took 2 + 2 + 4 + 4 + 8 + 8 + 1 + 3 = 32 bytes, the text counting its length
  // byte.
  EXPECT_EQ(r.Position(), 32);
  // The length 0x80 0x01 is 0 + (1 << 7) = 128; it stays consumed after the throw.
  EXPECT_THROW(r.ReadString(), core::IoError);
  EXPECT_EQ(r.ReadBytes(10), "") << "the length was read; nothing is left";
  EXPECT_THROW(r.ReadByte(), core::IoError);
  r.Close();
  EXPECT_THROW(r.ReadBytes(1), core::InvalidOperationError);
}

}  // namespace
}  // namespace moon::res
