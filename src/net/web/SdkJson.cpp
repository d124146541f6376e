/*
 * Reads lenient JSON-like text into nested tables of strings and writes such tables back as JSON.
 * ParseValue and ReadObject call each other for nested objects, and both draw characters from
 * NextClean, which hides white space and comments; inside quotes NextString reads the raw bytes
 * instead. All of them share one position in the text, so each must leave it just past what it
 * used. Malformed structure mostly yields an absent value, while bad keys, bad hexadecimal digits
 * and too deep nesting raise.
 */
#include "net/web/SdkJson.h"

#include <cstdio>

#include "core/Exception.h"
#include "core/TextEncoding.h"

namespace moon::net {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[7];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

}  // namespace

// ---- SdkJsonObject -------------------------------------------------------------------------

SdkJsonObject SdkJsonObject::FromJson(std::string_view text) {
  SdkJsonParser parser{std::string(text)};
  SdkJsonValue value = parser.ParseValue();
  // The parser is local and holds no reference to the result, so the table can be moved out of the
  // shared object. Anything after the first value is left unread.
  if (auto* object = std::get_if<std::shared_ptr<SdkJsonObject>>(&value)) return std::move(**object);
  return {};
}

SdkJsonValue SdkJsonObject::Get(std::string_view key) const {
  const auto found = table_.find(std::string(key));
  return found == table_.end() ? SdkJsonValue{} : found->second;
}

void SdkJsonObject::Set(std::string key, SdkJsonValue value) { table_.insert_or_assign(std::move(key), std::move(value)); }

std::string SdkJsonObject::ToJson() const {
  std::string out;
  AppendJson(out);
  return out;
}

// Members come out in the hash table's order, which need not be the order in which they were set.
void SdkJsonObject::AppendJson(std::string& out) const {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : table_) {
    if (!first) out += ',';
    first = false;
    AppendQuoted(out, key);
    out += ':';
    if (const auto* text = std::get_if<std::string>(&value))
      AppendQuoted(out, *text);
    else if (const auto* object = std::get_if<std::shared_ptr<SdkJsonObject>>(&value))
      (*object)->AppendJson(out);
  }
  out += '}';
}

// ---- SdkJsonParser -------------------------------------------------------------------------

void SdkJsonParser::SkipLine() {
  while (position_ < text_.size()) {
    const char c = text_[position_++];
    if (c == '\n' || c == '\r') return;
  }
}

// Undoes one NextClean by a whole character: after a two-byte character at the start of the text,
// position 2 goes back to 0, not into its middle.
void SdkJsonParser::StepBack() {
  if (position_ == 0) return;
  --position_;
  while (position_ > 0 && IsContinuation(static_cast<unsigned char>(text_[position_]))) --position_;
}

int SdkJsonParser::NextClean() {
  for (;;) {
    if (position_ >= text_.size()) return kEnd;
    const auto c = static_cast<unsigned char>(text_[position_++]);
    switch (c) {
      case '\t':
      case '\n':
      case '\r':
      case ' ': continue;
      case '#': SkipLine(); continue;
      case '/': {
        if (position_ >= text_.size()) return c;
        const char next = text_[position_];
        if (next == '*') {
          const std::size_t close = text_.find("*/", position_ + 1);
          if (close == std::string::npos) {
            position_ = text_.size();
            return 0;
          }
          position_ = close + 2;
          continue;
        }
        if (next == '/') {
          ++position_;
          SkipLine();
          continue;
        }
        return c;
      }
      default:
        // A character outside ASCII is one character, whatever its length.
        if (c >= 0x80)
          while (position_ < text_.size() && IsContinuation(static_cast<unsigned char>(text_[position_]))) ++position_;
        return c;
    }
  }
}

