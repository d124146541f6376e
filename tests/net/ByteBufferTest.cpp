/*
 * Pins down the byte layout and the edge behaviour of ByteBuffer in C++. Writes append at a write
 * position and grow the storage with headroom, while reads advance a separate read position and
 * are limited by the capacity, not by what was written. The tests therefore check positions and
 * capacity as well as values, and tell apart misuse that throws from requests that quietly do
 * nothing. The last part describes a record type through TypeInfo and sends it through WriteValue
 * and ReadValue, which walk its registered fields.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "core/VariantCast.h"
#include "net/ByteBuffer.h"

namespace moon::net {
namespace {

// Copies storage from index 0 up to the write position, whatever has been read already. The buffer
// must have storage, so at least one write has to come first.
std::vector<std::uint8_t> Written(const ByteBuffer& buffer) {
  const auto& items = buffer.Storage()->Items();
  return {items.begin(), items.begin() + buffer.WritePosition()};
}

// A growth sets the capacity to the size needed plus a headroom that rises with it: 1 + 32 = 33,
// 34 + 32 = 66, 67 + 64 = 131, 197 + 64 = 261, 262 + 256 = 518. The rows in between fill the
// storage exactly and must not grow it.
TEST(ByteBufferTest, GrowthKeepsTheHeadroomSteps) {
  // Single-byte writes: the write that needs the n-th byte and the capacity it leaves.
  const struct {
    int write;
    int capacity;
  } steps[] = {{1, 33}, {33, 33}, {34, 66}, {66, 66}, {67, 131}, {131, 131}, {132, 196},
               {196, 196}, {197, 261}, {261, 261}, {262, 518}};
  ByteBuffer buffer;
  int written = 0;
  // The n-th byte written has the value n cut to eight bits, so byte 262 holds 6. The read loop
  // below relies on this to notice a lost or shifted byte.
  for (const auto& step : steps) {
    while (written < step.write) buffer.WriteByte(static_cast<std::uint8_t>(++written));
    EXPECT_EQ(buffer.Capacity(), step.capacity) << "after " << step.write << " bytes";
  }
  // Old bytes survive each growth.
  for (int i = 1; i <= written; ++i) EXPECT_EQ(buffer.ReadByte(), static_cast<std::uint8_t>(i));

  // The headroom is added to the whole size of a write: 4 + 32 = 36.
  ByteBuffer four;
  four.WriteInt32(1);
  EXPECT_EQ(four.Capacity(), 36);
}

// Storage first appears with a write. Until then a read has nothing to look at and throws, instead
// of giving the zero or empty result of a short read.
TEST(ByteBufferTest, FreshBufferHasNoStorageAndFailsReads) {
  ByteBuffer buffer;
  EXPECT_EQ(buffer.Available(), 0);
  EXPECT_EQ(buffer.Storage(), nullptr);
  EXPECT_THROW(buffer.ReadByte(), core::NullReferenceError);
  EXPECT_THROW(buffer.ReadString(), core::NullReferenceError);
  EXPECT_THROW(buffer.ReadBytes(), core::NullReferenceError);
}

// No type marks are stored, so the reads must repeat the order and the widths of the writes.
TEST(ByteBufferTest, ValuesAreLittleEndianAndReadBack) {
  ByteBuffer buffer;
  buffer.WriteUInt16(0x7D7B);
  buffer.WriteInt16(-2);
  buffer.WriteUInt32(0x01020304);
  buffer.WriteInt32(-1);
  buffer.WriteUInt64(0x0102030405060708ull);
  buffer.WriteInt64(std::numeric_limits<std::int64_t>::min());
  buffer.WriteFloat(1.5f);
  buffer.WriteDouble(-0.25);
  buffer.WriteSByte(-128);
  buffer.WriteBool(true);
  buffer.WriteChar(u'\u20AC');
  // The less obvious groups: the smallest 64-bit integer is seven zeros and 80, 1.5f is 0x3FC00000
  // and -0.25 is 0xBFD0000000000000, each with its low byte first.
  const std::vector<std::uint8_t> expected = {
      0x7B, 0x7D, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
      0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0xD0, 0xBF, 0x80, 0x01, 0xAC, 0x20};
  EXPECT_EQ(Written(buffer), expected);

  EXPECT_EQ(buffer.ReadUInt16(), 0x7D7B);
  EXPECT_EQ(buffer.ReadInt16(), -2);
  EXPECT_EQ(buffer.ReadUInt32(), 0x01020304u);
  EXPECT_EQ(buffer.ReadInt32(), -1);
  EXPECT_EQ(buffer.ReadUInt64(), 0x0102030405060708ull);
  EXPECT_EQ(buffer.ReadInt64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(buffer.ReadFloat(), 1.5f);
  EXPECT_EQ(buffer.ReadDouble(), -0.25);
  EXPECT_EQ(buffer.ReadSByte(), -128);
  EXPECT_TRUE(buffer.ReadBool());
  EXPECT_EQ(buffer.ReadChar(), u'\u20AC');
  EXPECT_EQ(buffer.Available(), 0);
}

TEST(ByteBufferTest, StringsAreCountedUtf16) {
  ByteBuffer buffer;
  buffer.WriteString("");
  buffer.WriteString("A\xE2\x82\xAC\xF0\x9F\x98\x80");  // "A€😀": 1 + 1 + 2 code units
  // The count is in UTF-16 code units, not in bytes or characters. The emoji lies outside the
  // 16-bit range and takes the surrogate pair D83D DE00, which makes 4 units in 8 bytes. An empty
  // text is just its zero count.
  const std::vector<std::uint8_t> expected = {0, 0, 4, 0, 0x41, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE};
  EXPECT_EQ(Written(buffer), expected);
  EXPECT_EQ(buffer.ReadString(), "");
  EXPECT_EQ(buffer.ReadString(), "A\xE2\x82\xAC\xF0\x9F\x98\x80");
}

// The count has 16 bits, so 65535 units is the most it can say. A longer text has to be refused
// before its first byte goes in, or the stream would be left with half a value; the unchanged
// write position shows that.
TEST(ByteBufferTest, StringLongerThanItsCountCanSayIsRefused) {
  ByteBuffer buffer;
  buffer.WriteString(std::string(65535, 'x'));
  EXPECT_EQ(buffer.ReadUInt16(), 65535);
  const std::int32_t before = buffer.WritePosition();
  EXPECT_THROW(buffer.WriteString(std::string(65536, 'x')), core::ArgumentError);
  EXPECT_EQ(buffer.WritePosition(), before);
}

TEST(ByteBufferTest, ReadsSeeTheCapacityNotTheContent) {
  ByteBuffer buffer;
  buffer.WriteByte(7);  // 33 bytes of storage
  // Clear moves the positions back but leaves the bytes in place, so the read below finds 07 00 00
  // 00, which is 7.
  buffer.Clear();
  // The old byte and three zeros.
  EXPECT_EQ(buffer.ReadInt32(), 7);
  // The value came from beyond the write position, yet Available gives 0 and not a negative
  // number.
  EXPECT_EQ(buffer.Available(), 0);
}

TEST(ByteBufferTest, ShortReadsLeaveThePositionAndOverlongPrefixesAreRefused) {
  ByteBuffer buffer;
  buffer.WriteByte(1);
  buffer.Clear();
  // One byte of storage is left after this. A four- or eight-byte value cannot be taken from it,
  // so those reads give zero and do not move.
  for (int i = 0; i < 32; ++i) buffer.ReadByte();  // read position 32 of 33
  EXPECT_EQ(buffer.ReadInt32(), 0);
  EXPECT_EQ(buffer.ReadDouble(), 0.0);
  EXPECT_EQ(buffer.ReadPosition(), 32);
  EXPECT_EQ(buffer.ReadString(), "");
  EXPECT_EQ(buffer.ReadPosition(), 32);  // not even a count fits

  // A string count beyond the capacity: the empty text, the count consumed.
  ByteBuffer text;
  // 100 units need 200 bytes, far more than the 34 of this storage (2 + 32).
  text.WriteUInt16(100);
  EXPECT_EQ(text.ReadString(), "");
  EXPECT_EQ(text.ReadPosition(), 2);

  // A byte-array prefix beyond the unread bytes is refused before anything
  // is allocated for it, and only the prefix is consumed.
  ByteBuffer bytes;
  // The prefix asks for almost 2 GiB while one byte is unread. The answer is an empty array, not
  // null, and the 9 behind the prefix can still be read.
  bytes.WriteInt32(0x7FFFFFF0);
  bytes.WriteByte(9);
  EXPECT_EQ(bytes.ReadBytes()->Length(), 0u);
  EXPECT_EQ(bytes.ReadPosition(), 4);
  EXPECT_EQ(bytes.ReadByte(), 9);

  ByteBuffer negative;
  // A negative count is an error, unlike a count that is merely too large.
  negative.WriteInt32(-1);
  EXPECT_THROW(negative.ReadBytes(), core::ArgumentError);

  ByteBuffer fits;
  // The vector form writes a count first, which is what ReadBytes expects. The trailing zero shows
  // that the count, not a terminator, ends the array.
  fits.WriteBytes(std::vector<std::uint8_t>{5, 6, 0});
  const auto read = fits.ReadBytes();
  EXPECT_EQ(read->Items(), (std::vector<std::uint8_t>{5, 6, 0}));
  EXPECT_EQ(fits.Available(), 0);
}

TEST(ByteBufferTest, PositionOperationsCheckTheirRanges) {
  ByteBuffer empty;
  empty.Compact();  // no storage: only the positions
  EXPECT_EQ(empty.ReadPosition(), 0);

  ByteBuffer buffer;
  for (int i = 0; i < 5; ++i) buffer.WriteByte(static_cast<std::uint8_t>(i));
  // Skip also compacts: the three unread bytes 2, 3, 4 move to the front, so the read position is
  // 0 again and not 2.
  buffer.Skip(2);
  EXPECT_EQ(buffer.ReadPosition(), 0);
  EXPECT_EQ(buffer.Available(), 3);
  EXPECT_EQ(buffer.ReadByte(), 2);
  EXPECT_THROW(buffer.Skip(10), core::ArgumentError);  // past the written bytes
  // The read position is 1 here, so adding the largest 32-bit value would overflow. The range
  // check has to refuse it rather than compare a wrapped sum.
  EXPECT_THROW(buffer.Skip(std::numeric_limits<std::int32_t>::max()), core::ArgumentError);
  EXPECT_THROW(buffer.XorTail(0xFF, buffer.WritePosition() + 1), core::ArgumentOutOfRangeError);
  // The size alone fits in 32 bits, but with even the smallest headroom of 32 it no longer does.
  EXPECT_THROW(buffer.EnsureCapacity(std::numeric_limits<std::int32_t>::max() - 10), core::ArgumentError);

  const std::uint8_t raw[] = {1, 2, 3};
  const core::ByteArray array(std::vector<std::uint8_t>(raw, raw + 3));
  ByteBuffer range;
  // A range outside the array, or no array at all, is ignored and does not even create storage. A
  // negative count throws, and so does a null array in the counted form WriteBytes below.
  range.WriteRange(&array, 1, 5);   // beyond the array: nothing
  range.WriteRange(&array, -1, 1);  // negative offset: nothing
  range.WriteRange(nullptr, 0, 1);
  EXPECT_EQ(range.Storage(), nullptr);
  EXPECT_THROW(range.WriteRange(&array, 2, -1), core::ArgumentOutOfRangeError);
  range.WriteRange(&array, 1, 2);
  EXPECT_EQ(Written(range), (std::vector<std::uint8_t>{2, 3}));
  EXPECT_THROW(range.WriteBytes(static_cast<const core::ByteArray*>(nullptr)), core::NullReferenceError);
}

// The copy is all or nothing: asking for 5 of 4 bytes changes neither buffer. 0xAABBCCDD is stored
// as DD CC BB AA, so three bytes leave AA unread in the source.
TEST(ByteBufferTest, CopyFromMovesUnreadBytesOrNothing) {
  ByteBuffer source;
  source.WriteUInt32(0xAABBCCDD);
  ByteBuffer target;
  target.CopyFrom(&source, 5);  // more than the source has
  EXPECT_EQ(target.Storage(), nullptr);
  EXPECT_EQ(source.Available(), 4);
  target.CopyFrom(&source, 3);
  EXPECT_EQ(Written(target), (std::vector<std::uint8_t>{0xDD, 0xCC, 0xBB}));
  EXPECT_EQ(source.Available(), 1);
  EXPECT_THROW(target.CopyFrom(nullptr, 1), core::NullReferenceError);
}

// XorTail counts back from the write position: 0F ^ FF turns the second byte into F0. XorAll runs
// over the whole storage, so the unused bytes behind the content change from 0 to 1 as well.
TEST(ByteBufferTest, XorCoversTheCapacityOrTheTail) {
  ByteBuffer buffer;
  buffer.WriteUInt16(0x0F0F);
  buffer.XorTail(0xFF, 1);
  EXPECT_EQ(Written(buffer), (std::vector<std::uint8_t>{0x0F, 0xF0}));
  buffer.XorAll(0x01);
  EXPECT_EQ(Written(buffer), (std::vector<std::uint8_t>{0x0E, 0xF1}));
  EXPECT_EQ(buffer.Storage()->Items().back(), 0x01);  // beyond the write position too
}

}  // namespace
}  // namespace moon::net

namespace moon::net {
namespace {

// A record as WriteValue and ReadValue see it: public fields in declaration
// order, a static one among them, an array field, a constant.
struct Reading final : core::Object {
  MOON_OBJECT(Reading)
  std::int16_t id = 0;
  std::string name;
  std::shared_ptr<core::Array<std::int32_t>> samples;
  static inline bool flag = false;
};
MOON_DEFINE_TYPE(Reading, "Tests", core::Object)

void DeclareReadingFields() {
  // The type description is shared by the whole process. The static initializer runs once, so a
  // second call does not add the fields again.
  static const bool declared = [] {
    core::TypeInfo& type = core::MutableTypeOf<Reading>();
    // Unpacks the pointer held by the variant, so getters and setters work on the caller's object
    // and not on a copy. Reading in place depends on it.
    auto self = [](const core::Variant& target) { return core::FromVariant<std::shared_ptr<Reading>>(target); };
    // The bytes follow the order of these AddField calls: id, flag, name, samples. Moving a call
    // changes the expected bytes of the test below.
    type.AddField({.name = "id", .type = &core::TypeOf<std::int16_t>(),
                   .get = [=](const core::Variant& t) { return core::Variant(self(t)->id); },
                   .set = [=](const core::Variant& t, const core::Variant& v) { self(t)->id = v.Get<std::int16_t>(); }});
    // A static field belongs to no object, so both functions ignore the target.
    type.AddField({.name = "flag", .type = &core::TypeOf<bool>(), .isStatic = true,
                   .get = [](const core::Variant&) { return core::Variant(Reading::flag); },
                   .set = [](const core::Variant&, const core::Variant& v) { Reading::flag = v.Get<bool>(); }});
    type.AddField({.name = "name", .type = &core::TypeOf<std::string>(),
                   .get = [=](const core::Variant& t) { return core::Variant(self(t)->name); },
                   .set = [=](const core::Variant& t, const core::Variant& v) { self(t)->name = v.Get<std::string>(); }});
    type.AddField({.name = "samples", .type = &core::TypeOf<std::int32_t>().MakeArrayType(),
                   .get = [=](const core::Variant& t) { return core::Variant(self(t)->samples); },
                   .set = [=](const core::Variant& t, const core::Variant& v) {
                     self(t)->samples = core::FromVariant<std::shared_ptr<core::Array<std::int32_t>>>(v);
                   }});
    type.AddField({.name = "kVersion", .type = &core::TypeOf<std::int32_t>(),
                   .get = [](const core::Variant&) { return core::Variant(std::int32_t{7}); },
                   .isConstant = true});
    return true;
  }();
  (void)declared;
}

TEST(ByteBufferValueTest, RecordsWriteTheirFieldsInOrderAndReadBackInPlace) {
  DeclareReadingFields();
  auto written = std::make_shared<Reading>();
  written->id = -2;
  written->name = "ab";
  written->samples = std::make_shared<core::Array<std::int32_t>>(std::vector<std::int32_t>{1, 2});
  Reading::flag = true;
  ByteBuffer buffer;
  buffer.WriteValue(core::Variant(written));
  // id, flag, name, the two samples without a count; not the constant.
  const std::vector<std::uint8_t> expected = {0xFE, 0xFF, 0x01, 0x02, 0x00, 0x61, 0x00, 0x62, 0x00,
                                              1, 0, 0, 0, 2, 0, 0, 0};
  EXPECT_EQ(Written(buffer), expected);

  auto read = std::make_shared<Reading>();
  // The bytes carry no element count, so the target must already hold an array of the right
  // length: two elements here.
  read->samples = std::make_shared<core::Array<std::int32_t>>(std::size_t{2});
  // Reset, so that the true checked below can come only from the buffer.
  Reading::flag = false;
  buffer.ReadValue(core::Variant(read));
  EXPECT_EQ(read->id, -2);
  EXPECT_TRUE(Reading::flag);
  EXPECT_EQ(read->name, "ab");
  EXPECT_EQ(read->samples->Items(), (std::vector<std::int32_t>{1, 2}));

  EXPECT_THROW(buffer.WriteValue(core::Variant()), core::NullReferenceError);
  EXPECT_THROW(buffer.ReadValue(core::Variant()), core::NullReferenceError);
  // All the bytes are consumed by now, so just the kind of the result is checked, not its value.
  EXPECT_EQ(buffer.ReadValue(core::Variant(1.0)).Kind(), core::VariantKind::Double);  // a scalar template selects the read
}

}  // namespace
}  // namespace moon::net
