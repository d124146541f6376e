/*
 * Checks a lenient JSON-like parser, the object type built on it and a small login record. The
 * parser also accepts single quotes, '=' or '=>' for ':', ';' for ',' and comments. Many malformed
 * texts give an absent value instead of an error, while bad keys, bad hex digits and too deep
 * nesting throw. The helpers below turn the variant value into something that can be compared
 * without throwing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Exception.h"
#include "net/web/SdkJson.h"

namespace moon::net {
namespace {

using ObjectPtr = std::shared_ptr<SdkJsonObject>;

SdkJsonValue Parse(const std::string& text) { return SdkJsonParser(text).ParseValue(); }


// Gives null for every other kind of value, so callers assert on the result before using it.
ObjectPtr ObjectOf(const SdkJsonValue& value) {
  const auto* object = std::get_if<ObjectPtr>(&value);
  return object ? *object : nullptr;
}

ObjectPtr ParseObject(const std::string& text) { return ObjectOf(Parse(text)); }

bool IsAbsent(const SdkJsonValue& value) { return std::holds_alternative<std::monostate>(value); }

// The placeholder equals none of the expected texts, so a value of the wrong kind fails the
// comparison with a readable message.
std::string Text(const SdkJsonValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : "<not a text>";
}

TEST(SdkJsonParser, ReadsPairsWithEverySeparatorAndQuote) {
  // All forms hold the same two pairs. A '#' or '//' comment ends at a line feed or a carriage
  // return.
  for (const char* text : {"{'a':'b','c':'d'}", "{'a'='b';'c'=>'d'}", R"({"a":"b","c":"d"})", R"({"a"="b";"c"=>"d"})",
                           "{/* note */ 'a':'b', # line\n 'c':'d'}", "{'a':'b' // line\r,'c':'d'}",
                           " \t\r\n{ 'a' : 'b' , 'c' : 'd' } "}) {
    ObjectPtr object = ParseObject(text);
    ASSERT_TRUE(object) << text;
    EXPECT_EQ(object->Count(), 2u) << text;
    EXPECT_EQ(Text(object->Get("a")), "b") << text;
    EXPECT_EQ(Text(object->Get("c")), "d") << text;
  }
}

TEST(SdkJsonParser, NestsObjects) {
  ObjectPtr object = ParseObject("{'a':{'b':'c'},'d':'e'}");
  ASSERT_TRUE(object);
  ObjectPtr inner = ObjectOf(object->Get("a"));
  ASSERT_TRUE(inner);
  EXPECT_EQ(Text(inner->Get("b")), "c");
  EXPECT_EQ(Text(object->Get("d")), "e");
}

TEST(SdkJsonParser, NonValuesAndMalformedObjects) {
  // A one-character non-value is stored as absent; a longer one spoils the object.
  ObjectPtr one = ParseObject("{'a':1}");
  ASSERT_TRUE(one);
  // The key is stored although its value is absent: Count tells this apart from a missing key, Get
  // does not.
  EXPECT_EQ(one->Count(), 1u);
  EXPECT_TRUE(IsAbsent(one->Get("a")));
  // One character outside ASCII counts as one character too.
  ObjectPtr wide = ParseObject("{'a':\xC3\xA9}");
  // The value is two bytes long in UTF-8. Counted by bytes it would spoil the object, as the two
  // characters of 12 do below.
  ASSERT_TRUE(wide);
  EXPECT_TRUE(IsAbsent(wide->Get("a")));

  // An empty object counts as absent here too, as do a trailing comma, a missing separator, a
  // missing closing brace, arrays and bare words.
  for (const char* text : {"{}", "{ /* c */ }", "{'a':12}", "{'a':'b',}", "{'a' 'b'}", "{'a':'b'", "{", "{'a':[1]}",
                           "{'a':true}", "[]", "", "nothing", "/", "{/* unterminated"})
    EXPECT_TRUE(IsAbsent(Parse(text))) << text;
}

TEST(SdkJsonParser, KeyErrors) {
  EXPECT_THROW(Parse("{a:'b'}"), core::ArgumentError);
  // A key that is itself an object gives a different error from a bare word used as a key.
  EXPECT_THROW(Parse("{{'x':'y'}:'b'}"), core::InvalidCastError);
}

