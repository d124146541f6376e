// JSON text: the forgiving parser (input and the compact text of the tree it
// gives), its errors and bounds, the indented writer and the escaper.
#include "resources/json/JsonNode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace moon::res {
namespace {

using testing::HasSubstr;
using testing::ThrowsMessage;

// Parse gives null when the text holds no container, so "", 42 and true all come out as the marker
// "<absent>", which no written tree can equal.
std::string Compact(std::string_view text) {
  JsonNodePtr root = JsonNode::Parse(text);
  return root ? root->ToText() : "<absent>";
}

// GUID keys differ per run: they are shown as <guid>.
std::string WithoutGuids(const std::string& text) {
  // Matches only lower-case GUIDs of the version 4 layout, whose third group starts with 4 and
  // whose fourth starts with 8, 9, a or b. A generated key of another shape would stay in the text
  // and fail the comparison.
  static const std::regex guid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  return std::regex_replace(text, guid, "<guid>");
}

TEST(JsonParseTest, InputsAndTheTreesTheyGive) {
  struct Case {
    const char* input;
    const char* compact;
  };
  // Outside quotes, whitespace is dropped and the rest joins into one token, so [1 2] gives 12 and
  // {"a" 1} gives a1, which has no key and gets a GUID. A backslash there drops the character
  // after it. Either bracket closes whichever container is open. In [1]2,3 the comma adds 2 to the
  // closed root, while 3 is never ended by a separator and is lost.
  const Case cases[] = {
      {"", "<absent>"},
      {"42", "<absent>"},
      {R"("text")", "<absent>"},
      {"true", "<absent>"},
      {" { \"list\" : [ 1 , 2.5 ] ,\n \"name\": \"a b\" } ", R"({"list":[1,2.5],"name":"a b"})"},
      {"[1,2,]", "[1,2]"},
      {"{\"a\":1,}", R"({"a":1})"},
      {"[1,,2]", "[1,2]"},
      {"{key: value}", R"({"key":"value"})"},
      {"[True, NULL, FALSE, \"true\", nuLL]", R"([true,null,false,"true",null])"},
      {R"(["\u0041\u00e9"])", R"(["Aé"])"},
      {"[\"a\nb\r\"]", R"(["ab"])"},
      {"[\"a\tb\"]", "[\"a\\tb\"]"},
      {R"(["\b\f\n\r\t\/\"\\\q"])", R"(["\b\f\n\r\t/\"\\q"])"},
      {"[a\\bc]", R"(["ac"])"},
      {R"({"a":[1})", R"({"a":[1]})"},
      {"{\"a\":{\"b\":1]]", R"({"a":{"b":1}})"},
      {"[1 2]", "[12]"},
      {"[-1, 1e3, (5), 5-, 0x10, 1,5]", R"([-1,1000,-5,-5,"0x10",1,5])"},
      {"{\"a\" 1}", R"({"<guid>":"a1"})"},
      {"{1,2}", R"({"<guid>":1,"<guid>":2})"},
      {"[1]2,3", "[1,2]"},
      {"[1] {\"a\":1}", R"({"a":1})"},
      {"[1]x", "[1]"},
      {"[\"\"]", R"([""])"},
      {R"(["a{b}[c]:d,e"])", R"(["a{b}[c]:d,e"])"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithoutGuids(Compact(c.input)), c.compact) << c.input;
}

TEST(JsonParseTest, ALaterContainerIsAddedToTheClosedRootAndBecomesTheResult) {
  JsonNodePtr second = JsonNode::Parse("{\"a\":1}[2]");
  // The result is the container opened last at the top level, so its text shows nothing of the
  // first root.
  EXPECT_EQ(second->ToText(), "[2]");
  // The first root holds it under a fresh key, so the two stay linked.
  JsonNodePtr tree = JsonNode::Parse("[1][2]");
  EXPECT_EQ(tree->ToText(), "[2]");
}

TEST(JsonParseTest, UnicodeEscapesAndInvalidBytesGiveValidUtf8) {
  struct Case {
    const char* input;
    const char* text;
  };
  // A surrogate pair joins into one code point: d83d and de00 give 0x10000 + (0x3D << 10) + 0x200
  // = U+1F600, four bytes of UTF-8. A half without its partner becomes EF BF BD and the character
  // after it is kept. Some literals are split in two because a C++ hex escape would otherwise
  // swallow the next letter.
  const Case cases[] = {
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["\ud83dx"])", "\xEF\xBF\xBDx"},
      {R"(["\ude00\ud83d"])", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"(["\ud83d\u0041"])", "\xEF\xBF\xBD" "A"},
      {"[\"caf\xC3\xA9\"]", "caf\xC3\xA9"},
      {"[\"a\xFF" "b\"]", "a\xEF\xBF\xBD" "b"},
      {"[\"\xC3\"]", "\xEF\xBF\xBD"},
  };
  // GetText returns the decoded value, so the writer's escaping plays no part in the comparison.
  for (const Case& c : cases) EXPECT_EQ(JsonNode::Parse(c.input)->GetAt(0)->GetText(), c.text) << c.input;
  EXPECT_EQ(JsonNode::Parse("{\"k\xFF\":1}")->ToText(), "{\"k\xEF\xBF\xBD\":1}");
}

