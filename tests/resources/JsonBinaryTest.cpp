// The binary form of JSON trees: its exact bytes, round trips through
// bytes, streams, files and Base64, and malformed or truncated input.
#include "resources/json/JsonBinary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/json/JsonNode.h"
#include "support/FileText.h"

namespace moon::res {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes BinaryOf(const JsonNode& node) {
  JsonBinaryWriter writer;
  node.WriteBinary(writer);
  return writer.Take();
}

JsonNodePtr Read(const Bytes& bytes) {
  JsonBinaryReader reader(bytes);
  return JsonNode::ReadBinary(reader);
}

TEST(JsonBinaryTest, BytesOfEachKind) {
  struct Case {
    JsonNodePtr node;
    Bytes bytes;
  };
  auto array = std::make_shared<JsonArray>();
  auto object = std::make_shared<JsonObject>();
  object->SetByKey("k", JsonNode::FromNumber(1));
  const Case cases[] = {
      {JsonNode::FromText("x"), {3, 1, 'x'}},
      {JsonNode::FromBool(true), {6, 1}},
      {JsonNode::FromBool(false), {6, 0}},
      {std::make_shared<JsonNull>(), {5}},
      {array, {1, 0, 0, 0, 0}},
      {JsonNode::FromNumber(1.0), {4, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {object, {2, 1, 0, 0, 0, 1, 'k', 4, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {array->GetAt(0), {}},  // a placeholder has no binary form
  };
  for (const Case& c : cases) EXPECT_EQ(BinaryOf(*c.node), c.bytes) << c.node->ToText();

  // Lengths of 128 bytes and more take further 7-bit groups.
  const Bytes long_text = BinaryOf(*JsonNode::FromText(std::string(300, 'a')));
  EXPECT_EQ(Bytes(long_text.begin(), long_text.begin() + 3), (Bytes{3, 0xAC, 0x02}));
  EXPECT_EQ(long_text.size(), 303u);
}

TEST(JsonBinaryTest, RoundTripKeepsKindsValuesAndEntryOrder) {
  JsonNodePtr tree = JsonNode::Parse(
      R"({"z":[1.5,-0,"caf\u00e9",true,false,null,{}],"a":{"n":123456789.125,"s":"\ud83d\ude00 line\n"},"m":[]})");
  tree->GetByKey("z")->Append(JsonNode::FromNumber(std::numeric_limits<double>::infinity()));
  const JsonNodePtr back = Read(BinaryOf(*tree));
  EXPECT_EQ(back->ToText(), tree->ToText());
  EXPECT_TRUE(back->GetByKey("z")->GetAt(5)->IsNull());
  EXPECT_TRUE(std::signbit(back->GetByKey("z")->GetAt(1)->GetDouble()));

  // A repeated key replaces; an empty key gets a fresh GUID key.
  const JsonNodePtr object = Read({2, 3, 0, 0, 0, 1, 'a', 5, 1, 'a', 6, 7, 0, 6, 0});
  ASSERT_EQ(object->Count(), 2);
  EXPECT_TRUE(object->GetByKey("a")->GetBool());  // any non-zero byte is true
  EXPECT_EQ(object->GetAt(1)->Kind(), JsonNodeKind::Boolean);
  EXPECT_EQ(object->ToText().size(), std::string(R"({"a":true,"":false})").size() + 36);
  // A count of zero or below is an empty container.
  EXPECT_EQ(Read({1, 0xFF, 0xFF, 0xFF, 0xFF})->Count(), 0);
}

TEST(JsonBinaryTest, MalformedAndTruncatedInputFailsWithoutAPartialTree) {
  EXPECT_THROW(Read({}), EndOfDataError);
  EXPECT_THAT([] { Read({7}); }, testing::ThrowsMessage<JsonFormatError>(testing::EndsWith(": 7")));
  EXPECT_THROW(Read({0}), JsonFormatError);
  EXPECT_THROW(Read({1, 0, 0}), EndOfDataError);
  EXPECT_THROW(Read({4, 1, 2, 3}), EndOfDataError);
  EXPECT_THROW(Read({6}), EndOfDataError);
  // A count far beyond the data runs out of data; nothing is reserved for it.
  EXPECT_THROW(Read({1, 0xFF, 0xFF, 0xFF, 0x7F, 5, 5}), EndOfDataError);
  // A string length beyond the data, or beyond five 7-bit groups.
  EXPECT_THROW(Read({3, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a'}), EndOfDataError);
  EXPECT_THROW(Read({3, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), JsonFormatError);
  EXPECT_THROW(Read({3, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), JsonFormatError);
  EXPECT_THROW(Read({3, 5, 'a'}), EndOfDataError);
  // Every truncation of a valid form fails the same way.
  const Bytes whole = BinaryOf(*JsonNode::Parse(R"({"k":[1,"two",true,null]})"));
  for (std::size_t size = 0; size < whole.size(); ++size)
    EXPECT_THROW(Read(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size))), EndOfDataError)
        << size;
}

TEST(JsonBinaryTest, InvalidUtf8BecomesTheReplacementCharacter) {
  const JsonNodePtr node = Read({3, 3, 'a', 0xFF, 'b'});
  EXPECT_EQ(node->GetText(), "a\xEF\xBF\xBD" "b");
}

TEST(JsonBinaryTest, NestingIsBounded) {
  Bytes deep;
  for (int i = 0; i < JsonNode::kMaxDepth; ++i) deep.insert(deep.end(), {1, 1, 0, 0, 0});
  Bytes ok = deep;
  ok.insert(ok.end(), {5});
  EXPECT_EQ(Read(ok)->Count(), 1);
  Bytes too_deep = deep;
  too_deep.insert(too_deep.end(), {1, 0, 0, 0, 0});
  EXPECT_THROW(Read(too_deep), JsonFormatError);

  auto cycle = std::make_shared<JsonArray>();
  cycle->Append(cycle);
  EXPECT_THROW(BinaryOf(*cycle), JsonWriteError);
  cycle->RemoveAt(0);
}

TEST(JsonBinaryTest, StreamsFilesAndBase64) {
  const JsonNodePtr tree = JsonNode::Parse(R"({"a":[1,2],"b":"x"})");

  std::stringstream stream;
  stream << "head";
  tree->WriteBinaryToStream(stream);
  stream.seekg(4);
  EXPECT_EQ(JsonNode::ReadBinaryFromStream(stream)->ToText(), tree->ToText());

  lua::test::TempFolder folder;
  const std::filesystem::path path = folder.root() / "deep" / "er" / "tree.bin";
  tree->WriteBinaryToFile(path);
  EXPECT_EQ(JsonNode::ReadBinaryFromFile(path)->ToText(), tree->ToText());
  // An existing longer file is not truncated: its tail stays, and reading
  // still gives the node written.
  const std::string longer = folder.Write("long.bin", std::string(100, '#'));
  JsonNode::FromText("x")->WriteBinaryToFile(longer);
  EXPECT_EQ(test::ReadFileText(longer), "\x03\x01x" + std::string(97, '#'));
  EXPECT_EQ(JsonNode::ReadBinaryFromFile(longer)->GetText(), "x");
  EXPECT_THROW(JsonNode::ReadBinaryFromFile(folder.root() / "missing.bin"), core::IoError);

  const std::string base64 = tree->WriteBinaryToBase64();
  EXPECT_EQ(JsonNode::FromBool(true)->WriteBinaryToBase64(), "BgE=");
  EXPECT_EQ(JsonNode::ReadBinaryFromBase64(base64)->ToText(), tree->ToText());
  EXPECT_EQ(JsonNode::ReadBinaryFromBase64(" Bg\nE=\t")->ToText(), "true");
  EXPECT_THROW(JsonNode::ReadBinaryFromBase64("B*E="), core::FormatError);
}

}  // namespace
}  // namespace moon::res
