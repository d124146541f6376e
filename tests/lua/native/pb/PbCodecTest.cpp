// "pb": messages encoded from Lua tables must be byte for byte what
// libprotobuf's generated classes write for the same values, decode back to
// the same tables, and bad tables or bytes must be Lua errors.
#include <gtest/gtest.h>

#include <string>

#include "NativeStateFixture.h"
#include "PbSample.h"

namespace {

using moon::pbtest::Sample;

using moon::test::pb::FillTwentyFields;
using moon::test::pb::kTwentyFields;

// The twenty fields plus maps of one entry (so that the generated class's
// byte order is fixed), a oneof member and a proto2 message.
const std::string kFullSample = std::string("(function(t) t.counts = {k = 9} t.by_id = {[42] = {id = 42}} t.name = 'chosen' "
                                            "t.legacy = {id = 5, values = {7, 8}, kind = 'SECOND'} return t end)") +
                                kTwentyFields;

Sample FullSample() {
  Sample s;
  FillTwentyFields(s);
  (*s.mutable_counts())["k"] = 9;
  (*s.mutable_by_id())[42].set_id(42);
  s.set_name("chosen");
  s.mutable_legacy()->set_id(5);
  s.mutable_legacy()->add_values(7);
  s.mutable_legacy()->add_values(8);
  s.mutable_legacy()->set_kind(moon::pbtest::legacy::Legacy::SECOND);
  return s;
}

class PbCodecTest : public moon::test::NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    moon::test::pb::PushLoadedPb(L);
    lua_setglobal(L, "pb");
  }

  // Encodes a Lua table expression and returns the bytes.
  std::string Encoded(const std::string& type, const std::string& table) {
    Run("bytes = pb.encode('" + type + "', " + table + ")");
    lua_getglobal(L, "bytes");
    std::size_t length = 0;
    const char* data = lua_tolstring(L, -1, &length);
    std::string out(data ? data : "", length);
    lua_pop(L, 1);
    return out;
  }
  void SetBytes(const std::string& bytes) {
    lua_pushlstring(L, bytes.data(), bytes.size());
    lua_setglobal(L, "bytes");
  }
};

TEST_F(PbCodecTest, EncodingWritesTheBytesOfTheGeneratedClass) {
  EXPECT_EQ(Encoded("moon.pbtest.Sample", kFullSample), FullSample().SerializeAsString());
  // Enums by number, and an empty table as the empty message.
  Sample byNumber;
  byNumber.set_colour(moon::pbtest::RED);
  EXPECT_EQ(Encoded("moon.pbtest.Sample", "{colour = 1}"), byNumber.SerializeAsString());
  EXPECT_EQ(Encoded("moon.pbtest.Sample", "{}"), "");
  // proto3 fields without presence leave their defaults out; a set message
  // field and a proto2 optional are written even when empty or zero.
  EXPECT_EQ(Encoded("moon.pbtest.Sample", "{i32 = 0, text = '', flag = false, db = 0, packed = {}}"), "");
  Sample present;
  present.mutable_inner();
  present.mutable_legacy()->set_id(0);
  EXPECT_EQ(Encoded("moon.pbtest.Sample", "{inner = {}, legacy = {id = 0}}"), present.SerializeAsString());
}

TEST_F(PbCodecTest, DecodingGivesBackTheTable) {
  SetBytes(FullSample().SerializeAsString());
  Run(R"(
    local t = pb.decode('moon.pbtest.Sample', bytes)
    local function check(got, want, what) assert(got == want, what .. ': ' .. tostring(got)) end
    check(t.i32, -7, 'i32') check(tostring(t.i64), '-9000000000000000000', 'i64')
    check(t.u32, 4000000000, 'u32') check(tostring(t.u64), '18000000000000000000', 'u64')
    check(t.s32, -300, 's32') check(tostring(t.s64), '-5', 's64') check(t.f32, 123456, 'f32')
    check(tostring(t.f64), '9007199254740993', 'f64') check(t.sf32, -2, 'sf32') check(tostring(t.sf64), '-3', 'sf64')
    check(t.fl, 1.5, 'fl') check(t.db, -2.25, 'db') check(t.flag, true, 'flag') check(t.text, 'héllo', 'text')
    check(t.blob, 'a\0b', 'blob') check(t.colour, 'GREEN', 'colour')
    check(t.inner.id, 1, 'inner.id') check(t.inner.label, 'one', 'inner.label')
    check(table.concat(t.packed, ','), '1,-1,300', 'packed')
    check(#t.items, 2, 'items') check(t.items[1].id, 2, 'items1') check(t.items[1].label, nil, 'items1.label')
    check(t.items[2].label, 'x', 'items2') check(t.counts.k, 9, 'counts') check(t.by_id[42].id, 42, 'by_id')
    check(t.name, 'chosen', 'name') check(t.number, nil, 'number') check(table.concat(t.tags, ','), 'a,,b', 'tags')
    check(t.legacy.id, 5, 'legacy.id') check(t.legacy.kind, 'SECOND', 'legacy.kind')
    check(table.concat(t.legacy.values, ','), '7,8', 'legacy.values')
    -- Encoding the decoded table again gives the same bytes.
    check(pb.encode('moon.pbtest.Sample', t), bytes, 're-encoded')
  )");
}

// Bytes libprotobuf's encoder would not write but its parser reads; what
// decodes must say what the generated class parses (unknown fields aside).
TEST_F(PbCodecTest, DecodingFollowsTheParsingRulesOfTheGeneratedClass) {
  struct Case {
    const char* hex;
    const char* rule;
  };
  const Case cases[] = {
      {"08010802", "the last value of a singular field wins"},
      {"08050800", "a default without presence reads as absent"},
      {"8a0102080a8a010512036162630805", "a message seen twice merges"},
      {"b2010161b80105", "a new oneof member clears the other"},
      {"90010190010292010103", "repeated scalars come packed or not"},
      {"9806010807", "an unknown field is skipped"},
      {"0d01000000", "a wrong wire type is skipped like an unknown field"},
      {"ca0104080118090805", "a closed enum drops a number it does not name"},
      {"a201021007", "a map entry without its key takes the default key"},
      {"90a0e0e12040", "a five-byte tag keeps its low 32 bits"},
      {"9a0102080208059a01020803c20101619a01020804", "a repeated field's elements need not stand together"},
  };
  for (const Case& c : cases) {
    std::string bytes;
    for (std::size_t i = 0; c.hex[i] && c.hex[i + 1]; i += 2) bytes.push_back(static_cast<char>(std::stoi(std::string(c.hex + i, 2), nullptr, 16)));
    Sample reference;
    if (!reference.ParseFromString(bytes)) {
      ADD_FAILURE() << c.rule << ": the generated class refuses " << c.hex;
      continue;
    }
    reference.DiscardUnknownFields();
    SetBytes(bytes);
    EXPECT_EQ(Encoded("moon.pbtest.Sample", "pb.decode('moon.pbtest.Sample', bytes)"), reference.SerializeAsString())
        << c.rule << " (" << c.hex << ")";
  }
}

TEST_F(PbCodecTest, MapsWithManyEntriesAndUnknownEnumNumbersSurviveARoundTrip) {
  const std::string bytes = Encoded("moon.pbtest.Sample", R"({counts = {a = 1, b = 2, c = 3},
    by_id = {[1] = {id = 1}, [-2] = {id = 2}}, colour = 77})");
  Sample parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  EXPECT_EQ(parsed.counts().size(), 3u);
  EXPECT_EQ(parsed.counts().at("c"), 3);
  EXPECT_EQ(parsed.by_id().at(-2).id(), 2);
  // An open enum keeps a number it does not name, and gives it back as one.
  EXPECT_EQ(static_cast<int>(parsed.colour()), 77);
  Run("local t = pb.decode('moon.pbtest.Sample', bytes) assert(t.colour == 77) assert(t.by_id[-2].id == 2)");
}

