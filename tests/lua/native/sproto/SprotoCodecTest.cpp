// The sproto message codec seen through plain C++ callbacks: exact wire
// bytes for each kind of field, buffer limits, and malformed messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SprotoSchemaBuilder.h"
#include "lua/native/sproto/SprotoCodec.h"
#include "lua/native/sproto/SprotoSchema.h"

namespace {

using moon::lua::native::kSprotoInteger;
using moon::lua::native::kSprotoString;
using moon::lua::native::kSprotoStruct;
using moon::lua::native::SprotoCallbackArgs;
using moon::lua::native::SprotoCodec;
using moon::lua::native::SprotoSchema;
using moon::lua::native::SprotoType;
namespace sp = moon::test::sproto;
using sp::Hex;
using sp::U16;
using sp::U32;
using sp::U64;

// Tests the codec by feeding it field values from small C++ callbacks and by logging what it hands
// back. For encoding, a map from tag to Source travels as user data, and CallSource picks the
// entry for the requested tag. For decoding, Record appends each call to a Log that is compared
// with the expected list. Schemas are built in memory by Load and must outlive the types taken
// from them. Buffers are sized exactly, so the limits of both directions are tested as well as the
// bytes.
struct SchemaDeleter {
  void operator()(SprotoSchema* s) const { SprotoSchema::Release(s); }
};
using SchemaPtr = std::unique_ptr<SprotoSchema, SchemaDeleter>;

// The returned pointer owns the schema and releases it through SchemaDeleter. TypeAt indices
// follow the order of the definitions passed in.
SchemaPtr Load(const std::vector<sp::TypeDef>& types) {
  const std::string bytes = sp::BuildSchema(types);
  SchemaPtr s(SprotoSchema::Create(bytes.data(), bytes.size()));
  EXPECT_NE(s, nullptr);
  return s;
}

// ---- Encoding from per-tag sources ---------------------------------------

// Supplies the value of one field (or of one array element, by index).
using Source = std::function<int(const SprotoCallbackArgs&)>;
using Sources = std::map<int, Source>;

// Returning 0 for a tag without a source tells the encoder that the field is absent, so a test
// lists only the fields it wants written.
int CallSource(const SprotoCallbackArgs& a) {
  auto* sources = static_cast<Sources*>(a.userData);
  auto it = sources->find(a.tag);
  return it == sources->end() ? 0 : it->second(a);
}

// The result is the number of bytes stored, which is how the encoder learns the integer's width.
Source Int32(int32_t v) {
  return [v](const SprotoCallbackArgs& a) {
    std::memcpy(a.value, &v, 4);
    return 4;
  };
}

Source Int64(int64_t v) {
  return [v](const SprotoCallbackArgs& a) {
    std::memcpy(a.value, &v, 8);
    return 8;
  };
}

// Returns the length plus one, so that an empty string (1) differs from an absent one (0): "hi"
// stores 2 bytes and returns 3. A string that does not fit is refused before anything is copied.
Source Str(std::string s) {
  return [s](const SprotoCallbackArgs& a) {
    if (s.size() > a.length) return -1;
    std::memcpy(a.value, s.data(), s.size());
    return static_cast<int>(s.size() + 1);
  };
}

// Integer array elements, each returned with its own width (4 or 8).
Source IntArray(std::vector<std::pair<int64_t, int>> items) {
  // Element indices start at 1. An index past the last item returns 0, which ends the array.
  return [items](const SprotoCallbackArgs& a) {
    if (a.index > static_cast<int>(items.size())) return 0;
    auto [v, width] = items[static_cast<std::size_t>(a.index - 1)];
    if (width == 4) {
      // Narrowed first so that the four bytes copied are the value itself whatever the machine's
      // byte order.
      const int32_t v32 = static_cast<int32_t>(v);
      std::memcpy(a.value, &v32, 4);
    } else {
      std::memcpy(a.value, &v, 8);
    }
    return width;
  };
}

// Encodes into a heap buffer of exactly `capacity` bytes, so ASan sees any
// write past it.
int EncodeInto(const SprotoType& type, Sources& sources, int capacity, std::string* out) {
  // The result is the encoded size, or negative on failure, in which case `out` is left untouched.
  std::vector<uint8_t> buffer(static_cast<std::size_t>(capacity));
  const int r = SprotoCodec::Encode(type, buffer.data(), capacity, CallSource, &sources);
  if (r >= 0 && out != nullptr) out->assign(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(r));
  return r;
}

std::string Encode(const SprotoType& type, Sources sources) {
  std::string out;
  EXPECT_GE(EncodeInto(type, sources, 4096, &out), 0);
  return out;
}

TEST(SprotoCodecTest, SmallIntegerIsInline) {
  SchemaPtr s = Load({{"T", {{"a", 0, "integer"}}}});
  // The first word counts the header words. A small value v is stored inline as (v + 1) * 2, so 5
  // becomes 12, written 0C 00, and 0 becomes 2.
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, Int32(5)}}), Hex({0x01, 0x00, 0x0C, 0x00}));
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, Int32(0)}}), Hex({0x01, 0x00, 0x02, 0x00}));
  // The largest inline value: (32766 + 1) * 2 is 65534, or FE FF. One more would give 65536, which
  // does not fit in 16 bits.
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, Int32(32766)}}), Hex({0x01, 0x00, 0xFE, 0xFF}));
  EXPECT_EQ(Encode(s->TypeAt(0), {}), Hex({0x00, 0x00}));
}

