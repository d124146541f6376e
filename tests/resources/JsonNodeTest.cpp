// The JSON document model: placeholders that attach on write (and on typed
// reads), entry order with freed positions reused, equality, and the typed
// reads with their defaults.
#include "resources/json/JsonNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

namespace moon::res {
namespace {

std::shared_ptr<JsonObject> Object() { return std::make_shared<JsonObject>(); }
std::shared_ptr<JsonArray> Array() { return std::make_shared<JsonArray>(); }

// Accepts the 8-4-4-4-12 form in lower case. Comparing `hyphen` with the character test rejects
// both a missing hyphen and one in the wrong place. The casts matter because the <cctype>
// functions are undefined for negative char values.
bool IsGuid(const std::string& key) {
  if (key.size() != 36) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen != (key[i] == '-')) return false;
    if (!hyphen && !std::isxdigit(static_cast<unsigned char>(key[i]))) return false;
    if (!hyphen && std::isupper(static_cast<unsigned char>(key[i]))) return false;
  }
  return true;
}

std::vector<std::string> Keys(const JsonObject& object) {
  std::vector<std::string> keys;
  for (const JsonObject::Entry& entry : object) keys.push_back(entry.key);
  return keys;
}

TEST(JsonPlaceholderTest, NumericReadOfAMissingKeyAddsItButATextReadDoesNot) {
  JsonNodePtr root = JsonNode::Parse(R"({"a":1})");
  EXPECT_EQ(root->GetByKey("missing")->GetText(), "");
  EXPECT_EQ(root->Count(), 1);
  // The static conversion treats the placeholder as absent and returns 0 without touching the
  // tree, unlike GetInt below, which attaches a 0 under the key. The count checks therefore have
  // to precede the GetInt call.
  EXPECT_EQ(JsonNode::ToIntOrZero(root->GetByKey("missing").get()), 0);
  EXPECT_EQ(root->Count(), 1);

  EXPECT_EQ(root->GetByKey("missing")->GetInt(), 0);
  EXPECT_EQ(root->ToText(), R"({"a":1,"missing":0})");
  EXPECT_FALSE(root->GetByKey("flag")->GetBool());
  EXPECT_EQ(root->ToText(), R"({"a":1,"missing":0,"flag":false})");
}

TEST(JsonPlaceholderTest, WritesThroughAChainBuildTheMissingContainers) {
  auto root = Object();
  // Both GetByKey calls return placeholders and change nothing. SetInt is what attaches: the
  // number goes into a new object under "second", and that object goes into the root under
  // "first".
  root->GetByKey("first")->GetByKey("second")->SetInt(5);
  EXPECT_EQ(root->ToText(), R"({"first":{"second":5}})");

  // Asking a missing node for a position makes it an array, while asking for a key makes it an
  // object. The position itself is not kept: the value lands at 0, not 3, and no nulls fill the
  // gap.
  root->GetByKey("list")->GetAt(3)->SetBool(true);
  root->GetByKey("list")->Append(JsonNode::FromText("x"));
  // AsArrayNode on a placeholder attaches an empty array and returns it, so the Append reaches the
  // tree.
  root->GetByKey("made")->AsArrayNode()->Append(JsonNode::FromNumber(1));
  EXPECT_EQ(root->ToText(), R"({"first":{"second":5},"list":[true,"x"],"made":[1]})");
}

TEST(JsonPlaceholderTest, OutOfRangeOnAnArrayAppendsAndAKeyIsDropped) {
  auto array = Array();
  array->Append(JsonNode::FromNumber(1));
  array->Append(JsonNode::FromNumber(2));
  JsonNodePtr beyond = array->GetAt(5);
  EXPECT_EQ(beyond->Kind(), JsonNodeKind::None);
  // The write appends at position 2, the end of the array, whatever position was asked for.
  beyond->SetBool(true);
  array->GetByKey("ignored")->SetText("lost");  // text writes do not attach
  array->GetByKey("ignored")->SetDouble(0.5);
  EXPECT_EQ(array->ToText(), "[1,2,true,0.5]");
}