TEST_F(PbCodecTest, BadTablesAreLuaErrorsNamingTheProblem) {
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"pb.encode('moon.pbtest.Nope', {})", "unknown message type 'moon.pbtest.Nope'"},
      {"pb.encode('moon.pbtest.Sample', {nope = 1})", "has no field 'nope'"},
      {"pb.encode('moon.pbtest.Sample', {[1] = 1})", "has a key of type number"},
      {"pb.encode('moon.pbtest.Sample', {i32 = 2^31})", "int32 range"},
      {"pb.encode('moon.pbtest.Sample', {u32 = -1})", "negative value for an unsigned field"},
      {"pb.encode('moon.pbtest.Sample', {i32 = 1.5})", "no integer representation"},
      {"pb.encode('moon.pbtest.Sample', {i64 = uint64.new('18446744073709551615')})", "int64 range"},
      {"pb.encode('moon.pbtest.Sample', {text = 5})", "string expected, got number"},
      {"pb.encode('moon.pbtest.Sample', {text = '\\255'})", "not valid UTF-8"},
      {"pb.encode('moon.pbtest.Sample', {flag = 1})", "boolean expected"},
      {"pb.encode('moon.pbtest.Sample', {colour = 'BLUE'})", "no value 'BLUE'"},
      {"pb.encode('moon.pbtest.Sample', {inner = 'x'})", "table expected, got string"},
      {"pb.encode('moon.pbtest.Sample', {name = 'a', number = 1})", "oneof 'choice'"},
      {"pb.encode('moon.pbtest.Sample', {legacy = {}})", "missing required fields: legacy.id"},
      {"pb.encode('moon.pbtest.Sample', {legacy = {id = 1, kind = 9}})", "no value 9"},
      {"(function() local n = {} n.next = n return pb.encode('moon.pbtest.Node', n) end)()", "nested too deeply"},
      {"pb.load('not a descriptor set')", "not a serialized FileDescriptorSet"},
  };
  for (const Case& c : cases) {
    const std::string error = RunError(std::string("return ") + c.call);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.call << " -> " << error;
  }
}

TEST_F(PbCodecTest, MalformedOrTruncatedBytesAreLuaErrors) {
  const std::string full = FullSample().SerializeAsString();
  const std::string cases[] = {
      full.substr(0, full.size() - 1),
      std::string("\x0a\x05\x08", 3),                      // field 1 as length-delimited: wrong wire type
      std::string("\x8a\x01\xff\xff\xff\xff\x0f", 7),      // inner with a 4 GiB length
      std::string("\x72\x02\xff\xfe", 4),                  // text that is not UTF-8
      std::string("\xca\x01\x00", 3),                      // legacy without its required id
      std::string("\x90\xff\xd3\xcf\xbf\x40\x40", 7),          // a tag longer than five bytes
      std::string("\x9a\x01\x02\x08\x02\x9a\x01\x05", 8),      // a repeated message cut short
      std::string("\x92\x01\x03\x01\xff\xff", 6),              // a packed run ending inside a varint
  };
  for (const std::string& bytes : cases) {
    SetBytes(bytes);
    EXPECT_NE(RunError("local t = pb.decode('moon.pbtest.Sample', bytes)"), "") << bytes.size() << " bytes";
    EXPECT_EQ(lua_gettop(L), 0);
  }
}

}  // namespace
