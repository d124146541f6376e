// The SDK's small JSON texts: SdkJsonObject, a flat key-to-value table with
// a text form, and SdkJsonParser, a lenient reader of objects whose values
// are quoted strings or nested objects. Comments (#, //, /* */) and the
// separators '=', "=>" and ';' are tolerated; numbers, booleans, null and
// arrays are not values (see ReadObject).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

namespace moon::net {

class SdkJsonObject;

// Absent (monostate), a text, or a nested object.
using SdkJsonValue = std::variant<std::monostate, std::string, std::shared_ptr<SdkJsonObject>>;

class SdkJsonObject {
 public:
  SdkJsonObject() = default;

  // The object the text holds; empty when it holds none (a string, an empty
  // object, nothing valid). Errors of the parser are raised.
  static SdkJsonObject FromJson(std::string_view text);

  // The value under the key; absent when there is none.
  SdkJsonValue Get(std::string_view key) const;
  void Set(std::string key, SdkJsonValue value);
  std::size_t Count() const { return table_.size(); }
  const std::unordered_map<std::string, SdkJsonValue>& Table() const { return table_; }

  // {"key":"value",...}: keys and texts are quoted and escaped, nested
  // objects write their own form, an absent value writes nothing.
  std::string ToJson() const;
  std::string ToString() const { return ToJson(); }

 private:
  void AppendJson(std::string& out) const;

  std::unordered_map<std::string, SdkJsonValue> table_;
};

class SdkJsonParser {
 public:
  static constexpr int kEnd = -1;
  // Objects nested deeper than this are a FormatError rather than a stack
  // overflow.
  static constexpr int kMaxDepth = 200;

  explicit SdkJsonParser(std::string text) : text_(std::move(text)) {}

  // The next value: a text, an object, or absent (the character read stays
  // consumed). A key that is not a text is an error (InvalidCastError for
  // an object, ArgumentError for none), as is a \u escape whose four
  // characters are not hexadecimal (FormatError).
  SdkJsonValue ParseValue();
  // The next significant character (white space and comments skipped), 0
  // for an unterminated block comment, kEnd at the end. A character outside
  // ASCII is returned as its first byte and consumed whole.
  int NextClean();

  std::size_t Position() const { return position_; }

 private:
  std::string NextString(char quote);
  SdkJsonValue ReadObject();
  void StepBack();
  void SkipLine();
  void AppendEscape(std::string& out);

  std::string text_;
  std::size_t position_ = 0;
  int depth_ = 0;
};

// The login result the account bridge keeps: a number and five texts.
class SdkLoginInfo {
 public:
  SdkLoginInfo() = default;
  SdkLoginInfo(std::int64_t number, std::string textA, std::string textB, std::string textC, std::string textD,
               std::string textE)
      : number_(number),
        textA_(std::move(textA)),
        textB_(std::move(textB)),
        textC_(std::move(textC)),
        textD_(std::move(textD)),
        textE_(std::move(textE)) {}

  std::int64_t GetNumber() const { return number_; }
  void SetNumber(std::int64_t value) { number_ = value; }
  const std::string& GetTextA() const { return textA_; }
  void SetTextA(std::string value) { textA_ = std::move(value); }
  const std::string& GetTextB() const { return textB_; }
  void SetTextB(std::string value) { textB_ = std::move(value); }
  const std::string& GetTextC() const { return textC_; }
  void SetTextC(std::string value) { textC_ = std::move(value); }
  const std::string& GetTextD() const { return textD_; }
  void SetTextD(std::string value) { textD_ = std::move(value); }
  const std::string& GetTextE() const { return textE_; }
  void SetTextE(std::string value) { textE_ = std::move(value); }

 private:
  std::int64_t number_ = 0;
  std::string textA_;
  std::string textB_;
  std::string textC_;
  std::string textD_;
  std::string textE_;
};

}  // namespace moon::net
