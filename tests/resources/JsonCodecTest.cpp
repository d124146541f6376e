// The plain-value JSON codec: decoding with its error index and snippet,
// the failures it raises, and encoding with its escapes.
#include "resources/json/JsonCodec.h"

#include <gtest/gtest.h>

#include "core/Array.h"
#include "resources/json/JsonNode.h"

namespace moon::res {
namespace {

using List = JsonValue::List;
using Table = JsonValue::Table;

// An object the codec has no JSON form for.
class Opaque final : public core::Object {};

TEST(JsonCodecDecodeTest, AWellFormedObject) {
  const JsonValue value = JsonCodec::Deserialize(R"( {"list":[1, 2.5], "text":"a\nb", "yes":true, "none":null} )");
  ASSERT_TRUE(JsonCodec::LastDecodeSucceeded());
  // The error index and snippet are static and describe the latest decode of a text, so they are
  // read before another decode can replace them. Success leaves -1 and an empty snippet.
  EXPECT_EQ(JsonCodec::LastErrorIndex(), -1);
  EXPECT_EQ(JsonCodec::LastErrorSnippet(), "");
  const Table* table = value.TryGet<Table>();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->size(), 4u);
  const List* list = table->at("list").TryGet<List>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(*(*list)[0].TryGet<double>(), 1);
  EXPECT_EQ(*(*list)[1].TryGet<double>(), 2.5);
  EXPECT_EQ(*table->at("text").TryGet<std::string>(), "a\nb");
  EXPECT_EQ(*table->at("yes").TryGet<bool>(), true);
  EXPECT_TRUE(table->at("none").IsAbsent());
}

// What each text decodes to, written back by the encoder ("<absent>" for an
// absent result), and the error index it leaves.
TEST(JsonCodecDecodeTest, ForgivenAndRefusedInputs) {
  struct Case {
    const char* input;
    const char* encoded;
    // An index of -1 does not by itself mean success: "[1" gives an absent result and still leaves
    // -1. The rows that set an index are those where no value starts, as in "  ]", where it is 2,
    // the position after the two blanks.
    std::int32_t errorIndex;
  };
  const Case cases[] = {
      {"True", "<absent>", 0},
      {"", "<absent>", 0},
      {"  ]", "<absent>", 2},
      {"[1,,2]", "[1,2]", -1},
      {"[,1 2,]", "[1,2]", -1},
      {R"({"a":{"b":}})", R"({"a":null})", -1},
      {"{a:1}", "<absent>", -1},
      {R"("open)", "<absent>", -1},
      {R"(["a\)", "<absent>", -1},
      {R"(["\u00)", "<absent>", -1},
      {"[1", "<absent>", -1},
      {"[true]x", "[true]", -1},
      {"[nullx]", "<absent>", -1},
      {"[truex]", "<absent>", -1},
      {"null", "null", -1},
      {R"({"k":1,"k":2})", R"({"k":2})", -1},
      {R"(["\"\\\/\b\f\n\r\t\q"])", R"(["\"\\/\b\f\n\r\t"])", -1},
      {R"(["\u0041\u 42 ", "\ud83d\ude00"])", R"(["AB","\ud83d\ude00"])", -1},
      {"[-1.5e2, 0.25]", "[-150,0.25]", -1},
  };
  for (const Case& c : cases) {
    const JsonValue value = JsonCodec::Deserialize(c.input);
    // JSON null decodes to an absent value as well, so the row expecting "null" is let through to
    // the encoder, while other absent results become "<absent>". The string_view makes this a
    // comparison of characters, not of pointers.
    const std::string encoded = value.IsAbsent() && std::string_view(c.encoded) != "null"
                                    ? "<absent>"
                                    : JsonCodec::Serialize(value).value_or("<unencodable>");
    EXPECT_EQ(encoded, c.encoded) << c.input;
    EXPECT_EQ(JsonCodec::LastErrorIndex(), c.errorIndex) << c.input;
  }
}

