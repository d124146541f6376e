// The forgiving JSON text parser, the compact and indented writers, and the
// string escaper.
#include <algorithm>
#include <array>
#include <limits>

#include "JsonDetail.h"
#include "core/TextEncoding.h"
#include "resources/json/JsonNode.h"

namespace moon::res {

namespace {

// What a character does outside quotes.
enum CharClass : std::uint8_t { kPlain, kOpen, kClose, kColon, kComma, kQuote, kDrop, kSpace, kBackslash };

// Bytes not listed here stay 0, which is kPlain, so letters, digits and the bytes of non-ASCII
// characters become part of the token.
constexpr std::array<std::uint8_t, 256> kOutside = [] {
  std::array<std::uint8_t, 256> table{};
  table['{'] = table['['] = kOpen;
  table['}'] = table[']'] = kClose;
  table[':'] = kColon;
  table[','] = kComma;
  table['"'] = kQuote;
  table['\r'] = table['\n'] = kDrop;
  table[' '] = table['\t'] = kSpace;
  table['\\'] = kBackslash;
  return table;
}();

// Inside quotes only these stop a run of plain characters.
constexpr std::array<bool, 256> kQuotedStop = [] {
  std::array<bool, 256> table{};
  table['"'] = table['\\'] = table['\r'] = table['\n'] = true;
  return table;
}();

// The escape of each character that has one, or 0.
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> table{};
  table['"'] = '"';
  table['\\'] = '\\';
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  return table;
}();

constexpr const char* kIndentedKeySeparator = ": ";

// The four hexadecimal digits at `at`, or -1.
std::int32_t Hex4(std::string_view text, std::size_t at) {
  // Tested before the loop, so an escape cut short by the end of the text gives -1 instead of a
  // read past it.
  if (at + 4 > text.size()) return -1;
  std::int32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = json::HexDigit(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Folds ASCII capitals in `text` only, so `lower` must already be in lower case for a match.
bool SameIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// A state machine over one text. token_ gathers characters until a colon makes it a key, or a
// comma or closing bracket makes it a value for context_, the container being filled. The state is
// not reset by Run, so each text needs its own Parser, and the viewed text must outlive it.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) { token_.reserve(64); }

  // For {"a":1} the bracket opens an object, the quoted run makes the token a, the colon moves it
  // to key_, and the closing bracket stores 1 under that key. A text with no bracket or comma
  // returns null, because context_ is never set.
  JsonNodePtr Run() {
    const std::size_t n = text_.size();
    const char* s = text_.data();
    std::size_t i = 0;
    while (i < n) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (inQuotes_) {
        if (!kQuotedStop[c]) {
          std::size_t end = i + 1;
          while (end < n && !kQuotedStop[static_cast<unsigned char>(s[end])]) ++end;
          AppendRun(s + i, end - i);
          i = end;
          continue;
        }
        if (c == '"') {
          inQuotes_ = false;
          ++i;
        } else if (c == '\\') {
          i = Escape(i);
        } else {
          ++i;  // CR and LF are dropped even inside quotes
        }
        continue;
      }
      switch (kOutside[c]) {
        case kPlain: {
          // A space or line break ends the run but not the token, so 1 2 outside quotes is read as
          // 12.
          std::size_t end = i + 1;
          while (end < n && kOutside[static_cast<unsigned char>(s[end])] == kPlain) ++end;
          AppendRun(s + i, end - i);
          i = end;
          continue;
        }
        case kOpen: Open(c == '{'); break;
        case kClose: Close(); break;
        case kColon:
          // quoted_ is reset along with the token, since it would otherwise carry over from the
          // key to the value: in {"a":1} the 1 has to stay a number.
          key_ = TokenText();
          ClearToken();
          quoted_ = false;
          break;
        case kComma:
          // quoted_ tells an empty string from nothing at all: [1,"",2] has three elements, [1,,2]
          // only two.
          if (!token_.empty() || quoted_) AddToken();
          key_.clear();
          ClearToken();
          quoted_ = false;
          break;
        case kQuote: inQuotes_ = quoted_ = true; break;
        // When the backslash is the last character, i ends up one past n, which the loop's i < n
        // test also takes as the end.
        case kBackslash: i += 2; continue;  // swallows the next character
        default: break;                     // CR, LF, space and tab
      }
      ++i;
    }
    if (inQuotes_) throw JsonFormatError("JSON text ends inside a quoted string (unbalanced quotes)");
    return context_;
  }

 private:
  void AppendRun(const char* run, std::size_t size) {
    // Gathers the bits as the bytes arrive, so TokenText needs no second pass to see whether the
    // token is plain ASCII.
    for (std::size_t i = 0; i < size; ++i) high_ |= static_cast<unsigned char>(run[i]);
    token_.append(run, size);
  }

  void ClearToken() {
    token_.clear();
    high_ = 0;
  }

  // The token's text with invalid UTF-8 replaced by U+FFFD.
  std::string TokenText() const {
    // A token without bit 7 is pure ASCII and therefore valid UTF-8, so the check is run only when
    // high_ has that bit.
    if ((high_ & 0x80) && !core::TextEncoding::IsValidUtf8({reinterpret_cast<const std::uint8_t*>(token_.data()),
                                                            token_.size()}))
      return core::TextEncoding::SanitizeUtf8(token_);
    return token_;
  }

  // The escape whose backslash is at `at` inside quotes; the position after it.
  std::size_t Escape(std::size_t at) {
    // A backslash that ends the text leaves inQuotes_ set, so Run then throws for the missing
    // closing quote.
    if (at + 1 >= text_.size()) return at + 1;
    const char selector = text_[at + 1];
    switch (selector) {
      case 'b': token_ += '\b'; break;
      case 'f': token_ += '\f'; break;
      case 'n': token_ += '\n'; break;
      case 'r': token_ += '\r'; break;
      case 't': token_ += '\t'; break;
      case 'u': {
        const std::int32_t unit = Hex4(text_, at + 2);
        if (unit < 0) throw JsonFormatError("a \\u escape in JSON text needs four hexadecimal digits");
        high_ |= 0x80;
        // A high and a low surrogate given by two escapes in a row are one character.
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 7 < text_.size() && text_[at + 6] == '\\' &&
            text_[at + 7] == 'u') {
          const std::int32_t low = Hex4(text_, at + 8);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            core::AppendUtf8(token_, static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
            return at + 12;
          }
        }
        json::AppendUtf16Unit(token_, static_cast<std::uint32_t>(unit));
        return at + 6;
      }
      default:
        // Quote, backslash and slash stand for themselves here, as does a selector without a case
        // of its own, so \q gives q. The selector can be the first byte of a non-ASCII character,
        // hence the update of high_.
        high_ |= static_cast<unsigned char>(selector);
        token_ += selector;
        break;
    }
    return at + 2;
  }