// An unquoted value loses only its first character here. In {"a":12} the 1 is consumed as an
// absent value, ReadObject then meets the 2 where a separator or brace is due, and the whole
// object comes back absent.
SdkJsonValue SdkJsonParser::ParseValue() {
  const int c = NextClean();
  if (c == '"' || c == '\'') return NextString(static_cast<char>(c));
  if (c == '{') return ReadObject();
  return {};
}

// Needs at least one character after the backslash, which NextString checks. Characters without a
// special meaning, such as quotes, slashes and the backslash, stand for themselves.
void SdkJsonParser::AppendEscape(std::string& out) {
  const char c = text_[position_++];
  switch (c) {
    case 't': out += '\t'; return;
    case 'b': out += '\b'; return;
    case 'n': out += '\n'; return;
    case 'r': out += '\r'; return;
    case 'f': out += '\f'; return;
    case 'u': break;
    default: out += c; return;
  }
  const auto readUnit = [this](std::size_t at) {
    int unit = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const int digit = HexDigit(text_[at + i]);
      if (digit < 0) throw core::FormatError("a \\u escape needs four hexadecimal digits");
      unit = unit * 16 + digit;
    }
    return static_cast<char32_t>(unit);
  };
  if (text_.size() - position_ < 4) {
    out += ' ';
    return;
  }
  char32_t unit = readUnit(position_);
  position_ += 4;
  // UTF-8 holds code points: a surrogate pair written as two escapes is
  // joined, a lone surrogate becomes U+FFFD.
  if (unit >= 0xD800 && unit <= 0xDBFF && text_.size() - position_ >= 6 && text_[position_] == '\\' &&
      text_[position_ + 1] == 'u') {
    const char32_t low = readUnit(position_ + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      position_ += 6;
      core::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return;
    }
  }
  if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
  core::AppendUtf8(out, unit);
}

std::string SdkJsonParser::NextString(char quote) {
  // Start of the bytes not yet copied. Stretches between escapes are appended whole, and a text
  // without escapes is copied once.
  std::size_t runStart = position_;
  std::string built;
  bool escaped = false;
  while (position_ < text_.size()) {
    const char c = text_[position_++];
    if (c == quote) {
      const std::string_view run(text_.data() + runStart, position_ - 1 - runStart);
      if (!escaped) return std::string(run);
      built += run;
      return built;
    }
    if (c == '\\') {
      if (position_ >= text_.size()) return {};
      built.append(text_, runStart, position_ - 1 - runStart);
      escaped = true;
      AppendEscape(built);
      runStart = position_;
    }
  }
  return {};
}

SdkJsonValue SdkJsonParser::ReadObject() {
  if (depth_ >= kMaxDepth) throw core::FormatError("SDK JSON objects nest too deeply");
  ++depth_;
  // Lowers the depth on every way out, exceptions included, so that only enclosing objects count
  // and not earlier siblings.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{depth_};

  auto object = std::make_shared<SdkJsonObject>();
  int c = NextClean();
  if (c == '}') return {};
  // Gives the key's first character back to ParseValue. At the end nothing was consumed, so
  // stepping back would reread the last character.
  if (c != kEnd) StepBack();
  for (;;) {
    SdkJsonValue key = ParseValue();
    c = NextClean();
    if (c != ':' && c != '=') return {};
    if (position_ < text_.size() && text_[position_] == '>') ++position_;
    SdkJsonValue value = ParseValue();
    // Keys are judged only after the separator and the value were read: {5:"x"} raises, while {5
    // "x"} has already returned absent.
    if (std::holds_alternative<std::shared_ptr<SdkJsonObject>>(key))
      throw core::InvalidCastError("an SDK JSON key must be a text, not an object");
    if (std::holds_alternative<std::monostate>(key)) throw core::ArgumentError("an SDK JSON key is missing");
    object->Set(std::move(std::get<std::string>(key)), std::move(value));
    c = NextClean();
    if (c == ',' || c == ';') continue;
    if (c == '}') return object;
    return {};
  }
}

}  // namespace moon::net
