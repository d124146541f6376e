// Loading binary sproto schemas: the resulting types, fields and protocols,
// lookups, the dump, and refusal of every malformed form.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "SprotoSchemaBuilder.h"
#include "lua/native/sproto/SprotoSchema.h"

namespace {

using moon::lua::native::kSprotoArray;
using moon::lua::native::kSprotoBoolean;
using moon::lua::native::kSprotoInteger;
using moon::lua::native::kSprotoString;
using moon::lua::native::kSprotoStruct;
using moon::lua::native::SprotoSchema;
using moon::lua::native::SprotoType;
namespace sp = moon::test::sproto;

// Lets unique_ptr hand the schema back through SprotoSchema::Release, so a test that leaves early
// at a failed ASSERT still gives it up.
struct SchemaDeleter {
  void operator()(SprotoSchema* s) const { SprotoSchema::Release(s); }
};
using SchemaPtr = std::unique_ptr<SprotoSchema, SchemaDeleter>;

// Wraps what Create returns; a refused schema becomes a null pointer, which callers must check
// before use. Tests pass temporaries here, gone once the statement ends, and read names
// afterwards, so they rely on the loaded schema not pointing into its input.
SchemaPtr Load(const std::string& bytes) { return SchemaPtr(SprotoSchema::Create(bytes.data(), bytes.size())); }

// The order fixes the type indices: Person 0, Phone 1, Sparse 2, Empty 3. Person names Phone
// before Phone is defined and Sparse refers back to Person, so the loader has to resolve record
// types in both directions.
std::vector<sp::TypeDef> SampleTypes() {
  return {
      {"Person",
       {{"name", 0, "string"},
        {"id", 1, "integer"},
        {"email", 2, "string"},
        {"phone", 3, "Phone", true, 1}}},
      {"Phone", {{"number", 0, "string"}, {"type", 1, "integer"}}},
      {"Sparse", {{"a", 2, "boolean"}, {"b", 5, "integer", true}, {"c", 6, "Person"}}},
      {"Empty", {}},
  };
}

// BuildSchema writes protocols in the order given, and the loader refuses tags that do not ascend,
// hence 1, 4, 9. The three cover both types, neither, and a response alone, where a skip
// descriptor stands in for the missing request.
std::vector<sp::ProtocolDef> SampleProtocols() {
  return {{"login", 1, "Person", "Phone"}, {"ping", 4, "", ""}, {"notify", 9, "", "Empty"}};
}

std::string SampleSchema() { return sp::BuildSchema(SampleTypes(), SampleProtocols()); }

// Walks the sample schema through each lookup, by name, by index and by tag, taking hits as well
// as near misses.
TEST(SprotoSchemaTest, LoadsTypesFieldsAndProtocols) {
  SchemaPtr s = Load(SampleSchema());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->TypeCount(), 4);
  const SprotoType* person = s->FindType("Person");
  const SprotoType* phone = s->FindType("Phone");
  ASSERT_NE(person, nullptr);
  ASSERT_NE(phone, nullptr);
  EXPECT_EQ(person, &s->TypeAt(0));
  EXPECT_EQ(person->fieldCount, 4);
  EXPECT_EQ(person->base, 0);
  // maxn is the number of fields plus one for each gap in the tags. Person has tags 0 to 3 without
  // a gap, so it is 4.
  EXPECT_EQ(person->maxn, 4);
  EXPECT_EQ(person->fields[0].name, "name");
  EXPECT_EQ(person->fields[0].type, kSprotoString);
  EXPECT_EQ(person->fields[1].type, kSprotoInteger);
  // The type combines a base kind with the array flag, so an array of records has both bits set.
  EXPECT_EQ(person->fields[3].type, kSprotoStruct | kSprotoArray);
  EXPECT_EQ(person->fields[3].recordType, phone);
  // The key is the number given as the last item of the field definition; a field without one
  // reports -1.
  EXPECT_EQ(person->fields[3].key, 1);
  EXPECT_EQ(person->fields[0].key, -1);

