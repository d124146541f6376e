// JsonCodec: a small JSON codec over plain values (tables, lists, texts,
// numbers, booleans and absent), strict where JsonNode::Parse forgives:
// keywords in lowercase only, quoted keys only. A failure inside a value
// makes only the enclosing table or list absent; the position of a failure
// at the top is kept (per thread) with the text, for LastErrorSnippet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/Variant.h"

namespace moon::res {

// The decoder's token kinds.
enum class JsonCodecToken : std::uint8_t {
  None = 0,
  ObjectOpen = 1,
  ObjectClose = 2,
  ArrayOpen = 3,
  ArrayClose = 4,
  Colon = 5,
  Comma = 6,
  String = 7,
  Number = 8,
  True = 9,
  False = 10,
  Null = 11,
};

// A plain value. Decoding gives absent, booleans, doubles, texts, lists and
// tables; for encoding, any other value travels as a core::Variant: its
// numbers are written as numbers, a character as a one-character string, a
// byte array as a list of numbers, and an enum value or an object cannot be
// encoded.
struct JsonValue {
  using List = std::vector<JsonValue>;
  // Enumerates in no particular order; a later duplicate key replaces.
  using Table = std::unordered_map<std::string, JsonValue>;
  using Storage = std::variant<std::monostate, bool, double, std::string, List, Table, core::Variant>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : value(value) {}
  JsonValue(double value) : value(value) {}
  JsonValue(std::string text) : value(std::move(text)) {}
  JsonValue(const char* text) : value(std::string(text)) {}
  JsonValue(List list) : value(std::move(list)) {}
  JsonValue(Table table) : value(std::move(table)) {}
  JsonValue(core::Variant other) : value(std::move(other)) {}

  bool IsAbsent() const { return std::holds_alternative<std::monostate>(value); }
  template <class T>
  const T* TryGet() const {
    return std::get_if<T>(&value);
  }

  Storage value;
};

class JsonCodec {
 public:
  JsonCodec() = delete;

  // Absent text gives absent and leaves the error index as it was. Throws
  // JsonFormatError for a number that does not read, a \u escape that is not
  // hexadecimal or names a lone surrogate (a high and a low surrogate
  // escape in a row are one character), and nesting beyond 1000 levels.
  static JsonValue Deserialize(std::optional<std::string_view> text);
  static std::optional<JsonValue::List> DeserializeList(std::optional<std::string_view> text);
  static std::optional<JsonValue::Table> DeserializeTable(std::optional<std::string_view> text);
  static bool LastDecodeSucceeded();
  // -1 when the last decode succeeded.
  static std::int32_t LastErrorIndex();
  // The last decoded text from 5 bytes before the error to 15 after it.
  static std::string LastErrorSnippet();

  // Absent when any value in it cannot be encoded (or it nests beyond 1000
  // levels). Characters outside printable ASCII are written as \u escapes
  // of their UTF-16 code units; invalid UTF-8 as \ufffd.
  static std::optional<std::string> Serialize(const JsonValue& value);
  static std::optional<std::string> SerializeList(const JsonValue::List& list);
  static std::optional<std::string> SerializeTable(const JsonValue::Table& table);
  // Appends a table or a list; anything else appends nothing and gives false.
  static bool SerializeContainer(const JsonValue& value, std::string& out);
};

}  // namespace moon::res