TEST(JsonCodecDecodeTest, SnippetAroundTheErrorAndAbsentText) {
  JsonCodec::Deserialize("            }1234567");  // 20 characters, fails at 12
  EXPECT_EQ(JsonCodec::LastErrorIndex(), 12);
  // The snippet starts five characters before the error, 12 - 5 = 7. For "  }" the error is at 2,
  // so the start is held at the beginning of the text.
  EXPECT_EQ(JsonCodec::LastErrorSnippet(), "     }1234567");  // characters 7 to 19
  JsonCodec::Deserialize("  }");
  EXPECT_EQ(JsonCodec::LastErrorSnippet(), "  }");

  // An absent text gives absent and leaves the error index.
  EXPECT_TRUE(JsonCodec::Deserialize(std::nullopt).IsAbsent());
  // Still the 2 left by "  }": the absent text resets neither the index nor the failure flag.
  EXPECT_EQ(JsonCodec::LastErrorIndex(), 2);
  EXPECT_FALSE(JsonCodec::LastDecodeSucceeded());
}

// A text of the other kind and a text that fails to decode both give nullopt, so a caller cannot
// tell them apart from the result alone.
TEST(JsonCodecDecodeTest, ListAndTableOnlyGiveTheirOwnKind) {
  EXPECT_EQ(JsonCodec::DeserializeList("[1]")->size(), 1u);
  EXPECT_EQ(JsonCodec::DeserializeList(R"({"a":1})"), std::nullopt);
  EXPECT_EQ(JsonCodec::DeserializeTable(R"({"a":1})")->size(), 1u);
  EXPECT_EQ(JsonCodec::DeserializeTable("[1]"), std::nullopt);
  EXPECT_EQ(JsonCodec::DeserializeTable("{"), std::nullopt);
}

TEST(JsonCodecDecodeTest, BadNumbersEscapesAndDepthAreRaised) {
  const char* raised[] = {"[-]", "[1.2.3]", "[1e]", "[5+]", R"(["\ud800"])", R"(["\udc00"])",
                          R"(["\ud83d\u0041"])", R"(["\uZZZZ"])", R"(["\u    "])"};
  for (const char* input : raised) EXPECT_THROW(JsonCodec::Deserialize(input), JsonFormatError) << input;
  const int limit = JsonNode::kMaxDepth;
  EXPECT_NO_THROW(JsonCodec::Deserialize(std::string(limit, '[') + std::string(limit, ']')));
  // The extra opening bracket is enough to raise; the closing brackets are never needed.
  EXPECT_THROW(JsonCodec::Deserialize(std::string(limit + 1, '[')), JsonFormatError);
  // Failed inner containers (a key without a colon) do not count against it.
  std::string many = "[";
  for (int i = 0; i < 2 * limit; ++i) many += R"({"a",)";
  // Each failed object becomes a null element. With N = 2 * limit elements the text has 4N
  // characters of "null", N - 1 commas and 2 brackets, which is 5N + 1. If a failed object kept
  // its level of depth, N objects would pass the limit and raise.
  EXPECT_EQ(JsonCodec::Serialize(JsonCodec::Deserialize(many + "]")).value_or("").size(), 2 * limit * 5 + 1u);
}

TEST(JsonCodecDecodeTest, InvalidUtf8InStringsBecomesTheReplacementCharacter) {
  EXPECT_EQ(*JsonCodec::DeserializeList("[\"a\xFF\"]")->at(0).TryGet<std::string>(), "a\xEF\xBF\xBD");
}