TEST(SprotoCodecTest, IntegersOutsideTheInlineRangeGetDataParts) {
  SchemaPtr s = Load({{"T", {{"a", 0, "integer"}}}});
  // A header word of 0 says that the value is in a data part, which is why an inline 0 has to be
  // stored as 2.
  const std::string head = U16(1) + U16(0);
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, Int32(32767)}}), head + U32(4) + U32(32767));
  // Negative numbers have no inline form, so even -1 takes a four-byte part in two's complement.
  // The next value does not fit in 32 bits and takes eight.
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, Int32(-1)}}), head + U32(4) + U32(0xFFFFFFFF));
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, Int64(int64_t{5000000000})}}), head + U32(8) + U64(5000000000));
}

TEST(SprotoCodecTest, SkipsCoverMissingTags) {
  // Odd header words are skips: a word w passes over (w + 1) / 2 tags. After tag 0 the next tag is
  // 1, so 3 skips tags 1 and 2; when only tag 4 is present, 7 skips tags 0 to 3. Skip words are
  // included in the header count.
  SchemaPtr s = Load({{"T", {{"a", 0, "integer"}, {"b", 3, "integer"}, {"c", 4, "integer"}}}});
  // tag 0 = 1, skip value 3 (two tags), tag 3 = 2
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, Int32(1)}, {3, Int32(2)}}), U16(3) + U16(4) + U16(3) + U16(6));
  // An absent tag 0 becomes a skip too; the data part follows the header directly.
  EXPECT_EQ(Encode(s->TypeAt(0), {{4, Int32(70000)}}), U16(2) + U16(7) + U16(0) + U32(4) + U32(70000));
}

TEST(SprotoCodecTest, StringsAndRecordsAreDataParts) {
  SchemaPtr s = Load({{"Outer", {{"name", 0, "string"}, {"inner", 1, "Inner"}, {"empty", 2, "string"}}},
                      {"Inner", {{"x", 0, "integer"}}}});
  const SprotoType& outer = s->TypeAt(0);
  const SprotoType& inner = s->TypeAt(1);
  // A nested record is encoded by calling Encode again, straight into the space the outer call
  // offers. Its result is the plain byte count, without the extra one that strings add.
  Source nested = [&inner](const SprotoCallbackArgs& a) {
    EXPECT_EQ(a.recordType, &inner);
    Sources fields{{0, Int32(7)}};
    return SprotoCodec::Encode(inner, static_cast<uint8_t*>(a.value), static_cast<int>(a.length), CallSource,
                               &fields);
  };
  // One inline field: (7 + 1) * 2 is 16.
  const std::string innerBytes = U16(1) + U16(16);
  // Three zero words point to three data parts in tag order, with lengths 2, 4 and 0. The empty
  // string still gets a part because its source returns 1, not 0.
  EXPECT_EQ(Encode(outer, {{0, Str("hi")}, {1, nested}, {2, Str("")}}),
            U16(3) + U16(0) + U16(0) + U16(0) + U32(2) + "hi" + U32(4) + innerBytes + U32(0));
}