TEST(JsonParseTest, ErrorsAreFormatErrorsWithTheirOwnMessages) {
  struct Case {
    const char* input;
    const char* message;
  };
  // The comma in "1," ends the value and tries to store it with no container open, which fails,
  // whereas a bare 42 is never stored and simply gives no tree. An escape cut off by the end of
  // input reports its missing digits, not the open quote.
  const Case cases[] = {
      {"[1]]", "too many closing brackets"},
      {"]", "too many closing brackets"},
      {"[\"open", "unbalanced quotes"},
      {"[\"a\\", "unbalanced quotes"},
      {"1,", "outside any container"},
      {"[1] 2]", "too many closing brackets"},
      {R"(["\u12"])", "four hexadecimal digits"},
      {R"(["\u12G4"])", "four hexadecimal digits"},
      {"[\"\\u00", "four hexadecimal digits"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT([&] { JsonNode::Parse(c.input); }, ThrowsMessage<JsonFormatError>(HasSubstr(c.message))) << c.input;
  }
}

TEST(JsonParseTest, NestingIsBoundedWithoutTouchingTheStack) {
  const int limit = JsonNode::kMaxDepth;
  const std::string deepest = std::string(limit, '[') + std::string(limit, ']');
  JsonNodePtr root = JsonNode::Parse(deepest);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->ToText(), deepest);
  // No bracket is closed here, so the error has to come from the opening bracket that passes the
  // limit.
  EXPECT_THROW(JsonNode::Parse(std::string(limit + 1, '[')), JsonFormatError);
  EXPECT_THROW(JsonNode::Parse(std::string(100000, '[')), JsonFormatError);
  // Depth counts open containers only: many closed ones in a row are fine.
  std::string wide = "[";
  // Each round opens and closes two levels inside the outer array, so depth never passes three.
  // The comma after the last one adds no element, which keeps the count at 5000.
  for (int i = 0; i < 5000; ++i) wide += "[[]],";
  wide += "]";
  EXPECT_EQ(JsonNode::Parse(wide)->Count(), 5000);
}

TEST(JsonWriteTest, IndentedLayout) {
  JsonNodePtr root = JsonNode::Parse(R"({"empty":[],"list":[1,{"k":"v"}],"o":{}})");
  // An empty container still takes two lines, its closing bracket standing at the indent of its
  // own key.
  EXPECT_EQ(root->ToIndentedText(2),
            "{\n"
            "  \"empty\": [\n"
            "  ],\n"
            "  \"list\": [\n"
            "    1,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ],\n"
            "  \"o\": {\n"
            "  }\n"
            "}");
  // The flag is set on the node inside the tree, and the object below that array is written
  // compactly with it.
  root->GetByKey("list")->AsArrayNode()->ForceCompact = true;
  EXPECT_EQ(root->ToIndentedText(1), "{\n \"empty\": [\n ],\n \"list\": [1,{\"k\":\"v\"}],\n \"o\": {\n }\n}");
  // A negative step indents nothing rather than failing.
  EXPECT_EQ(JsonNode::Parse("[1]")->ToIndentedText(-4), "[\n1\n]");
}

