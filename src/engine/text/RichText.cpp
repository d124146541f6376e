/*
 * Turns marked-up text into a style, pixel size and colour for each character and reports them
 * through a callback. A first pass parses tags and pairs a closing tag with the innermost open one
 * when their kinds match; unpaired tags are dropped and so come out as ordinary text. A second
 * pass walks the characters, with counters for bold and italic and stacks for size and colour that
 * the paired tags raise and lower. Tag characters are reported too, so indexes match the input.
 */
#include "engine/text/RichText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace moon::engine {

namespace {

enum class TagKind { Bold, Italic, Size, Color };

struct Token {
  int start = 0, length = 0;
  TagKind kind = TagKind::Bold;
  bool close = false;
  int size = 0;
  Color32 color;
  bool paired = false;
};

struct NamedColor {
  std::u16string_view name;
  Color32 color;
};

const std::array<NamedColor, 22> kNamedColors = {{
    {u"aqua", {0, 255, 255, 255}},      {u"black", {0, 0, 0, 255}},         {u"blue", {0, 0, 255, 255}},
    {u"brown", {165, 42, 42, 255}},     {u"cyan", {0, 255, 255, 255}},      {u"darkblue", {0, 0, 160, 255}},
    {u"fuchsia", {255, 0, 255, 255}},   {u"green", {0, 128, 0, 255}},       {u"grey", {128, 128, 128, 255}},
    {u"lightblue", {173, 216, 230, 255}}, {u"lime", {0, 255, 0, 255}},      {u"magenta", {255, 0, 255, 255}},
    {u"maroon", {128, 0, 0, 255}},      {u"navy", {0, 0, 128, 255}},        {u"olive", {128, 128, 0, 255}},
    {u"orange", {255, 165, 0, 255}},    {u"purple", {128, 0, 128, 255}},    {u"red", {255, 0, 0, 255}},
    {u"silver", {192, 192, 192, 255}},  {u"teal", {0, 128, 128, 255}},      {u"white", {255, 255, 255, 255}},
    {u"yellow", {255, 255, 0, 255}},
}};

int Hex(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Takes # with six or eight hex digits, alpha defaulting to 255, or an exact lower-case name.
// #FF8000 fills b with 255, 128, 0 and 255; out is written only on success.
bool ParseColor(std::u16string_view v, Color32& out) {
  if (!v.empty() && v[0] == u'#' && (v.size() == 7 || v.size() == 9)) {
    uint8_t b[4] = {0, 0, 0, 255};
    for (size_t i = 0; i + 1 < v.size(); i += 2) {
      int hi = Hex(v[i + 1]), lo = Hex(v[i + 2]);
      if (hi < 0 || lo < 0) return false;
      b[i / 2] = static_cast<uint8_t>(hi * 16 + lo);
    }
    out = {b[0], b[1], b[2], b[3]};
    return true;
  }
  for (const NamedColor& c : kNamedColors)
    if (c.name == v) return out = c.color, true;
  return false;
}

// Accepts one to four decimal digits with a value above zero; the length limit keeps n at 9999 or
// less, so it cannot overflow.
bool ParseSize(std::u16string_view v, int& out) {
  if (v.empty() || v.size() > 4) return false;
  int n = 0;
  for (char16_t c : v) {
    if (c < u'0' || c > u'9') return false;
    n = n * 10 + (c - u'0');
  }
  if (n <= 0) return false;
  out = n;
  return true;
}

// The tag at `text[start]` ('<'), if it is one.
bool ParseTag(std::u16string_view text, size_t start, Token& t) {
  size_t end = text.find(u'>', start + 1);
  if (end == std::u16string_view::npos) return false;
  std::u16string_view body = text.substr(start + 1, end - start - 1);
  // t is overwritten even when a later check fails, so it may be read only after a true result.
  t = Token{};
  t.start = static_cast<int>(start);
  t.length = static_cast<int>(end - start + 1);
  if (!body.empty() && body[0] == u'/') {
    t.close = true;
    body.remove_prefix(1);
  }
  std::u16string_view name = body, value;
  if (size_t eq = body.find(u'='); eq != std::u16string_view::npos) {
    name = body.substr(0, eq);
    value = body.substr(eq + 1);
    if (t.close) return false;
  }
  if (name == u"b" && value.empty()) t.kind = TagKind::Bold;
  else if (name == u"i" && value.empty()) t.kind = TagKind::Italic;
  else if (name == u"size") t.kind = TagKind::Size;
  else if (name == u"color") t.kind = TagKind::Color;
  else return false;
  if (!t.close && t.kind == TagKind::Size) return ParseSize(value, t.size);
  if (!t.close && t.kind == TagKind::Color) return ParseColor(value, t.color);
  return true;
}

}  // namespace

void ApplyRichText(std::u16string_view text, bool rich, int baseSize, float scale, FontStyle baseStyle, Color32 baseColor,
                   const std::function<void(int, const RichSpan&)>& each) {
  RichSpan span{baseStyle, baseSize, baseColor, false};
  const int n = static_cast<int>(text.size());
  std::vector<Token> tokens;
  if (rich) {
    std::vector<size_t> open;
    Token t;
    for (size_t i = text.find(u'<'); i != std::u16string_view::npos; i = text.find(u'<', i + 1)) {
      // Only the rejected bracket is skipped, so a tag that begins before the next closing bracket
      // is still found.
      if (!ParseTag(text, i, t)) continue;
      tokens.push_back(t);
      if (!t.close) {
        open.push_back(tokens.size() - 1);
      } else if (!open.empty() && tokens[open.back()].kind == t.kind) {
        // open holds indexes, not pointers, since tokens grows. For open bold, open italic, close
        // bold, close italic, only the italic pair matches: close bold meets italic on top, so
        // both bold tags stay text.
        tokens[open.back()].paired = tokens.back().paired = true;
        open.pop_back();
      }
      i += static_cast<size_t>(t.length) - 1;
    }
    std::erase_if(tokens, [](const Token& k) { return !k.paired; });
  }
  // Counting keeps the outer bold on when a nested bold closes.
  int bold = 0, italic = 0;
  // The base value at the bottom of each stack is never popped, because every pop belongs to a
  // pair that pushed earlier.
  std::vector<int> sizes{baseSize};
  std::vector<Color32> colors{baseColor};
  auto style = [&] {
    int s = static_cast<int>(baseStyle) | (bold > 0 ? 1 : 0) | (italic > 0 ? 2 : 0);
    return static_cast<FontStyle>(s);
  };
  size_t next = 0;
  for (int i = 0; i < n; ++i) {
    // Tokens are in text order, so one cursor is enough.
    if (next < tokens.size() && tokens[next].start == i) {
      const Token& t = tokens[next++];
      int sign = t.close ? -1 : 1;
      switch (t.kind) {
        case TagKind::Bold: bold += sign; break;
        case TagKind::Italic: italic += sign; break;
        // A tag's size replaces the current one instead of multiplying it: size 20 at scale 1.5
        // pushes 30 pixels, held between 1 and Font::kMaxSize.
        case TagKind::Size:
          if (t.close) sizes.pop_back();
          else sizes.push_back(static_cast<int>(std::clamp(std::round(static_cast<double>(t.size) * scale), 1.0,
                                                           static_cast<double>(Font::kMaxSize))));
          break;
        case TagKind::Color:
          if (t.close) colors.pop_back();
          else colors.push_back(t.color);
          break;
      }
      // Built after the state change, so an opening tag carries the new style and a closing tag
      // the restored one.
      RichSpan tag{style(), sizes.back(), colors.back(), true};
      for (int k = 0; k < t.length; ++k) each(i + k, tag);
      i += t.length - 1;
      continue;
    }
    span = {style(), sizes.back(), colors.back(), false};
    each(i, span);
  }
}

}  // namespace moon::engine