TEST(SprotoCodecTest, IntegerArrayWidensWhenAWideElementArrives) {
  SchemaPtr s = Load({{"T", {{"v", 0, "integer", true}}}});
  const std::string head = U16(1) + U16(0);
  // The part is one width byte plus two elements of eight bytes, 17 in all. The first element was
  // supplied with four bytes and must be rewritten as eight once the wide one arrives.
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, IntArray({{1, 4}, {int64_t{1} << 40, 8}})}}),
            head + U32(17) + Hex({8}) + U64(1) + U64(uint64_t{1} << 40));
  // Elements before the wide one are sign-extended; 4-byte ones after it too.
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, IntArray({{-2, 4}, {3, 4}, {int64_t{-1} << 40, 8}, {-5, 4}})}}),
            head + U32(33) + Hex({8}) + U64(static_cast<uint64_t>(-2)) + U64(3) +
                U64(static_cast<uint64_t>(int64_t{-1} << 40)) + U64(static_cast<uint64_t>(-5)));
  // Without a wide element the width stays 4: one byte plus two times four is 9.
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, IntArray({{1, 4}, {-1, 4}})}}),
            head + U32(9) + Hex({4}) + U32(1) + U32(0xFFFFFFFF));
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, IntArray({})}}), U16(0)) << "an empty array is left out";
}

TEST(SprotoCodecTest, BooleanAndStringArrays) {
  SchemaPtr s = Load({{"T", {{"flags", 0, "boolean", true}, {"names", 1, "string", true}}}});
  // Booleans are supplied as four-byte integers but stored as one byte each, so three elements
  // make a part of length 3.
  Source flags = [](const SprotoCallbackArgs& a) {
    if (a.index > 3) return 0;
    const int32_t v = a.index == 2 ? 0 : 1;
    std::memcpy(a.value, &v, 4);
    return 4;
  };
  // The empty second name returns 1 through Str; a result of 0 there would end the array before
  // "c".
  Source names = [](const SprotoCallbackArgs& a) {
    static const char* items[] = {"ab", "", "c"};
    if (a.index > 3) return 0;
    return Str(items[a.index - 1])(a);
  };
  // Each string element carries its own four-byte length, which gives 15 bytes for the second
  // part.
  EXPECT_EQ(Encode(s->TypeAt(0), {{0, flags}, {1, names}}),
            U16(2) + U16(0) + U16(0) + U32(3) + Hex({1, 0, 1}) + U32(4 + 2 + 4 + 0 + 4 + 1) + U32(2) + "ab" +
                U32(0) + U32(1) + "c");
}