TEST(JsonPlaceholderTest, AttachesOnceAndThenRefusesFurtherWrites) {
  auto root = Object();
  // `slot` stays a placeholder after it attaches and does not turn into the stored number. Code
  // that wants to read or change that number must fetch it from the root again.
  JsonNodePtr slot = root->GetByKey("n");
  slot->SetInt(1);
  EXPECT_EQ(slot->GetInt(), 0);  // spent: a read gives the default, attaches nothing
  EXPECT_THROW(slot->SetInt(2), core::InvalidOperationError);
  EXPECT_EQ(root->ToText(), R"({"n":1})");
  // A dropped pending placeholder leaves the tree as it was.
  root->GetByKey("never")->GetByKey("deeper");
  EXPECT_EQ(root->Count(), 1);
}

TEST(JsonObjectTest, KeepsInsertionOrderAndReusesTheLastFreedPosition) {
  auto object = Object();
  for (const char* key : {"a", "b", "c"}) object->SetByKey(key, JsonNode::FromText(key));
  EXPECT_EQ(object->GetAt(0)->GetText(), "a");
  EXPECT_EQ(object->GetAt(2)->GetText(), "c");
  // An object gives a null pointer for a position out of range, where an array gives a
  // placeholder, so chained calls on this result need a null check first.
  EXPECT_EQ(object->GetAt(3), nullptr);
  EXPECT_EQ(object->GetAt(-1), nullptr);

  // Removal frees position 0 without shifting "b" and "c", and the next new key takes that
  // position. Insertion order therefore holds only until something is removed.
  object->RemoveKey("a");
  object->SetByKey("d", JsonNode::FromText("d"));
  EXPECT_EQ(object->GetAt(0)->GetText(), "d");
  EXPECT_EQ(Keys(*object), (std::vector<std::string>{"d", "b", "c"}));

  // Last freed, first reused.
  object->RemoveKey("b");
  object->RemoveKey("c");
  // "b" freed position 1 and then "c" freed position 2, so "e" takes 2 and "f" takes 1. That is
  // why "f" comes before "e" in the text.
  object->SetByKey("e", JsonNode::FromText("e"));
  object->SetByKey("f", JsonNode::FromText("f"));
  EXPECT_EQ(object->ToText(), R"({"d":"d","f":"f","e":"e"})");

  object->SetAt(1, JsonNode::FromNumber(9));  // keeps the key
  object->SetAt(7, JsonNode::FromNumber(9));  // out of range: nothing
  EXPECT_EQ(object->ToText(), R"({"d":"d","f":9,"e":"e"})");
  // Removal hands back the removed node, or a null pointer when the position or key does not
  // exist.
  EXPECT_EQ(object->RemoveAt(0)->GetText(), "d");
  EXPECT_EQ(object->RemoveAt(5), nullptr);
  EXPECT_EQ(object->RemoveKey("gone"), nullptr);
  EXPECT_EQ(object->Count(), 2);
}

TEST(JsonObjectTest, LargeObjectsFindReplaceAndRemoveThroughTheirIndex) {
  auto object = Object();
  for (int i = 0; i < 100; ++i) object->SetByKey("k" + std::to_string(i), JsonNode::FromNumber(i));
  // Setting an existing key replaces its value in place, so the count stays at 100.
  object->SetByKey("k42", JsonNode::FromText("replaced"));
  EXPECT_EQ(object->Count(), 100);
  EXPECT_EQ(object->GetByKey("k42")->GetText(), "replaced");
  EXPECT_EQ(object->RemoveKey("k7")->GetInt(), 7);
  EXPECT_EQ(object->GetByKey("k7")->Kind(), JsonNodeKind::None);
  // "k7" held position 7, so "new" goes there. The GetByKey("k7") before it only made a
  // placeholder that was never written, so it did not take the position. "k99" must still be found
  // after the removal and reuse.
  object->SetByKey("new", JsonNode::FromNumber(-1));
  EXPECT_EQ(object->GetAt(7)->GetInt(), -1);
  EXPECT_EQ(object->GetByKey("k99")->GetInt(), 99);
}

