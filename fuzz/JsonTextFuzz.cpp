// Outside text through the forgiving JSON parser and the plain-value codec.
// Every failure must be a format error, never a crash; a parsed tree must
// write itself, and its compact text and binary form must give the same
// tree back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "resources/json/JsonBinary.h"
#include "resources/json/JsonCodec.h"
#include "resources/json/JsonNode.h"

using moon::res::JsonNode;
using moon::res::JsonNodePtr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    moon::res::JsonCodec::Deserialize(text);
    moon::res::JsonCodec::LastErrorSnippet();
  } catch (const moon::res::JsonFormatError&) {
  }
  JsonNodePtr root;
  try {
    root = JsonNode::Parse(text);
  } catch (const moon::res::JsonFormatError&) {
    return 0;
  }
  if (!root) return 0;
  const std::string compact = root->ToText();
  root->ToIndentedText(2);
  if (JsonNode::Parse(compact)->ToText() != compact) std::abort();
  moon::res::JsonBinaryWriter writer;
  root->WriteBinary(writer);
  moon::res::JsonBinaryReader reader(writer.bytes());
  if (JsonNode::ReadBinary(reader)->ToText() != compact) std::abort();
  return 0;
}
