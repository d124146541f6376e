/*
 * Turns JSON text into JsonValue trees and trees back into text. Decoding is a recursive descent:
 * the Decoder looks at the next token, picks the matching reader, and tables and lists call back
 * into Value for what they hold. Encoding mirrors this, with Encode choosing a writer by the
 * variant's alternative and the writers appending to one output string. Malformed text ends either
 * in an absent value or in a JsonFormatError that abandons the decode. Deserialize leaves its
 * outcome in thread-local state, so the LastError calls must follow on the same thread, before the
 * next decode.
 */
#include "resources/json/JsonCodec.h"

#include <algorithm>

#include "JsonDetail.h"
#include "core/Array.h"
#include "core/TextEncoding.h"
#include "resources/json/JsonNode.h"

namespace moon::res {

namespace {

// Per thread, so that decodes on different threads keep their own errors.
thread_local std::int32_t last_error = -1;
// An owned copy, since the snippet is asked for after the caller's view may be gone. last_error is
// a byte index into it.
thread_local std::string last_text;

// Both directions recurse once or more per nested container, so this limit also bounds the call
// stack.
constexpr int kMaxDepth = JsonNode::kMaxDepth;
constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";
constexpr std::string_view kNumberChars = "0123456789+-.eE";
constexpr const char* kItemSeparator = ",";
constexpr const char* kKeySeparator = ":";

bool IsWhite(char c) { return kWhiteSpace.find(c) != std::string_view::npos; }

// Decodes one value from a view the caller keeps alive. pos_ only moves forward and never passes
// the end of the text while tokens are peeked.
class Decoder {
 public:
  explicit Decoder(std::string_view text) : text_(text) {}

  std::size_t position() const { return pos_; }

  // Clears ok only when no value starts here and never sets it, so callers pass in true. A table,
  // list or string that starts but does not complete comes back absent with ok unchanged. Because
  // Peek consumes only white space, pos_ then rests on the offending character.
  JsonValue Value(bool& ok) {
    switch (Peek()) {
      case JsonCodecToken::ObjectOpen: return Object();
      case JsonCodecToken::ArrayOpen: return Array();
      case JsonCodecToken::String: {
        std::optional<std::string> text = String();
        if (!text) return {};
        return std::move(*text);
      }
      case JsonCodecToken::Number: return Number();
      // Peek has matched the whole word, so adding its length cannot run past the end.
      case JsonCodecToken::True: pos_ += 4; return true;
      case JsonCodecToken::False: pos_ += 5; return false;
      case JsonCodecToken::Null: pos_ += 4; return {};
      default: ok = false; return {};
    }
  }

 private:
  void SkipWhite() {
    while (pos_ < text_.size() && IsWhite(text_[pos_])) ++pos_;
  }

  // The next token; only white space is consumed.
  JsonCodecToken Peek() {
    SkipWhite();
    // None stands both for the end of the text and for a character that starts no token; callers
    // treat the two alike.
    if (pos_ >= text_.size()) return JsonCodecToken::None;
    switch (text_[pos_]) {
      case '{': return JsonCodecToken::ObjectOpen;
      case '}': return JsonCodecToken::ObjectClose;
      case '[': return JsonCodecToken::ArrayOpen;
      case ']': return JsonCodecToken::ArrayClose;
      case ',': return JsonCodecToken::Comma;
      case ':': return JsonCodecToken::Colon;
      case '"': return JsonCodecToken::String;
      case '-': return JsonCodecToken::Number;
      default: break;
    }
    // A number starts with a digit or '-' only, although the run that Number collects may also
    // hold '+', '.', 'e' and 'E'.
    if (text_[pos_] >= '0' && text_[pos_] <= '9') return JsonCodecToken::Number;
    const std::string_view rest = text_.substr(pos_);
    if (rest.starts_with("false")) return JsonCodecToken::False;
    if (rest.starts_with("true")) return JsonCodecToken::True;
    if (rest.starts_with("null")) return JsonCodecToken::Null;
    return JsonCodecToken::None;
  }

  // One per open table or list.
  class Level {
   public:
    // Lets kMaxDepth containers be open at once and throws for the next. A throw here skips the
    // destructor and leaves depth_ one too high, which does not matter because the exception ends
    // the whole decode.
    explicit Level(int& depth) : depth_(depth) {
      if (++depth_ > kMaxDepth)
        throw JsonFormatError("JSON text is nested deeper than " + std::to_string(kMaxDepth) + " levels");
    }
    ~Level() { --depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    int& depth_;
  };