  // Tags 2, 5, 6: a gap before the first and one inside, so no direct index.
  const SprotoType* sparse = s->FindType("Sparse");
  ASSERT_NE(sparse, nullptr);
  EXPECT_EQ(sparse->base, -1);
  // Three fields, plus a skip before tag 2 and another between 2 and 5, make 5.
  EXPECT_EQ(sparse->maxn, 5);
  EXPECT_EQ(sparse->fields[0].type, kSprotoBoolean);
  EXPECT_EQ(sparse->fields[1].key, -1) << "an integer array carries no key";
  // FindField takes a tag, not an index: tag 5 sits at index 1. Tag 3 falls into the gap and tag 7
  // lies just past the last one, so both give null.
  EXPECT_EQ(sparse->FindField(5), &sparse->fields[1]);
  EXPECT_EQ(sparse->FindField(3), nullptr);
  EXPECT_EQ(sparse->FindField(7), nullptr);
  EXPECT_EQ(person->FindField(3), &person->fields[3]);
  // Person's tags can be used as indices, so the values one past the end and one below the start
  // must be caught before the array is read.
  EXPECT_EQ(person->FindField(4), nullptr);
  EXPECT_EQ(person->FindField(-1), nullptr);

  const SprotoType* empty = s->FindType("Empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->fieldCount, 0);
  EXPECT_EQ(empty->maxn, 0);
  EXPECT_EQ(s->FindType("Nobody"), nullptr);
  // One name is longer and one shorter than the stored "Person", so a comparison that only checks
  // a common prefix would fail here.
  EXPECT_EQ(s->FindType("Person2"), nullptr);
  EXPECT_EQ(s->FindType("Perso"), nullptr);

  ASSERT_EQ(s->ProtocolCount(), 3);
  EXPECT_EQ(s->ProtocolTag("login"), 1);
  EXPECT_EQ(s->ProtocolTag("notify"), 9);
  EXPECT_EQ(s->ProtocolTag("logout"), -1);
  EXPECT_STREQ(s->ProtocolName(4), "ping");
  EXPECT_EQ(s->ProtocolName(5), nullptr);
  // The second argument picks the side: 0 is the request and 1 the response. Any other value, an
  // absent side or an unknown tag such as 2 gives null.
  EXPECT_EQ(s->ProtocolType(1, 0), person);
  EXPECT_EQ(s->ProtocolType(1, 1), phone);
  EXPECT_EQ(s->ProtocolType(1, 2), nullptr);
  EXPECT_EQ(s->ProtocolType(4, 0), nullptr);
  EXPECT_EQ(s->ProtocolType(9, 0), nullptr);
  EXPECT_EQ(s->ProtocolType(9, 1), empty);
  EXPECT_EQ(s->ProtocolType(2, 0), nullptr);
}

TEST(SprotoSchemaTest, FirstTagAboveZeroMakesRoomForASkip) {
  SchemaPtr s = Load(sp::BuildSchema({{"T", {{"x", 3, "integer"}, {"y", 4, "integer"}}}}));
  ASSERT_NE(s, nullptr);
  // The tags follow each other without a gap, so base is the first tag and the index is tag minus
  // base: 4 - 3 = 1. maxn is two fields plus the skip in front, 3.
  EXPECT_EQ(s->TypeAt(0).base, 3);
  EXPECT_EQ(s->TypeAt(0).maxn, 3);
  EXPECT_EQ(s->TypeAt(0).FindField(4), &s->TypeAt(0).fields[1]);
}

TEST(SprotoSchemaTest, EmptySchemasAndNamesWithZeroBytes) {
  // The type array is present but holds no elements, and the builder leaves the protocol array out
  // altogether; both must load as zero entries.
  SchemaPtr empty = Load(sp::SchemaFromElements({}, {}));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->TypeCount(), 0);
  EXPECT_EQ(empty->ProtocolCount(), 0);