TEST(SprotoCodecTest, TooSmallBuffersFailAtEveryCapacity) {
  // Tags 1 and 4 are left out so that skip words are written too, and the integer array widens at
  // its third element. The capacity loop therefore cuts through many different kinds of write.
  SchemaPtr s = Load({{"T",
                       {{"a", 0, "integer"},
                        {"b", 2, "string"},
                        {"c", 3, "integer", true},
                        {"d", 5, "integer"},
                        {"e", 6, "boolean", true}}}});
  Sources sources{{0, Int32(40000)},
                  {2, Str("hello")},
                  {3, IntArray({{1, 4}, {2, 4}, {int64_t{1} << 33, 8}})},
                  {5, Int64(-9)},
                  {6, [](const SprotoCallbackArgs& a) {
                     if (a.index > 2) return 0;
                     const int32_t v = 1;
                     std::memcpy(a.value, &v, 4);
                     return 4;
                   }}};
  std::string full;
  const int needed = EncodeInto(s->TypeAt(0), sources, 4096, &full);
  ASSERT_GT(needed, 0);
  // Every capacity below the final size must give -1, not a shortened message.
  for (int capacity = 0; capacity < needed; ++capacity) {
    EXPECT_EQ(EncodeInto(s->TypeAt(0), sources, capacity, nullptr), -1) << capacity;
  }
  // Arrays ask for 8 free bytes per element and strings for their length
  // slot, so success may need a little more than the result size.
  std::string again;
  // Looks for the smallest capacity that works. The loop ends because the same sources already
  // fitted into 4096 bytes.
  int capacity = needed;
  while (EncodeInto(s->TypeAt(0), sources, capacity, &again) < 0) ++capacity;
  EXPECT_LE(capacity, needed + 8);
  EXPECT_EQ(again, full);
}

TEST(SprotoCodecTest, CallbackFailuresAndOddResultsFailTheEncode) {
  SchemaPtr s = Load({{"T", {{"a", 0, "integer"}, {"b", 1, "string"}, {"c", 2, "integer", true}}}});
  const SprotoType& t = s->TypeAt(0);
  Source fail = [](const SprotoCallbackArgs&) { return -1; };
  // Integers may only be 4 or 8 bytes wide, so 3 is an invalid result for the integer field and
  // for the array.
  Source three = [](const SprotoCallbackArgs&) { return 3; };
  // String results are length plus one, so length + 2 claims one byte more than the space offered.
  Source overclaim = [](const SprotoCallbackArgs& a) { return static_cast<int>(a.length) + 2; };
  std::string out;
  for (const auto& sources : std::vector<Sources>{{{0, fail}}, {{0, three}}, {{1, fail}}, {{1, overclaim}},
                                                  {{2, fail}}, {{2, three}}}) {
    // EncodeInto takes a non-const reference because the map's address is passed on as user data,
    // while the loop variable is const.
    Sources copy = sources;
    EXPECT_EQ(EncodeInto(t, copy, 256, &out), -1);
  }
}

// ---- Decoding into a call log --------------------------------------------

struct Call {
  int tag;
  int index;
  int type;
  // Holds the raw 64 bits of an integer or boolean, so negative numbers appear in two's
  // complement. It stays 0 for strings and records, whose content goes into `bytes`.
  uint64_t value;
  std::string bytes;

  // Lets whole call lists be compared at once, including their order.
  bool operator==(const Call&) const = default;
};

// Passed to Record as user data. The default refuseTag of -1 matches none of the tags used here,
// so nothing is refused unless a test asks for it.
struct Log {
  std::vector<Call> calls;
  int refuseTag = -1;  // string or record calls for this tag return 1
};

// Copies the bytes into the log because the buffer they point into is freed when Decode returns.
// Integers and booleans must arrive as eight bytes whatever their width on the wire.
int Record(const SprotoCallbackArgs& a) {
  auto* log = static_cast<Log*>(a.userData);
  Call c{a.tag, a.index, a.type, 0, ""};
  if (a.type == kSprotoString || a.type == kSprotoStruct) {
    c.bytes.assign(static_cast<const char*>(a.value), a.length);
  } else {
    EXPECT_EQ(a.length, 8u);
    std::memcpy(&c.value, a.value, 8);
  }
  log->calls.push_back(c);
  return a.tag == log->refuseTag ? 1 : 0;
}

// Decodes from a heap copy of exactly the message bytes.
std::ptrdiff_t Decode(const SprotoType& type, const std::string& bytes, Log* log) {
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  return SprotoCodec::Decode(type, copy.data(), copy.size(), Record, log);
}