  // The members of a table or list up to its closing token; false when
  // the text ends first or `member` fails. Commas are skipped wherever they are.
  template <class Member>
  bool Members(JsonCodecToken close, Member member) {
    // Released on each way out of the loop, including an exception from a nested value, so
    // siblings do not add to the depth.
    const Level level(depth_);
    ++pos_;  // the opening bracket
    for (;;) {
      const JsonCodecToken token = Peek();
      // Past this check `member` runs with pos_ on the first character of a token, and has to move
      // pos_ forward or return false; otherwise the loop would not end.
      if (token == JsonCodecToken::None) return false;
      // Since commas are skipped rather than required, "[,1,,2 3]" gives the list 1, 2, 3.
      if (token == JsonCodecToken::Comma || token == close) {
        ++pos_;
        if (token == close) return true;
        continue;
      }
      if (!member()) return false;
    }
  }

  JsonValue Object() {
    JsonValue::Table table;
    const bool complete = Members(JsonCodecToken::ObjectClose, [&] {
      std::optional<std::string> key = String();
      if (!key || Peek() != JsonCodecToken::Colon) return false;
      // Peek left pos_ on the colon; step over it before the value is read.
      ++pos_;
      bool ok = true;
      JsonValue value = Value(ok);
      // Assigning rather than inserting lets the last duplicate win: {"a":1,"a":2} keeps 2.
      if (ok) table.insert_or_assign(std::move(*key), std::move(value));
      return ok;
    });
    // Members read before the failure are dropped with the local table.
    if (!complete) return {};
    return table;
  }

  JsonValue Array() {
    JsonValue::List list;
    const bool complete = Members(JsonCodecToken::ArrayClose, [&] {
      bool ok = true;
      JsonValue value = Value(ok);
      if (ok) list.push_back(std::move(value));
      return ok;
    });
    if (!complete) return {};
    return list;
  }

  // The four characters after a u, white space around the digits allowed;
  // none when fewer than four are left.
  std::optional<std::uint32_t> Hex4() {
    // pos_ is at most the text's size here, so the unsigned subtraction cannot wrap.
    if (text_.size() - pos_ < 4) return std::nullopt;
    std::string_view digits = text_.substr(pos_, 4);
    pos_ += 4;
    while (!digits.empty() && IsWhite(digits.front())) digits.remove_prefix(1);
    while (!digits.empty() && IsWhite(digits.back())) digits.remove_suffix(1);
    std::uint32_t value = 0;
    for (char c : digits) {
      const int digit = json::HexDigit(c);
      if (digit < 0) throw JsonFormatError("a \\u escape in JSON text is not hexadecimal");
      // Four digits at most keep the value within 0xFFFF: "00e9" goes 0, 0, 14, 14 * 16 + 9 = 233.
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    // Four blanks trim to nothing and skip the loop, so without this check they would read as code
    // 0.
    if (digits.empty()) throw JsonFormatError("a \\u escape in JSON text is not hexadecimal");
    return value;
  }

  // Alternates between copying a run of plain bytes in one piece and handling the single escape or
  // closing quote that ended it. Nothing comes back when the text ends before the closing quote.
  std::optional<std::string> String() {
    SkipWhite();
    ++pos_;  // the opening quote
    std::string text;
    // Covers only bytes copied from the text. Escapes need no later check, because lone surrogates
    // throw before they reach AppendUtf8.
    bool ascii = true;
    for (;;) {
      const std::size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\') ++pos_;
      for (std::size_t i = start; i < pos_; ++i) ascii &= static_cast<unsigned char>(text_[i]) < 0x80;
      text.append(text_.substr(start, pos_ - start));
      if (pos_ >= text_.size()) return std::nullopt;
      // Consumes the quote or backslash that stopped the run; past this line it was a backslash.
      if (text_[pos_++] == '"') break;
      if (pos_ >= text_.size()) return std::nullopt;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/': text += escape; break;
        case 'b': text += '\b'; break;
        case 'f': text += '\f'; break;
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        case 'u': {
          const std::optional<std::uint32_t> unit = Hex4();
          if (!unit) return std::nullopt;
          std::uint32_t code = *unit;
          // A low surrogate is only valid as the second half of a pair, and the branch below reads
          // that half itself, so one met here has no partner.
          if (code >= 0xDC00 && code <= 0xDFFF)
            throw JsonFormatError("a \\u escape in JSON text names a lone low surrogate");
          if (code >= 0xD800 && code <= 0xDBFF) {
            // Only a low surrogate escape right after completes the character.
            if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
              throw JsonFormatError("a \\u escape in JSON text names a lone high surrogate");
            pos_ += 2;
            const std::optional<std::uint32_t> low = Hex4();
            if (!low) return std::nullopt;
            if (*low < 0xDC00 || *low > 0xDFFF)
              throw JsonFormatError("a \\u escape in JSON text names a lone high surrogate");
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          core::AppendUtf8(text, static_cast<char32_t>(code));
          break;
        }
        default: break;  // any other escaped character is dropped
      }
    }
    // Pure ASCII is valid UTF-8 already, so the common case skips this pass.
    if (!ascii) return core::TextEncoding::SanitizeUtf8(text);
    return text;
  }

  // Collects the longest run of number characters before judging it. "1.2.3" is therefore taken
  // whole and throws, instead of reading as 1.2 with ".3" left over.
  double Number() {
    SkipWhite();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && kNumberChars.find(text_[pos_]) != std::string_view::npos) ++pos_;
    const std::string_view run = text_.substr(start, pos_ - start);
    const std::optional<double> value = json::ReadDecimal(run);
    if (!value) throw JsonFormatError("JSON text has a malformed number: \"" + std::string(run) + "\"");
    return *value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
};

// The code point of the UTF-8 sequence at `at` (advancing past it); an
// invalid sequence is U+FFFD and advances one byte.
char32_t NextCodePoint(std::string_view text, std::size_t& at) {
  // Needs `at` inside the text. The cast matters where char is signed, as bytes from 0x80 up would
  // otherwise compare as negative.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t code;
  char32_t minimum;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    // Continuation bytes, 0xC0, 0xC1 and everything from 0xF5 up cannot begin a valid sequence.
    ++at;
    return U'\uFFFD';
  }
  if (text.size() - at < length) {
    ++at;
    return U'\uFFFD';
  }
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) {
      // Moving one byte only lets the byte that broke the sequence be read as a new lead: E2 41
      // gives U+FFFD and then 'A'.
      ++at;
      return U'\uFFFD';
    }
    code = code << 6 | (next & 0x3F);
  }
  // Well-formed bits can still be invalid: E0 80 80 is an overlong 0, ED A0 80 is the surrogate
  // 0xD800, and F4 90 80 80 is 0x110000.
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    ++at;
    return U'\uFFFD';
  }
  at += length;
  return code;
}