  // The explicit length keeps all three bytes; without it the string would end at the zero and be
  // just "a", the very name that must not match below.
  const std::string odd("a\0b", 3);
  SchemaPtr s = Load(sp::BuildSchema({{odd, {{"f", 0, "integer"}}}}));
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->FindType(odd), nullptr);
  EXPECT_EQ(s->FindType("a"), nullptr);
}

TEST(SprotoSchemaTest, DumpListsTypesAndProtocols) {
  SchemaPtr s = Load(SampleSchema());
  ASSERT_NE(s, nullptr);
  char* text = nullptr;
  std::size_t size = 0;
  // open_memstream sets text and size only on a flush or close, so both are read after fclose. The
  // buffer comes from malloc and has to be freed by the caller.
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  s->Dump(out);
  std::fclose(out);
  const std::string dump(text, size);
  std::free(text);
  // The number in parentheses is the tag, a star marks an array and a number after the record name
  // is its key. A missing request prints as (null), while a missing response is left out.
  EXPECT_EQ(dump,
            "=== 4 types ===\n"
            "Person\n"
            "\tname (0) string\n"
            "\tid (1) integer\n"
            "\temail (2) string\n"
            "\tphone (3) *Phone(1)\n"
            "Phone\n"
            "\tnumber (0) string\n"
            "\ttype (1) integer\n"
            "Sparse\n"
            "\ta (2) boolean\n"
            "\tb (5) *integer\n"
            "\tc (6) Person\n"
            "Empty\n"
            "=== 3 protocol ===\n"
            "\tlogin (1) request:Person response:Phone\n"
            "\tping (4) request:(null)\n"
            "\tnotify (9) request:(null) response:Empty\n");
}

TEST(SprotoSchemaTest, EveryTruncationIsRefused) {
  const std::string bytes = SampleSchema();
  // The whole schema must load first, or the loop would pass even if the sample itself were
  // broken.
  ASSERT_NE(Load(bytes), nullptr);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // A heap copy of exactly n bytes lets ASan catch any read past the end.
    std::vector<char> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    // Uses the raw pointer because null is the expected result; Release gets that null on each
    // pass, so the loop relies on it being accepted.
    SprotoSchema* s = SprotoSchema::Create(cut.data(), cut.size());
    EXPECT_EQ(s, nullptr) << "prefix of " << n << " bytes";
    SprotoSchema::Release(s);
  }
}

// Builds one field element from position and value pairs, which must ascend or SkipTo throws.
// Positions are 1 built-in code, 2 record index, 3 tag, 4 array and 5 key. {{1, 0}, {3, 0}} gives
// the descriptors 0, 2, 1, 2: name, integer, skip over position 2, tag 0.
std::string FieldBytes(std::initializer_list<std::pair<int, int>> inlines, bool withName = true) {
  sp::WireMessage m;
  if (withName) m.Data(0, "f");
  for (auto [tag, value] : inlines) m.Inline(tag, value);
  return m.Bytes();
}

// Takes finished field elements, so malformed ones can be planted in an otherwise valid type named
// "T".
std::string TypeWithFields(const std::vector<std::string>& fields) {
  return sp::WireMessage().Data(0, "T").Data(1, sp::ArrayPart(fields)).Bytes();
}

struct BadSchema {
  const char* what;
  std::string bytes;
};