// One field for each kind, single and array. The record fields refer to T itself, so a single type
// is enough, and the gap before tag 9 makes the decoder handle a skip.
std::vector<sp::TypeDef> AllKinds() {
  return {{"T",
           {{"i", 0, "integer"},
            {"b", 1, "boolean"},
            {"s", 2, "string"},
            {"r", 3, "T"},
            {"ia", 4, "integer", true},
            {"ba", 5, "boolean", true},
            {"sa", 6, "string", true},
            {"ra", 9, "T", true}}}};
}

TEST(SprotoCodecTest, DecodeHandsEveryKindToTheCallback) {
  SchemaPtr s = Load(AllKinds());
  // The record parts hold U16(0), a message with no fields. In the integer array the width byte is
  // 4, so 0xFFFFFFFE must be sign-extended to -2.
  const std::string message = sp::WireMessage()
                                  .Inline(0, 12)
                                  .Inline(1, 1)
                                  .Data(2, "text")
                                  .Data(3, U16(0))
                                  .Data(4, Hex({4}) + U32(0xFFFFFFFE) + U32(3))
                                  .Data(5, Hex({1, 0, 7}))
                                  .Data(6, U32(1) + "x" + U32(0))
                                  .Data(9, U32(2) + U16(0))
                                  .Bytes();
  Log log;
  ASSERT_EQ(Decode(s->TypeAt(0), message, &log), static_cast<std::ptrdiff_t>(message.size()));
  // Each entry is tag, index, type, value, bytes. The index is 0 for a single field and counts
  // from 1 in arrays. The boolean byte 7 is handed over as 7, not turned into 1.
  const std::vector<Call> expected = {
      {0, 0, 0, 12, ""},         {1, 0, 1, 1, ""},        {2, 0, 2, 0, "text"},
      {3, 0, 3, 0, U16(0)},      {4, 1, 0, static_cast<uint64_t>(-2), ""},
      {4, 2, 0, 3, ""},          {5, 1, 1, 1, ""},        {5, 2, 1, 0, ""},
      {5, 3, 1, 7, ""},          {6, 1, 2, 0, "x"},       {6, 2, 2, 0, ""},
      {9, 1, 3, 0, U16(0)},
  };
  EXPECT_EQ(log.calls, expected);
}

TEST(SprotoCodecTest, DecodeReadsWideIntegersAndSkipsUnknownTags) {
  SchemaPtr s = Load({{"T", {{"a", 1, "integer"}, {"v", 3, "integer", true}}}});
  // Tags 0 and 2 are not in the schema and must be passed over without a call. The result counts
  // only the message, so it excludes the 8 bytes of "trailing". The four-byte 0x80000000 is
  // negative and gains ones in its upper half.
  const std::string message = sp::WireMessage()
                                  .Data(0, "unknown")
                                  .Data(1, U32(0x80000000))
                                  .Inline(2, 9)
                                  .Data(3, Hex({8}) + U64(uint64_t{1} << 40))
                                  .Bytes() +
                              "trailing";
  Log log;
  EXPECT_EQ(Decode(s->TypeAt(0), message, &log), static_cast<std::ptrdiff_t>(message.size() - 8));
  const std::vector<Call> expected = {{1, 0, 0, 0xFFFFFFFF80000000ull, ""}, {3, 1, 0, uint64_t{1} << 40, ""}};
  EXPECT_EQ(log.calls, expected);

  Log eight;
  EXPECT_GT(Decode(s->TypeAt(0), sp::WireMessage().Data(1, U64(static_cast<uint64_t>(-3))).Bytes(), &eight), 0);
  ASSERT_EQ(eight.calls.size(), 1u);
  EXPECT_EQ(eight.calls[0].value, static_cast<uint64_t>(-3));
}

TEST(SprotoCodecTest, EmptyArraysMakeNoCalls) {
  SchemaPtr s = Load(AllKinds());
  // An empty integer array still needs its width byte, whereas the other arrays are empty when
  // their part has no bytes.
  const std::string message = sp::WireMessage().Data(4, Hex({8})).Data(5, "").Data(6, "").Data(9, "").Bytes();
  Log log;
  EXPECT_EQ(Decode(s->TypeAt(0), message, &log), static_cast<std::ptrdiff_t>(message.size()));
  EXPECT_TRUE(log.calls.empty());
}