TEST(JsonObjectTest, AppendAndAnEmptyKeyAddUnderFreshGuidKeys) {
  auto object = Object();
  object->Append(JsonNode::FromNumber(1));
  object->Append(JsonNode::FromNumber(2));
  object->AddWithKey(std::nullopt, JsonNode::FromNumber(3));
  object->AddWithKey("", JsonNode::FromNumber(4));
  const std::vector<std::string> keys = Keys(*object);
  ASSERT_EQ(keys.size(), 4u);
  for (const std::string& key : keys) EXPECT_TRUE(IsGuid(key)) << key;
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 4u);
  // Index 14 is the first digit of the third group (8 + 1 + 4 + 1), where a GUID carries its
  // version.
  EXPECT_EQ(keys[0][14], '4');  // version 4
}

TEST(JsonContainerTest, NullLikeValuesAreStoredAsANewJsonNull) {
  auto array = Array();
  array->Append(JsonNode::FromNumber(1));
  array->SetAt(0, nullptr);
  // Position 9 is out of range, so the array appends, whereas SetAt on an object ignores such a
  // position. The placeholder is not stored itself; a JsonNull takes its place.
  array->SetAt(9, std::make_shared<JsonPlaceholder>(array, std::nullopt));
  EXPECT_EQ(array->Count(), 2);
  EXPECT_EQ(array->ToText(), "[null,null]");
  EXPECT_TRUE(array->GetAt(0)->IsNull());

  auto object = Object();
  object->SetByKey("a", nullptr);
  EXPECT_TRUE(object->GetByKey("a")->IsNull());
}

TEST(JsonContainerTest, RemoveNodeUsesEachKindsEquality) {
  auto array = Array();
  JsonNodePtr flag = JsonNode::FromBool(true);
  for (JsonNodePtr node : {JsonNode::FromText("a"), flag, JsonNode::FromText("b")}) array->Append(node);
  JsonNodePtr equalText = JsonNode::FromText("a");
  // The array returns the node passed in, not the one it removed, and does so even when nothing
  // matched, as with `flag` below. The result therefore does not show whether the array changed.
  EXPECT_EQ(array->RemoveNode(equalText), equalText);
  // A boolean equals no node, not even itself: the array keeps it.
  EXPECT_EQ(array->RemoveNode(flag), flag);
  EXPECT_EQ(array->ToText(), R"([true,"b"])");

  auto object = Object();
  object->SetByKey("x", flag);
  object->SetByKey("y", JsonNode::FromNumber(2));
  // An object reports a miss with a null pointer, unlike an array.
  EXPECT_EQ(object->RemoveNode(JsonNode::FromText("nothing")), nullptr);
  EXPECT_EQ(object->RemoveNode(flag), flag);  // node equality finds it by identity
  EXPECT_EQ(object->ToText(), R"({"y":2})");
}