TEST(SprotoSchemaTest, MalformedSchemasAreRefused) {
  // One integer field with tag 0, and a protocol with tag 1 and no types. Both must load, so that
  // a refusal below comes from the altered part and not from these building blocks.
  const std::string goodType = TypeWithFields({FieldBytes({{1, 0}, {3, 0}})});
  const std::string goodProtocol = sp::WireMessage().Data(0, "p").Inline(1, 1).Bytes();
  ASSERT_NE(Load(sp::SchemaFromElements({goodType}, {goodProtocol})), nullptr);

  // Cases run from the outer layout inwards to types, fields and protocols. With a single type
  // only record index 0 exists, so 1 and 7 are out of range. Built-in codes 0 to 2 are the ones
  // the builder uses, which makes 3 the first unknown one. Tags must strictly ascend, hence both a
  // falling and a repeated pair for fields and for protocols.
  const std::vector<BadSchema> cases = {
      {"too short", sp::U16(0)},
      {"three top-level fields",
       sp::WireMessage().Data(0, "").Data(1, "").Data(2, "").Bytes()},
      {"top-level skip", sp::WireMessage().Data(1, sp::ArrayPart({goodProtocol})).Bytes()},
      {"top-level inline", sp::WireMessage().Inline(0, 1).Inline(1, 1).Bytes()},
      {"element length past its array",
       sp::WireMessage().Data(0, sp::U32(100) + goodType).Bytes()},
      {"leftover bytes in the type array",
       sp::WireMessage().Data(0, sp::ArrayPart({goodType}) + "xy").Bytes()},
      {"type without descriptors", sp::SchemaFromElements({sp::U16(0)}, {})},
      {"type with three parts",
       sp::SchemaFromElements({sp::WireMessage().Data(0, "T").Data(1, "").Data(2, "").Bytes()}, {})},
      {"type name inline", sp::SchemaFromElements({sp::WireMessage().Inline(0, 3).Bytes()}, {})},
      {"type header past its element", sp::SchemaFromElements({sp::U16(3) + sp::U16(0)}, {})},
      {"field array not filled", sp::SchemaFromElements(
          {sp::WireMessage().Data(0, "T").Data(1, sp::ArrayPart({FieldBytes({{1, 0}, {3, 0}})}) + "z").Bytes()}, {})},
      {"field without name", sp::SchemaFromElements({TypeWithFields({FieldBytes({{1, 0}, {3, 0}}, false)})}, {})},
      {"field without type", sp::SchemaFromElements({TypeWithFields({FieldBytes({{3, 0}})})}, {})},
      {"field without tag", sp::SchemaFromElements({TypeWithFields({FieldBytes({{1, 0}})})}, {})},
      {"built-in code 3", sp::SchemaFromElements({TypeWithFields({FieldBytes({{1, 3}, {3, 0}})})}, {})},
      {"record index out of range", sp::SchemaFromElements({TypeWithFields({FieldBytes({{2, 1}, {3, 0}})})}, {})},
      {"record index after a built-in code",
       sp::SchemaFromElements({TypeWithFields({FieldBytes({{1, 0}, {2, 0}, {3, 0}})})}, {})},
      {"unknown field tag 6", sp::SchemaFromElements({TypeWithFields({FieldBytes({{1, 0}, {3, 0}, {6, 0}})})}, {})},
      {"data part for the type code",
       sp::SchemaFromElements({TypeWithFields({sp::WireMessage().Data(0, "f").Data(1, "x").Inline(3, 0).Bytes()})}, {})},
      {"value where the name belongs",
       sp::SchemaFromElements({TypeWithFields({sp::WireMessage().Inline(0, 1).Inline(1, 0).Inline(3, 0).Bytes()})}, {})},
      {"field data part past its element",
       sp::SchemaFromElements({TypeWithFields({sp::U16(1) + sp::U16(0) + sp::U32(9) + "f"})}, {})},
      {"decreasing field tags",
       sp::SchemaFromElements({TypeWithFields({FieldBytes({{1, 0}, {3, 2}}), FieldBytes({{1, 0}, {3, 1}})})}, {})},
      {"repeated field tag",
       sp::SchemaFromElements({TypeWithFields({FieldBytes({{1, 0}, {3, 2}}), FieldBytes({{1, 0}, {3, 2}})})}, {})},
      {"protocol without name", sp::SchemaFromElements({goodType}, {sp::WireMessage().Raw(1).Inline(1, 1).Bytes()})},
      {"protocol name inline", sp::SchemaFromElements({goodType}, {sp::WireMessage().Inline(0, 1).Inline(1, 1).Bytes()})},
      {"protocol without tag", sp::SchemaFromElements({goodType}, {sp::WireMessage().Data(0, "p").Bytes()})},
      {"protocol tag as data", sp::SchemaFromElements({goodType}, {sp::WireMessage().Data(0, "p").Data(1, "x").Bytes()})},
      {"request index out of range",
       sp::SchemaFromElements({goodType}, {sp::WireMessage().Data(0, "p").Inline(1, 1).Inline(2, 1).Bytes()})},
      {"response index out of range",
       sp::SchemaFromElements({goodType}, {sp::WireMessage().Data(0, "p").Inline(1, 1).Raw(1).Inline(3, 7).Bytes()})},
      {"protocol value at position 4",
       sp::SchemaFromElements({goodType}, {sp::WireMessage().Data(0, "p").Inline(1, 1).Inline(2, 0).Inline(3, 0).Inline(4, 0).Bytes()})},
      {"protocols out of tag order",
       sp::SchemaFromElements({goodType}, {sp::WireMessage().Data(0, "p").Inline(1, 5).Bytes(),
                                           sp::WireMessage().Data(0, "q").Inline(1, 2).Bytes()})},
      {"protocol tag repeated",
       sp::SchemaFromElements({goodType}, {sp::WireMessage().Data(0, "p").Inline(1, 5).Bytes(),
                                           sp::WireMessage().Data(0, "q").Inline(1, 5).Bytes()})},
  };
  for (const BadSchema& c : cases) {
    // A std::string keeps a terminating zero behind its bytes, which could hide a read one past
    // the end; the vector has no such spare byte.
    std::vector<char> copy(c.bytes.begin(), c.bytes.end());
    SprotoSchema* s = SprotoSchema::Create(copy.data(), copy.size());
    EXPECT_EQ(s, nullptr) << c.what;
    SprotoSchema::Release(s);
  }
}