  void Open(bool object) {
    // Tested before the push, so no more than kMaxDepth containers are open at once.
    if (stack_.size() >= static_cast<std::size_t>(JsonNode::kMaxDepth))
      throw JsonFormatError("JSON text is nested deeper than " + std::to_string(JsonNode::kMaxDepth) + " levels");
    JsonNodePtr container;
    if (object) container = std::make_shared<JsonObject>();
    else container = std::make_shared<JsonArray>();
    stack_.push_back(container);
    // context_ is still the parent here, or null for the outermost container. The new container
    // joins the parent while empty and receives its values after it has become context_.
    if (context_) context_->AddWithKey(std::string_view(key_), container);
    key_.clear();
    ClearToken();
    context_ = std::move(container);
    inQuotes_ = false;
  }

  void Close() {
    if (stack_.empty()) throw JsonFormatError("JSON text has too many closing brackets");
    // Only the stack changes at first: context_ must still be the closing container when AddToken
    // stores the last value, as no comma follows the 2 in [1,2].
    stack_.pop_back();
    if (!token_.empty() || quoted_) AddToken();
    key_.clear();
    ClearToken();
    // When the outermost container closes, context_ stays on it, and that is what Run returns.
    if (!stack_.empty()) context_ = stack_.back();
    inQuotes_ = quoted_ = false;
  }

  // Quotes decide first, so "true" and "12" in quotes stay strings. Unquoted text is tried as a
  // word, then as a number, and is kept as a string when neither fits.
  void AddToken() {
    if (!context_) throw JsonFormatError("JSON text has a value outside any container");
    JsonNodePtr node;
    if (quoted_) node = std::make_shared<JsonString>(TokenText());
    else if (SameIgnoringCase(token_, "true")) node = std::make_shared<JsonBool>(true);
    else if (SameIgnoringCase(token_, "false")) node = std::make_shared<JsonBool>(false);
    else if (SameIgnoringCase(token_, "null")) node = nullptr;  // stored as a new JsonNull
    else if (const std::optional<double> number = json::ReadLenientNumber(token_))
      node = std::make_shared<JsonNumber>(*number);
    else node = std::make_shared<JsonString>(TokenText());
    context_->AddWithKey(std::string_view(key_), std::move(node));
  }