TEST(SdkJsonParser, StringsAndEscapes) {
  struct Case {
    const char* json;
    std::string expected;
  };
  const Case cases[] = {
      {R"('x\u0041y')", "xAy"},
      {R"('\q')", "q"},
      {R"('a\"b\\c\/d\'e')", "a\"b\\c/d'e"},
      {R"("t\tb\bn\nr\rf\f")", "t\tb\bn\nr\rf\f"},
      {R"("it's")", "it's"},
      {R"('say "hi"')", "say \"hi\""},
      {R"('\u00e9')", "\xC3\xA9"},
      {R"('\ud83d\ude00')", "\xF0\x9F\x98\x80"},
      {R"('\ud83dx')", "\xEF\xBF\xBDx"},
      {"'abc", ""},
      {"'abc\\", ""},
      {R"('\u41')", " 41"},
      {"'\xE4\xB8\xAD\\\xC3\xA9'", "\xE4\xB8\xAD\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Parse(c.json)), c.expected) << c.json;
  // Four characters are present here but are not hex digits, which is an error and not a
  // replacement.
  EXPECT_THROW(Parse(R"('\uZZZZ')"), core::FormatError);
}

TEST(SdkJsonParser, NextCleanSkipsCommentsAndWhiteSpace) {
  // The first call skips the blanks and "# c" up to the line feed and gives 'x'. The carriage
  // return ends "//c" before 'y'. A vertical tab does not count as white space, and a '/' that
  // opens no comment is returned as it is.
  SdkJsonParser parser(" \t# c\nx//c\ry/*c*/z\v/");
  EXPECT_EQ(parser.NextClean(), 'x');
  EXPECT_EQ(parser.NextClean(), 'y');
  EXPECT_EQ(parser.NextClean(), 'z');
  EXPECT_EQ(parser.NextClean(), '\v');
  EXPECT_EQ(parser.NextClean(), '/');
  EXPECT_EQ(parser.NextClean(), SdkJsonParser::kEnd);
  // The star after the opening slash cannot also close the comment, so this one is unterminated.
  EXPECT_EQ(SdkJsonParser("/*/").NextClean(), 0);
  EXPECT_EQ(SdkJsonParser("/x").NextClean(), '/');
}

TEST(SdkJsonParser, DeepNestingIsAnErrorNotACrash) {
  std::string deep;
  // An object that is merely unclosed gives an absent value, so the exception has to come from the
  // depth.
  for (int i = 0; i < 100000; ++i) deep += "{'a':";
  EXPECT_THROW(Parse(deep), core::FormatError);
}

TEST(SdkJsonObject, FromJsonTakesOnlyObjects) {
  // Anything but a non-empty object gives an object without entries instead of an error.
  EXPECT_EQ(SdkJsonObject::FromJson("{'k':'v'}").Count(), 1u);
  EXPECT_EQ(SdkJsonObject::FromJson("{}").Count(), 0u);
  EXPECT_EQ(SdkJsonObject::FromJson("'text'").Count(), 0u);
  EXPECT_EQ(SdkJsonObject::FromJson("garbage").Count(), 0u);
  EXPECT_EQ(SdkJsonObject::FromJson("{}").ToJson(), "{}");
}

TEST(SdkJsonObject, TextFormReadsBackAsTheSameObject) {
  SdkJsonObject object;
  object.Set("plain", std::string("value"));
  object.Set("quote\"key", std::string("say \"hi\", then \\ and 'bye'"));
  object.Set("lines", std::string("a\nb\r\tc\b\f\x01"));
  object.Set("empty", std::string());
  // Setting a key again replaces its value, so the count below is 5 and not 6.
  object.Set("plain", std::string("replaced"));
  auto inner = std::make_shared<SdkJsonObject>();
  // Structural characters inside a string must not be taken for the end of the object when the
  // text is read back.
  inner->Set("deep", std::string("}{,:"));
  object.Set("inner", inner);

  const std::string json = object.ToJson();
  EXPECT_EQ(json, object.ToString());
  const SdkJsonObject back = SdkJsonObject::FromJson(json);
  EXPECT_EQ(back.Count(), 5u) << json;
  EXPECT_EQ(Text(back.Get("plain")), "replaced");
  EXPECT_EQ(Text(back.Get("quote\"key")), "say \"hi\", then \\ and 'bye'");
  EXPECT_EQ(Text(back.Get("lines")), "a\nb\r\tc\b\f\x01");
  EXPECT_EQ(Text(back.Get("empty")), "");
  ObjectPtr backInner = ObjectOf(back.Get("inner"));
  ASSERT_TRUE(backInner) << json;
  EXPECT_EQ(Text(backInner->Get("deep")), "}{,:");
  EXPECT_TRUE(IsAbsent(back.Get("missing")));
}

TEST(SdkLoginInfo, KeepsA64BitNumber) {
  // The number is 2^53 + 1, which a double cannot hold: passing through one would give
  // 9007199254740992.
  SdkLoginInfo info(9007199254740993, "a", "b", "c", "d", "e");
  EXPECT_EQ(info.GetNumber(), 9007199254740993);
  // Joined in order, the five texts also show whether two of them were swapped.
  EXPECT_EQ(info.GetTextA() + info.GetTextB() + info.GetTextC() + info.GetTextD() + info.GetTextE(), "abcde");
  info.SetNumber(-1);
  info.SetTextE("z");
  EXPECT_EQ(info.GetNumber(), -1);
  EXPECT_EQ(info.GetTextE(), "z");
}

}  // namespace
}  // namespace moon::net