void AppendUnitEscape(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    switch (c) {
      case '"': out += "\\\""; ++at; continue;
      case '\\': out += "\\\\"; ++at; continue;
      case '\b': out += "\\b"; ++at; continue;
      case '\t': out += "\\t"; ++at; continue;
      case '\n': out += "\\n"; ++at; continue;
      case '\f': out += "\\f"; ++at; continue;
      case '\r': out += "\\r"; ++at; continue;
      default: break;
    }
    // Bytes of a multi-byte character fail this test whether char is signed (negative) or unsigned
    // (above 126). They go on to NextCodePoint, as do 127 and the control characters without a
    // short escape.
    if (c >= 32 && c <= 126) {
      out += c;
      ++at;
      continue;
    }
    const char32_t code = NextCodePoint(text, at);
    if (code >= 0x10000) {
      AppendUnitEscape(out, 0xD800 + ((code - 0x10000) >> 10));
      AppendUnitEscape(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      AppendUnitEscape(out, code);
    }
  }
  out += '"';
}

// Declared ahead because the list and table writers call back into it. `depth` is the number of
// containers already open around the value.
bool Encode(const JsonValue& value, std::string& out, int depth);

bool EncodeList(const JsonValue::List& list, std::string& out, int depth) {
  // Depth starts at 0, so kMaxDepth nested containers pass, the same number the Decoder accepts.
  // On false, `out` keeps whatever was appended before the failure.
  if (depth >= kMaxDepth) return false;
  out += '[';
  bool first = true;
  for (const JsonValue& item : list) {
    if (!first) out += kItemSeparator;
    first = false;
    if (!Encode(item, out, depth + 1)) return false;
  }
  out += ']';
  return true;
}

bool EncodeTable(const JsonValue::Table& table, std::string& out, int depth) {
  if (depth >= kMaxDepth) return false;
  out += '{';
  bool first = true;
  for (const auto& [key, item] : table) {
    if (!first) out += kItemSeparator;
    first = false;
    AppendString(out, key);
    out += kKeySeparator;
    if (!Encode(item, out, depth + 1)) return false;
  }
  out += '}';
  return true;
}

// Writes values outside the plain JSON kinds, carrying on the depth count of the tree around them.
bool EncodeForeign(const core::Variant& value, std::string& out, int depth) {
  switch (value.Kind()) {
    case core::VariantKind::Null: out += "null"; return true;
    case core::VariantKind::Boolean: out += value.Get<bool>() ? "true" : "false"; return true;
    case core::VariantKind::Char: AppendString(out, core::CharToUtf8(value.Get<char16_t>())); return true;
    case core::VariantKind::String: AppendString(out, value.Get<std::string>()); return true;
    case core::VariantKind::Bytes:
    case core::VariantKind::Object: {
      // Any array is written as the list of its elements.
      const auto* array = dynamic_cast<const core::ArrayBase*>(value.AsObject().get());
      // The cast gives null for an object that is not an array, which makes the whole encode fail.
      if (!array || depth >= kMaxDepth) return false;
      out += '[';
      for (std::size_t i = 0; i < array->Length(); ++i) {
        if (i > 0) out += kItemSeparator;
        if (!EncodeForeign(array->GetValue(i), out, depth + 1)) return false;
      }
      out += ']';
      return true;
    }
    case core::VariantKind::Enum: return false;
    default:
      // The remaining kinds pass through double and print with at most 15 significant digits, so
      // longer integers are rounded.
      json::AppendNumberText(out, value.ToDouble());
      return true;
  }
}