TEST(JsonCodecEncodeTest, ValuesAndEscapes) {
  EXPECT_EQ(JsonCodec::Serialize(List{1.0, "a\tb", true, nullptr}), R"([1,"a\tb",true,null])");
  EXPECT_EQ(JsonCodec::Serialize("\xC3\xA9"), R"("\u00e9")");
  EXPECT_EQ(JsonCodec::Serialize("\"\\/\b\f\n\r\x01\x7F~"), R"("\"\\/\b\f\n\r\u0001\u007f~")");
  // Output stays ASCII, so U+1F600 becomes a surrogate pair: 0x1F600 - 0x10000 = 0xF600, whose
  // upper ten bits give 0xD83D and lower ten 0xDE00.
  EXPECT_EQ(JsonCodec::Serialize("\xF0\x9F\x98\x80"), R"("\ud83d\ude00")");
  EXPECT_EQ(JsonCodec::Serialize("a\xFF"), R"("a\ufffd")");
  EXPECT_EQ(JsonCodec::Serialize(0.1), "0.1");
  EXPECT_EQ(JsonCodec::Serialize(Table{{"k", List{}}}), R"({"k":[]})");
  EXPECT_EQ(JsonCodec::SerializeTable(Table{{"k", Table{}}}), R"({"k":{}})");
  EXPECT_EQ(JsonCodec::SerializeList(List{}), "[]");

  // Other values travel as Variants.
  auto bytes = std::make_shared<core::ByteArray>(std::vector<std::uint8_t>{1, 255});
  EXPECT_EQ(JsonCodec::Serialize(List{core::Variant(std::int64_t{7}), core::Variant(2.5f), core::Variant(u'x'),
                                      core::Variant("t"), core::Variant(bytes), core::Variant(false),
                                      core::Variant()}),
            R"([7,2.5,"x","t",[1,255],false,null])");
  // One element without a JSON form makes the whole result nullopt; the 1 before it is not
  // returned as partial text.
  EXPECT_EQ(JsonCodec::Serialize(List{1.0, core::Variant(core::EnumValue{nullptr, 3})}), std::nullopt);
  EXPECT_EQ(JsonCodec::Serialize(Table{{"k", core::Variant(std::make_shared<Opaque>())}}), std::nullopt);

  std::string out = "x";
  // The text is appended, so what the caller already holds in `out` stays. A value that is neither
  // list nor table is refused with `out` unchanged.
  EXPECT_TRUE(JsonCodec::SerializeContainer(List{true}, out));
  EXPECT_EQ(out, "x[true]");
  EXPECT_FALSE(JsonCodec::SerializeContainer("text", out));
  EXPECT_EQ(out, "x[true]");
}

TEST(JsonCodecEncodeTest, WhatItEncodesItDecodes) {
  const List original{"\xF0\x9F\x98\x80 \xC3\xA9 \"q\" \x01", -0.5, Table{{"n", List{false, nullptr}}}};
  const std::optional<std::string> text = JsonCodec::Serialize(original);
  ASSERT_TRUE(text);
  const std::optional<List> back = JsonCodec::DeserializeList(*text);
  ASSERT_TRUE(back);
  // Encoding the decoded list must give the same text again. The check of the string itself
  // catches a mistake that decoding and encoding might both make and so cancel out.
  EXPECT_EQ(JsonCodec::Serialize(*back), text);
  EXPECT_EQ(*(*back)[0].TryGet<std::string>(), "\xF0\x9F\x98\x80 \xC3\xA9 \"q\" \x01");
}

TEST(JsonCodecEncodeTest, NestingBeyondTheLimitCannotBeEncoded) {
  JsonValue deep = List{};
  // The innermost list plus kMaxDepth wrappers makes kMaxDepth + 1 levels, one too many. Encoding
  // reports this as nullopt, where decoding raises JsonFormatError. Moving `deep` avoids copying
  // the growing nest on each round.
  for (int i = 0; i < JsonNode::kMaxDepth; ++i) {
    List wrapper;
    wrapper.push_back(std::move(deep));
    deep = std::move(wrapper);
  }
  EXPECT_EQ(JsonCodec::Serialize(deep), std::nullopt);
}

}  // namespace
}  // namespace moon::res