TEST(SprotoSchemaTest, ProtocolSkipsHoldTheirPositionAndLaterSkipsAreIgnored) {
  const std::string type = TypeWithFields({FieldBytes({{1, 0}, {3, 0}})});
  // name, tag, skip (no request), response 0, then a trailing skip.
  const std::string protocol = sp::WireMessage().Data(0, "p").Inline(1, 7).Raw(1).Inline(3, 0).Raw(5).Bytes();
  // The descriptors are 0, 16, 1, 2, 5. The skip 1 uses up the request position, so index 0 counts
  // as the response. The final 5 is odd and carries no value, so it is tolerated, unlike the real
  // value at position 4 refused above.
  SchemaPtr s = Load(sp::SchemaFromElements({type}, {protocol}));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ProtocolType(7, 0), nullptr);
  EXPECT_EQ(s->ProtocolType(7, 1), &s->TypeAt(0));
}

TEST(SprotoSchemaTest, FieldSkipsMoveTheRunningTag) {
  // The skip descriptor 3 passes over tags 1 and 2, so no type code is read.
  const std::string self = sp::WireMessage().Data(0, "self").Raw(3).Inline(3, 4).Bytes();
  // With positions 1 and 2 both skipped, the field has a tag but neither a built-in code nor a
  // record index, which must not default to some type.
  EXPECT_EQ(Load(sp::SchemaFromElements({TypeWithFields({self})}, {})), nullptr) << "no type given";
  // Position 1 is skipped and record index 0 points back at the type being defined. Then follow
  // tag 4, the array mark and key 4.
  const std::string keyed = sp::WireMessage().Data(0, "list").Inline(2, 0).Inline(3, 4).Inline(4, 1).Inline(5, 4).Bytes();
  SchemaPtr s = Load(sp::SchemaFromElements({TypeWithFields({keyed})}, {}));
  ASSERT_NE(s, nullptr);
  const auto& f = s->TypeAt(0).fields[0];
  EXPECT_EQ(f.tag, 4);
  EXPECT_EQ(f.type, kSprotoStruct | kSprotoArray);
  EXPECT_EQ(f.key, 4);
  // The record type is the enclosing type itself, so a self-reference must resolve to the final
  // address of the type and not to a temporary copy.
  EXPECT_EQ(f.recordType, &s->TypeAt(0));
}

}  // namespace