TEST(SprotoCodecTest, MalformedMessagesFail) {
  SchemaPtr s = Load(AllKinds());
  const SprotoType& t = s->TypeAt(0);
  // Each case breaks one rule. For instance, "header past the end" announces two words but has
  // one, and the length near 2^32 would wrap if added to a 32-bit offset.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"one byte", Hex({1})},
      {"header past the end", U16(2) + U16(2)},
      {"part length past the end", U16(1) + U16(0) + U32(5) + "abcd"},
      {"part length near 2^32", U16(1) + U16(0) + U32(0xFFFFFFFF) + "abcd"},
      {"length cut short", U16(1) + U16(0) + Hex({1, 0})},
      {"inline string", sp::WireMessage().Inline(2, 3).Bytes()},
      {"inline record", sp::WireMessage().Inline(3, 3).Bytes()},
      {"inline array", sp::WireMessage().Inline(4, 3).Bytes()},
      {"boolean data part", sp::WireMessage().Data(1, U32(1)).Bytes()},
      {"integer of 5 bytes", sp::WireMessage().Data(0, "12345").Bytes()},
      {"integer of 0 bytes", sp::WireMessage().Data(0, "").Bytes()},
      {"integer array without width", sp::WireMessage().Data(4, "").Bytes()},
      {"integer array of width 3", sp::WireMessage().Data(4, Hex({3, 1, 2, 3})).Bytes()},
      {"integer array not a multiple", sp::WireMessage().Data(4, Hex({4, 1, 2, 3, 4, 5})).Bytes()},
      {"string array leftover", sp::WireMessage().Data(6, U32(1) + "x" + Hex({0, 0})).Bytes()},
      {"string element too long", sp::WireMessage().Data(6, U32(2) + "x").Bytes()},
      {"record element too long", sp::WireMessage().Data(9, U32(9) + U16(0)).Bytes()},
  };
  for (const auto& [what, bytes] : cases) {
    Log log;
    // Only the result is checked, so calls logged before the bad part was reached do not matter
    // here.
    EXPECT_EQ(Decode(t, bytes, &log), -1) << what;
  }
}

TEST(SprotoCodecTest, RefusedStringOrRecordFailsTheDecode) {
  SchemaPtr s = Load(AllKinds());
  // Tags 2 and 6 are strings, 3 and 9 are records, so refusal is covered for single fields and for
  // array elements.
  for (int tag : {2, 3, 6, 9}) {
    Log log;
    log.refuseTag = tag;
    // Two zero bytes are both a valid string and a valid empty record, so the refusal is the only
    // reason for the decode to fail.
    const std::string message = sp::WireMessage().Data(tag, tag == 6 || tag == 9 ? U32(2) + U16(0) : U16(0)).Bytes();
    EXPECT_EQ(Decode(s->TypeAt(0), message, &log), -1) << tag;
  }
}

TEST(SprotoCodecTest, EveryPrefixOfAMessageFails) {
  SchemaPtr s = Load(AllKinds());
  const std::string message =
      sp::WireMessage().Inline(0, 1).Data(2, "abc").Data(4, Hex({4}) + U32(1)).Data(9, U32(2) + U16(0)).Bytes();
  Log full;
  // Decoding the whole message first shows that it is valid, so each failure below comes from the
  // cut alone.
  ASSERT_EQ(Decode(s->TypeAt(0), message, &full), static_cast<std::ptrdiff_t>(message.size()));
  // Starts with the empty string and stops one byte short of the full message. The last data part
  // ends the message, so even losing one byte must be noticed.
  for (std::size_t n = 0; n < message.size(); ++n) {
    Log log;
    EXPECT_EQ(Decode(s->TypeAt(0), message.substr(0, n), &log), -1) << n;
  }
}

}  // namespace