TEST(JsonWriteTest, KeysAndStringsAreEscapedAndPlaceholdersWriteNull) {
  auto object = std::make_shared<JsonObject>();
  object->SetByKey("q\"k", JsonNode::FromText("a\\b\n\x01\x0B\xC3\xA9"));
  // The newline gets its short escape, while the control bytes 0x01 and 0x0B and the UTF-8 bytes
  // pass through as they are.
  EXPECT_EQ(object->ToText(), "{\"q\\\"k\":\"a\\\\b\\n\x01\x0B\xC3\xA9\"}");
  EXPECT_EQ(object->GetByKey("missing")->ToText(), "null");
  // What the writer escapes, the parser reads back.
  EXPECT_EQ(JsonNode::Parse(object->ToText())->GetByKey("q\"k")->GetText(), "a\\b\n\x01\x0B\xC3\xA9");
}

TEST(JsonWriteTest, ATreeThatContainsItselfOrNestsTooDeepIsAnError) {
  auto outer = std::make_shared<JsonArray>();
  auto inner = std::make_shared<JsonObject>();
  outer->Append(inner);
  // The two containers now own each other through shared pointers, so neither would be freed until
  // one link is removed.
  inner->SetByKey("back", outer);
  EXPECT_THAT([&] { outer->ToText(); }, ThrowsMessage<JsonWriteError>(HasSubstr("contains itself")));
  EXPECT_THROW(outer->ToIndentedText(2), JsonWriteError);
  inner->RemoveKey("back");  // breaks the cycle so that both are freed
  EXPECT_EQ(outer->ToText(), "[{}]");

  JsonNodePtr deep = std::make_shared<JsonArray>();
  JsonNodePtr root = deep;
  // Counting the root, the chain holds kMaxDepth + 1 containers after this loop, one more than the
  // writer accepts.
  for (int i = 0; i < JsonNode::kMaxDepth; ++i) {
    JsonNodePtr next = std::make_shared<JsonArray>();
    deep->Append(next);
    deep = next;
  }
  // Far deeper still, it is freed without running out of stack.
  for (int i = 0; i < 200000; ++i) {
    // Arrays and objects alternate so that freeing the chain passes through both kinds of
    // container.
    JsonNodePtr next = i % 2 ? JsonNodePtr(std::make_shared<JsonArray>()) : std::make_shared<JsonObject>();
    deep->Append(next);
    deep = next;
  }
  // With this reference gone the root alone keeps the chain alive, and the whole of it is freed
  // when the root goes out of scope at the end of the test.
  deep = nullptr;
  EXPECT_THAT([&] { root->ToText(); }, ThrowsMessage<JsonWriteError>(HasSubstr("deeper than")));
}

TEST(JsonEscapeTest, OnlyQuotesBackslashesAndTheFiveShortEscapes) {
  const std::string plain(100, 'x');
  EXPECT_EQ(JsonNode::Escape(plain), plain);
  EXPECT_EQ(JsonNode::Escape("say \"hi\""), "say \\\"hi\\\"");
  EXPECT_EQ(JsonNode::Escape("\b\t\n\f\r\\"), "\\b\\t\\n\\f\\r\\\\");
  // The slash is written bare, although the parser also accepts it escaped.
  EXPECT_EQ(JsonNode::Escape("\x0B\x01/\xC3\xA9"), "\x0B\x01/\xC3\xA9");
  EXPECT_EQ(JsonNode::Escape(""), "");
}

}  // namespace
}  // namespace moon::res
