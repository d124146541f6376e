// The binary form of JSON trees and its stream, file and Base64 carriers.
#include "resources/json/JsonBinary.h"

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>

#include "JsonDetail.h"
#include "core/Base64.h"
#include "core/TextEncoding.h"
#include "resources/json/JsonNode.h"

namespace moon::res {

// Least significant byte first on every host: 258 is written as 02 01 00 00. The unsigned copy
// keeps the shifts free of sign bits.
void JsonBinaryWriter::WriteInt32(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// The bit pattern is written, not a rounded text, so values such as negative zero come back
// exactly.
void JsonBinaryWriter::WriteDouble(double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 0; shift < 64; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// The byte length goes first, in groups of seven bits, lowest group first, with the high bit set
// while more follow. A length of 300 is written as AC 02, and an empty string is a single zero
// byte.
void JsonBinaryWriter::WriteString(std::string_view text) {
  auto length = static_cast<std::uint32_t>(text.size());
  while (length >= 0x80) {
    bytes_.push_back(static_cast<std::uint8_t>(length | 0x80));
    length >>= 7;
  }
  bytes_.push_back(static_cast<std::uint8_t>(length));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
}

// The other reads all draw their bytes through here, so this is the one bounds check. It subtracts
// because position_ never passes the end, whereas adding a huge size to it could overflow. The
// result is a view, not a copy, and a failed call leaves the position where it was.
std::span<const std::uint8_t> JsonBinaryReader::Take(std::size_t size) {
  if (size > bytes_.size() - position_)
    throw EndOfDataError("binary JSON ends early: " + std::to_string(size) + " bytes wanted at offset " +
                         std::to_string(position_) + " of " + std::to_string(bytes_.size()));
  const std::span<const std::uint8_t> taken = bytes_.subspan(position_, size);
  position_ += size;
  return taken;
}

std::uint8_t JsonBinaryReader::ReadByte() { return Take(1)[0]; }

std::int32_t JsonBinaryReader::ReadInt32() {
  const std::span<const std::uint8_t> bytes = Take(4);
  std::uint32_t bits = 0;
  // Goes from the last byte down, undoing WriteInt32: 02 01 00 00 gives 258.
  for (int i = 3; i >= 0; --i) bits = bits << 8 | bytes[static_cast<std::size_t>(i)];
  return static_cast<std::int32_t>(bits);
}

double JsonBinaryReader::ReadDouble() {
  const std::span<const std::uint8_t> bytes = Take(8);
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

std::string JsonBinaryReader::ReadString() {
  std::uint32_t length = 0;
  for (int shift = 0;; shift += 7) {
    // Five groups use shifts 0 to 28, so the test stops the loop before a sixth byte is read and
    // before a shift beyond 32 bits.
    if (shift == 35) throw JsonFormatError("binary JSON has a string length longer than five bytes");
    const std::uint8_t byte = ReadByte();
    length |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  if (length > 0x7FFFFFFF) throw JsonFormatError("binary JSON has a negative string length");
  const std::span<const std::uint8_t> bytes = Take(length);
  // Valid text is copied as it stands. Other bytes are sanitized, so the string may then differ
  // from what was stored.
  if (core::TextEncoding::IsValidUtf8(bytes)) return {bytes.begin(), bytes.end()};
  return core::TextEncoding::SanitizeUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

// The base version writes nothing, not even a tag; the kinds below each write their tag first.
void JsonNode::WriteBinary(JsonBinaryWriter&) const {}

void JsonArray::WriteBinary(JsonBinaryWriter& writer) const {
  // Taken before the first byte and kept until the method returns, so it covers the children
  // written in the loop.
  json::WriteGuard guard(this);
  writer.WriteByte(static_cast<std::uint8_t>(JsonNodeKind::Array));
  writer.WriteInt32(Count());
  for (const JsonNodePtr& item : items_) item->WriteBinary(writer);
}

void JsonObject::WriteBinary(JsonBinaryWriter& writer) const {
  json::WriteGuard guard(this);
  writer.WriteByte(static_cast<std::uint8_t>(JsonNodeKind::Object));
  writer.WriteInt32(Count());
  // Each key comes directly before its value, the order in which Read takes them back.
  for (const Entry& entry : *this) {
    writer.WriteString(entry.key);
    entry.node->WriteBinary(writer);
  }
}

void JsonString::WriteBinary(JsonBinaryWriter& writer) const {
  writer.WriteByte(static_cast<std::uint8_t>(JsonNodeKind::String));
  writer.WriteString(text_);
}

void JsonNumber::WriteBinary(JsonBinaryWriter& writer) const {
  writer.WriteByte(static_cast<std::uint8_t>(JsonNodeKind::Number));
  writer.WriteDouble(value_);
}

void JsonBool::WriteBinary(JsonBinaryWriter& writer) const {
  writer.WriteByte(static_cast<std::uint8_t>(JsonNodeKind::Boolean));
  writer.WriteByte(value_ ? 1 : 0);
}

void JsonNull::WriteBinary(JsonBinaryWriter& writer) const {
  writer.WriteByte(static_cast<std::uint8_t>(JsonNodeKind::Null));
}

namespace {

// Builds one node and, through recursion, all below it. The depth counts the containers around the
// node, so the root has 0.
JsonNodePtr Read(JsonBinaryReader& reader, int depth) {
  const std::uint8_t tag = reader.ReadByte();
  switch (static_cast<JsonNodeKind>(tag)) {
    case JsonNodeKind::Array:
    case JsonNodeKind::Object: {
      // Tested for containers alone: a plain value may sit at the limit, but a container there is
      // refused before its count is read.
      if (depth >= JsonNode::kMaxDepth)
        throw JsonFormatError("binary JSON is nested deeper than " + std::to_string(JsonNode::kMaxDepth) +
                              " levels");
      // The count is not trusted for a reservation: the data runs out first.
      const std::int32_t count = reader.ReadInt32();
      if (tag == static_cast<std::uint8_t>(JsonNodeKind::Array)) {
        auto array = std::make_shared<JsonArray>();
        // A count of zero or less skips the loop and gives an empty array.
        for (std::int32_t i = 0; i < count; ++i) array->Append(Read(reader, depth + 1));
        return array;
      }
      auto object = std::make_shared<JsonObject>();
      for (std::int32_t i = 0; i < count; ++i) {
        // The key is read in its own statement because the order in which call arguments are
        // evaluated is not fixed, and the value could otherwise be read first.
        const std::string key = reader.ReadString();
        object->AddWithKey(std::string_view(key), Read(reader, depth + 1));
      }
      return object;
    }
    case JsonNodeKind::String: return std::make_shared<JsonString>(reader.ReadString());
    case JsonNodeKind::Number: return std::make_shared<JsonNumber>(reader.ReadDouble());
    case JsonNodeKind::Null: return std::make_shared<JsonNull>();
    case JsonNodeKind::Boolean: return std::make_shared<JsonBool>(reader.ReadByte() != 0);
    default: throw JsonFormatError("binary JSON has an unknown node tag: " + std::to_string(tag));
  }
}

// Reads the root node and stops; bytes after it are not looked at.
JsonNodePtr ReadAll(std::span<const std::uint8_t> bytes) {
  JsonBinaryReader reader(bytes);
  return Read(reader, 0);
}

}  // namespace

// The reader is left just behind the node, so nodes stored one after another can be read by
// repeated calls.
JsonNodePtr JsonNode::ReadBinary(JsonBinaryReader& reader) { return Read(reader, 0); }

void JsonNode::WriteBinaryToStream(std::ostream& stream) const {
  // The tree is serialized in memory first, so a guard error is thrown before the stream gets a
  // byte.
  JsonBinaryWriter writer;
  WriteBinary(writer);
  stream.write(reinterpret_cast<const char*>(writer.bytes().data()),
               static_cast<std::streamsize>(writer.bytes().size()));
  if (!stream) throw core::IoError("could not write binary JSON to the stream");
}

void JsonNode::WriteBinaryToFile(const std::filesystem::path& path) const {
  JsonBinaryWriter writer;
  WriteBinary(writer);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // Opened in place, not truncated: a longer old file keeps its tail.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  // Opening for both reading and writing fails when the file does not exist; this second open, for
  // writing alone, creates it.
  if (!file.is_open()) file.open(path, std::ios::out | std::ios::binary);
  if (!file.is_open()) throw core::IoError("could not open " + path.string() + " for writing");
  file.write(reinterpret_cast<const char*>(writer.bytes().data()),
             static_cast<std::streamsize>(writer.bytes().size()));
  // Flushing here brings buffered write errors to light while the check below can still report
  // them.
  file.flush();
  if (!file) throw core::IoError("could not write binary JSON to " + path.string());
}

std::string JsonNode::WriteBinaryToBase64() const {
  JsonBinaryWriter writer;
  WriteBinary(writer);
  return core::Base64::Encode(writer.bytes());
}

JsonNodePtr JsonNode::ReadBinaryFromStream(std::istream& stream) {
  // Takes everything up to the end of the stream, including whatever follows the JSON.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  if (stream.bad()) throw core::IoError("could not read binary JSON from the stream");
  return ReadAll(bytes);
}

JsonNodePtr JsonNode::ReadBinaryFromFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) throw core::IoError("could not open " + path.string() + " for reading");
  return ReadBinaryFromStream(file);
}

// The decoded bytes live until the whole expression ends, long enough for ReadAll, and the nodes
// keep their own strings.
JsonNodePtr JsonNode::ReadBinaryFromBase64(std::string_view text) { return ReadAll(core::Base64::Decode(text)); }

}  // namespace moon::res
