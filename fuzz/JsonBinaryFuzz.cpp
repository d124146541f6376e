// Outside bytes through the JSON binary reader. Every failure must be a
// format or end-of-data error, never a crash or a huge allocation; a tree
// that reads must write the same bytes' tree back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "resources/json/JsonBinary.h"
#include "resources/json/JsonNode.h"

using moon::res::JsonNode;
using moon::res::JsonNodePtr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  JsonNodePtr root;
  try {
    moon::res::JsonBinaryReader reader(std::span<const std::uint8_t>(data, size));
    root = JsonNode::ReadBinary(reader);
  } catch (const moon::res::JsonFormatError&) {
    return 0;
  } catch (const moon::res::EndOfDataError&) {
    return 0;
  }
  const std::string text = root->ToText();
  moon::res::JsonBinaryWriter writer;
  root->WriteBinary(writer);
  moon::res::JsonBinaryReader again(writer.bytes());
  if (JsonNode::ReadBinary(again)->ToText() != text) std::abort();
  return 0;
}