TEST(JsonEqualityTest, Matrix) {
  auto null1 = std::make_shared<JsonNull>();
  auto null2 = std::make_shared<JsonNull>();
  auto array = Array();
  // This placeholder is only compared, never written or read as a number, so the array stays
  // empty.
  JsonNodePtr placeholder = array->GetAt(0);
  JsonNodePtr one = JsonNode::FromNumber(1);
  JsonNodePtr trueNode = JsonNode::FromBool(true);
  // A typed null pointer selects the overload that takes nodes rather than the one that takes a
  // Variant.
  const JsonNode* absent = nullptr;

  // A null pointer, a JsonNull, a placeholder and an empty Variant all count as the same null.
  EXPECT_TRUE(JsonNode::NodeEquals(absent, null1.get()));
  EXPECT_TRUE(JsonNode::NodeEquals(absent, placeholder.get()));
  EXPECT_TRUE(JsonNode::NodeEquals(absent, absent));
  EXPECT_TRUE(JsonNode::NodeEquals(null1.get(), null2.get()));
  EXPECT_TRUE(JsonNode::NodeEquals(placeholder.get(), core::Variant()));
  EXPECT_FALSE(JsonNode::NodeEquals(absent, one.get()));
  // The get() calls on temporaries are valid here because the temporaries live until the end of
  // the full expression; a stored pointer would dangle.
  EXPECT_TRUE(JsonNode::NodeEquals(JsonNode::FromText("s").get(), JsonNode::FromText("s").get()));
  EXPECT_TRUE(JsonNode::NodeEquals(JsonNode::FromText("s").get(), core::Variant("s")));
  EXPECT_FALSE(JsonNode::NodeEquals(JsonNode::FromText("s").get(), JsonNode::FromText("S").get()));
  // Numbers compare by value across numeric types, but the text "1" does not equal the number 1.
  EXPECT_TRUE(JsonNode::NodeEquals(one.get(), core::Variant(1)));
  EXPECT_TRUE(JsonNode::NodeEquals(one.get(), core::Variant(std::uint8_t{1})));
  EXPECT_TRUE(JsonNode::NodeEquals(one.get(), core::Variant(1.0f)));
  EXPECT_TRUE(JsonNode::NodeEquals(one.get(), JsonNode::FromNumber(1.0).get()));
  EXPECT_FALSE(JsonNode::NodeEquals(one.get(), core::Variant("1")));
  // Containers compare by identity, so two empty arrays differ. Two boolean nodes also compare by
  // identity, while a boolean node against a boolean Variant compares by value.
  EXPECT_FALSE(JsonNode::NodeEquals(Array().get(), Array().get()));
  EXPECT_FALSE(JsonNode::NodeEquals(trueNode.get(), JsonNode::FromBool(true).get()));
  EXPECT_TRUE(JsonNode::NodeEquals(trueNode.get(), trueNode.get()));
  EXPECT_TRUE(JsonNode::NodeEquals(trueNode.get(), core::Variant(true)));
  EXPECT_FALSE(JsonNode::NodeEquals(trueNode.get(), core::Variant(1)));
  EXPECT_TRUE(JsonNode::NodeNotEquals(one.get(), core::Variant(2)));

  // 0.0 and -0.0 are equal as doubles, so their hashes must agree even though their bits differ.
  EXPECT_EQ(JsonNode::FromNumber(0.0)->HashCode(), JsonNode::FromNumber(-0.0)->HashCode());
  EXPECT_EQ(JsonNode::FromText("abc")->HashCode(), JsonNode::FromText("abc")->HashCode());
  EXPECT_EQ(trueNode->HashCode(), 1);
}