// The branch is chosen at compile time for each alternative. A new alternative in Storage would
// land in the last branch and has to be given its own.
bool Encode(const JsonValue& value, std::string& out, int depth) {
  return std::visit(
      [&](const auto& v) -> bool {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          json::AppendNumberText(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          AppendString(out, v);
        } else if constexpr (std::is_same_v<T, JsonValue::List>) {
          return EncodeList(v, out, depth);
        } else if constexpr (std::is_same_v<T, JsonValue::Table>) {
          return EncodeTable(v, out, depth);
        } else {
          return EncodeForeign(v, out, depth);
        }
        return true;
      },
      value.value);
}

}  // namespace

JsonValue JsonCodec::Deserialize(std::optional<std::string_view> text) {
  if (!text) {
    last_text.clear();
    return {};
  }
  // Copied before decoding, so that the error index and the snippet refer to the same text.
  last_text.assign(*text);
  Decoder decoder(*text);
  bool ok = true;
  JsonValue value = decoder.Value(ok);
  // The index lies after any leading white space: "  ?" gives 2, and empty text gives 0.
  last_error = ok ? -1 : static_cast<std::int32_t>(decoder.position());
  return value;
}

// Gives nothing both for a failed decode and for text that holds another kind of value; for "5",
// LastDecodeSucceeded is still true.
std::optional<JsonValue::List> JsonCodec::DeserializeList(std::optional<std::string_view> text) {
  JsonValue value = Deserialize(text);
  if (auto* list = std::get_if<JsonValue::List>(&value.value)) return std::move(*list);
  return std::nullopt;
}

std::optional<JsonValue::Table> JsonCodec::DeserializeTable(std::optional<std::string_view> text) {
  JsonValue value = Deserialize(text);
  if (auto* table = std::get_if<JsonValue::Table>(&value.value)) return std::move(*table);
  return std::nullopt;
}

// Also true on a thread that has not decoded yet, as the index starts at -1.
bool JsonCodec::LastDecodeSucceeded() { return last_error == -1; }

std::int32_t JsonCodec::LastErrorIndex() { return last_error; }

std::string JsonCodec::LastErrorSnippet() {
  if (last_error < 0) return {};
  const std::int64_t start = std::max<std::int64_t>(0, last_error - 5);
  // The end is inclusive and clipped to the text. An error at 20 in 100 bytes gives bytes 15 to
  // 35; empty text gives -1, which the next check turns into an empty snippet.
  const std::int64_t end = std::min<std::int64_t>(last_error + 15, static_cast<std::int64_t>(last_text.size()) - 1);
  if (end < start) return {};
  // A cut through a multi-byte character must not leave invalid UTF-8.
  return core::TextEncoding::SanitizeUtf8(
      std::string_view(last_text).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start + 1)));
}

std::optional<std::string> JsonCodec::Serialize(const JsonValue& value) {
  std::string out;
  // A starting capacity that spares small results repeated growth, not a limit.
  out.reserve(2000);
  if (!Encode(value, out, 0)) return std::nullopt;
  return out;
}

// Goes straight to the list writer, so the caller's list need not be copied into a JsonValue
// first.
std::optional<std::string> JsonCodec::SerializeList(const JsonValue::List& list) {
  std::string out;
  out.reserve(2000);
  if (!EncodeList(list, out, 0)) return std::nullopt;
  return out;
}

std::optional<std::string> JsonCodec::SerializeTable(const JsonValue::Table& table) {
  std::string out;
  out.reserve(2000);
  if (!EncodeTable(table, out, 0)) return std::nullopt;
  return out;
}

// Adds to `out` without clearing it and counts depth from 0 again. An array held in a
// core::Variant gives false here, although Serialize would write it.
bool JsonCodec::SerializeContainer(const JsonValue& value, std::string& out) {
  if (const auto* list = value.TryGet<JsonValue::List>()) return EncodeList(*list, out, 0);
  if (const auto* table = value.TryGet<JsonValue::Table>()) return EncodeTable(*table, out, 0);
  return false;
}

}  // namespace moon::res