  std::string_view text_;
  std::vector<JsonNodePtr> stack_;
  JsonNodePtr context_;
  std::string token_;
  std::string key_;
  bool inQuotes_ = false;
  // Stays set after the closing quote, when inQuotes_ is false again, until the token has been
  // used as a key or value.
  bool quoted_ = false;
  unsigned char high_ = 0;  // every byte of the token or'ed: bit 7 means non-ASCII
};

// Copies unescaped stretches whole: for a"b it appends a, then the backslash and quote, then b
// from `start` on.
void AppendEscaped(std::string& out, std::string_view text) {
  const char* s = text.data();
  const std::size_t n = text.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char escape = kEscape[static_cast<unsigned char>(s[i])];
    if (!escape) continue;
    out.append(s + start, i - start);
    out += '\\';
    out += escape;
    start = i + 1;
  }
  out.append(s + start, n - start);
}

void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  AppendEscaped(out, text);
  out += '"';
}

// The indent one level down, kept within 0 and the 32-bit range.
std::int32_t Deeper(std::int32_t indent, std::int32_t step) {
  // The sum is made in 64 bits, because a 32-bit one could overflow before the clamp sees it.
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{indent} + step, 0, std::numeric_limits<std::int32_t>::max()));
}

void NewLine(std::string& out, std::int32_t indent) {
  out += '\n';
  // The indent of the outermost call does not pass through Deeper and may be negative; cast to
  // size_t it would become a huge count.
  if (indent > 0) out.append(static_cast<std::size_t>(indent), ' ');
}

}  // namespace

JsonNodePtr JsonNode::Parse(std::string_view text) {
  if (text.empty()) return nullptr;
  return Parser(text).Run();
}

std::string JsonNode::Escape(std::string_view text) {
  // One builder per thread, grown once to the text plus a tenth.
  thread_local std::string builder;
  builder.clear();
  const std::size_t wanted = text.size() + text.size() / 10;
  if (builder.capacity() < wanted) builder.reserve(wanted);
  AppendEscaped(builder, text);
  // A copy and not a move, so the builder keeps its grown buffer for the next call on this thread.
  std::string result = builder;
  builder.clear();
  return result;
}

void JsonArray::WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const {
  json::WriteGuard guard(this);
  // The changed layout is also passed to the items, so everything nested inside is written
  // compactly too.
  if (ForceCompact) layout = JsonLayout::Compact;
  const bool indented = layout == JsonLayout::Indented;
  // Items go one step deeper and the closing bracket returns to `indent`: with indent 0 and step
  // 2, the items of [1,2] stand two spaces in and the brackets at the margin.
  const std::int32_t inner = Deeper(indent, step);
  out += '[';
  bool first = true;
  for (const JsonNodePtr& item : items_) {
    if (!first) out += ',';
    first = false;
    if (indented) NewLine(out, inner);
    item->WriteText(out, inner, step, layout);
  }
  if (indented) NewLine(out, indent);
  out += ']';
}

void JsonObject::WriteText(std::string& out, std::int32_t indent, std::int32_t step, JsonLayout layout) const {
  json::WriteGuard guard(this);
  if (ForceCompact) layout = JsonLayout::Compact;
  const bool indented = layout == JsonLayout::Indented;
  const std::int32_t inner = Deeper(indent, step);
  out += '{';
  bool first = true;
  for (const Entry& entry : *this) {
    if (!first) out += ',';
    first = false;
    if (indented) NewLine(out, inner);
    // Keys go through the same escaping as string values, so a quote inside a key cannot end it
    // early.
    AppendQuoted(out, entry.key);
    if (indented) out += kIndentedKeySeparator;
    else out += ':';
    entry.node->WriteText(out, inner, step, layout);
  }
  if (indented) NewLine(out, indent);
  out += '}';
}

void JsonString::WriteText(std::string& out, std::int32_t, std::int32_t, JsonLayout) const {
  AppendQuoted(out, text_);
}

void JsonNumber::WriteText(std::string& out, std::int32_t, std::int32_t, JsonLayout) const {
  json::AppendNumberText(out, value_);
}

void JsonBool::WriteText(std::string& out, std::int32_t, std::int32_t, JsonLayout) const {
  out += value_ ? "true" : "false";
}

void JsonNull::WriteText(std::string& out, std::int32_t, std::int32_t, JsonLayout) const { out += "null"; }

// Written just like JsonNull, so the text does not show which of the two it came from.
void JsonPlaceholder::WriteText(std::string& out, std::int32_t, std::int32_t, JsonLayout) const { out += "null"; }

}  // namespace moon::res