TEST(JsonTypedReadTest, BooleansFromText) {
  struct Case {
    JsonNodePtr node;
    bool expected;
  };
  // This is not a numeric test: the number 0 reads as true. Text is false when it is empty or
  // spells "false" in any letter case with blanks around it; other text, even "no", is true.
  const Case cases[] = {
      {JsonNode::FromNumber(0), true},         {JsonNode::FromText(" FALSE "), false},
      {JsonNode::FromText("no"), true},        {JsonNode::FromText(""), false},
      {JsonNode::FromText("True"), true},      {Array(), false},
      {std::make_shared<JsonNull>(), false},   {JsonNode::FromBool(true), true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.node->GetBool(), c.expected) << c.node->ToText();
}

TEST(JsonTypedReadTest, NumbersConvertWithDefinedLimits) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    std::int32_t asInt;
  };
  // Fractions are cut toward zero, values out of range stop at the nearest limit, and NaN gives 0.
  // A bare cast would be undefined for the last three rows. The minimum is written as a
  // subtraction because 2147483648 does not fit a 32-bit int.
  const Case cases[] = {{3.9, 3}, {-3.9, -3}, {1e10, 2147483647}, {-1e10, -2147483647 - 1}, {kNaN, 0}};
  for (const Case& c : cases) EXPECT_EQ(JsonNode::FromNumber(c.value)->GetInt(), c.asInt) << c.value;
  EXPECT_EQ(JsonNode::FromNumber(1e300)->GetFloat(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(JsonNode::FromNumber(-1e300)->GetFloat(), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(JsonNode::FromNumber(0.5)->GetFloat(), 0.5f);

  // Strings read their text with the lenient reader; 0 when it does not read.
  struct TextCase {
    const char* text;
    double value;
  };
  // A trailing minus or a pair of parentheses also means negative, and commas may separate digits
  // once a digit has come. Two signs, as in "--1" or "(-1)", make the text unreadable and give 0.
  const TextCase texts[] = {{" 12 ", 12},     {"-1.5e2", -150}, {"1,234.5", 1234.5}, {"(7)", -7},
                            {"7-", -7},       {"+.5", 0.5},     {"abc", 0},          {"1e", 0},
                            {"--1", 0},       {",1", 0},        {"(-1)", 0},         {"", 0}};
  for (const TextCase& c : texts) EXPECT_EQ(JsonNode::FromText(c.text)->GetDouble(), c.value) << c.text;
  // Overflowing text gives infinity, not the 0 used for text that does not read.
  EXPECT_EQ(JsonNode::FromText("1e400")->GetDouble(), std::numeric_limits<double>::infinity());
}

TEST(JsonTypedReadTest, TextsOfTheKindsAndWritesThatDoNotParse) {
  EXPECT_EQ(JsonNode::FromBool(true)->GetText(), "True");
  EXPECT_EQ(std::make_shared<JsonNull>()->GetText(), "null");
  // Numbers are written with at most 15 significant digits, which hides the binary error of 0.1
  // and rounds the 16-digit value below to 1.23456789012346E+15. Exponent form starts at 1E+15
  // and, for small values, appears at 1E-05 while 0.0001 stays plain.
  EXPECT_EQ(JsonNode::FromNumber(0.1)->GetText(), "0.1");
  EXPECT_EQ(JsonNode::FromNumber(1e15)->GetText(), "1E+15");
  EXPECT_EQ(JsonNode::FromNumber(123456789012345.0)->GetText(), "123456789012345");
  EXPECT_EQ(JsonNode::FromNumber(-999999999999999.0)->GetText(), "-999999999999999");
  EXPECT_EQ(JsonNode::FromNumber(1234567890123456.0)->GetText(), "1.23456789012346E+15");
  EXPECT_EQ(JsonNode::FromNumber(-0.0)->GetText(), "-0");
  EXPECT_EQ(JsonNode::FromNumber(0.0)->GetText(), "0");
  EXPECT_EQ(JsonNode::FromNumber(0.0001)->GetText(), "0.0001");
  EXPECT_EQ(JsonNode::FromNumber(0.00001)->GetText(), "1E-05");
  EXPECT_EQ(JsonNode::FromNumber(1.0 / 3)->GetText(), "0.333333333333333");
  EXPECT_EQ(JsonNode::FromNumber(std::numeric_limits<double>::quiet_NaN())->GetText(), "NaN");
  EXPECT_EQ(JsonNode::FromNumber(-std::numeric_limits<double>::infinity())->GetText(), "-Infinity");

  JsonNodePtr number = JsonNode::FromNumber(5);
  // Text that does not parse leaves the old value, here 5. "-Infinity" does parse, so the form
  // GetText writes for it can be set again.
  number->SetText("not a number");
  EXPECT_EQ(number->GetDouble(), 5);
  number->SetText("-Infinity");
  EXPECT_EQ(number->GetDouble(), -std::numeric_limits<double>::infinity());
  JsonNodePtr flag = JsonNode::FromBool(true);
  flag->SetText("maybe");
  EXPECT_TRUE(flag->GetBool());
  flag->SetText(" False");
  EXPECT_FALSE(flag->GetBool());
  JsonNodePtr text = JsonNode::FromText("a");
  // The node keeps its text kind and stores the written form, so ToText still quotes it. SetBool
  // stores lower-case "false", while a boolean node's own GetText gives "True" or "False".
  text->SetInt(12);
  EXPECT_EQ(text->GetText(), "12");
  text->SetBool(false);
  EXPECT_EQ(text->ToText(), R"("false")");
}

TEST(JsonTypedReadTest, StaticConversionsTreatNullLikesAsAbsent) {
  auto array = Array();
  JsonNodePtr placeholder = array->GetAt(0);
  EXPECT_EQ(JsonNode::ValueOrNull(placeholder.get()), std::nullopt);
  EXPECT_EQ(JsonNode::ValueOrNull(std::make_shared<JsonNull>().get()), std::nullopt);
  EXPECT_EQ(JsonNode::ValueOrNull(JsonNode::FromBool(false).get()), "False");
  EXPECT_EQ(JsonNode::ToDoubleOrZero(nullptr), 0);
  EXPECT_FALSE(JsonNode::ToBoolOrFalse(placeholder.get()));
  EXPECT_EQ(JsonNode::ToFloatOrZero(JsonNode::FromText("2.5").get()), 2.5f);
  // None of the static conversions attached the placeholder; calling GetBool on it directly would
  // have added a false.
  EXPECT_EQ(array->Count(), 0);
}

}  // namespace
}  // namespace moon::res
