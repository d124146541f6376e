/*
 * Measures and draws a control's text and image in one style, and maps between text offsets and
 * points. Each of these paths goes through Settings, which turns the style into layout settings,
 * and GUITextCache::Get, which returns the laid-out text. The layout's y grows upwards from the
 * bottom of the text rectangle, so code that places text flips it with the rectangle's height.
 * StateFor picks the background and text colour from the interaction flags, while skin, tint and
 * enabled flag are read from GUI at the time of the call.
 */
#include "engine/gui/GUIStyle.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/GUI.h"
#include "engine/gui/GUIContent.h"
#include "engine/gui/GUIDrawList.h"
#include "engine/gui/GUISkin.h"
#include "engine/gui/GUITextCache.h"
#include "engine/render/Texture2D.h"

namespace moon::engine {

MOON_DEFINE_TYPE(RectOffset, "UnityEngine", core::Object, Sealed)
MOON_DEFINE_TYPE(GUIStyleState, "UnityEngine", core::Object, Sealed)
MOON_DEFINE_TYPE(GUIStyle, "UnityEngine", core::Object, Sealed)
MOON_DEFINE_TYPE(GUIContent, "UnityEngine", core::Object, Sealed)

const GUIContent& GUIContent::none() {
  static const GUIContent empty;
  return empty;
}

namespace {

// UTF-8 byte offset to UTF-16 index and back.
size_t Utf16Index(std::string_view s, size_t byte) {
  // A four-byte character counts as two units, a surrogate pair in UTF-16. For "aé" followed by an
  // emoji, byte 3 gives 2 and byte 7 gives 4. An offset inside a character counts it whole.
  size_t units = 0;
  for (size_t i = 0; i < byte && i < s.size();) {
    auto b = static_cast<uint8_t>(s[i]);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    units += len == 4 ? 2 : 1;
    i += len;
  }
  return units;
}

size_t Utf8Offset(std::string_view s, size_t units) {
  size_t i = 0;
  while (i < s.size() && units > 0) {
    auto b = static_cast<uint8_t>(s[i]);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The min keeps the unsigned count from wrapping when the index falls between the halves of a
    // pair: with 1 unit left, the four-byte character is passed whole.
    units -= std::min<size_t>(units, len == 4 ? 2 : 1);
    i = std::min(s.size(), i + len);
  }
  return i;
}

Color32 Tinted(const Color& a, const Color& b) { return Color32(Color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a)); }

// Draws nine quads: corners keep their border size, edges stretch along one axis, the centre along
// both. A width of 100 with side borders of 6 gives columns of 6, 88 and 6.
void DrawSliced(const Rect& r, const Texture2D& tex, const std::shared_ptr<Texture2D>& texPtr, const RectOffset& border,
                Color32 color) {
  auto& list = GUIDrawList::Current();
  float tw = static_cast<float>(tex.width()), th = static_cast<float>(tex.height());
  // Borders shrink together when the rectangle is smaller than they are.
  float bl = static_cast<float>(border.left), br = static_cast<float>(border.right);
  float bt = static_cast<float>(border.top), bb = static_cast<float>(border.bottom);
  // Borders of 10 and 10 in a width of 10 give k = 0.5, so 5 each and an empty middle column. The
  // second test avoids dividing by zero when there are no borders and the width is negative.
  if (bl + br > r.width && bl + br > 0) {
    float k = r.width / (bl + br);
    bl *= k, br *= k;
  }
  if (bt + bb > r.height && bt + bb > 0) {
    float k = r.height / (bt + bb);
    bt *= k, bb *= k;
  }
  const float xs[4] = {r.x, r.x + bl, r.xMax() - br, r.xMax()};
  const float ys[4] = {r.y, r.y + bt, r.yMax() - bb, r.yMax()};
  // Texture coordinates: v grows upwards, so the top border is at v = 1.
  const float us[4] = {0, border.left / tw, 1 - border.right / tw, 1};
  // Uses the unshrunk borders, so a shrunken corner still shows its whole part of the texture. A
  // top border of 8 in a height of 64 puts the second entry at 0.875.
  const float vs[4] = {1, 1 - border.top / th, border.bottom / th, 0};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      Rect q{xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j]};
      Rect uv{us[i], vs[j + 1], us[i + 1] - us[i], vs[j] - vs[j + 1]};
      list.AddQuad(q, uv, color, texPtr);
    }
}

}  // namespace

// Measuring, drawing and copying dereference these state and offset pointers directly, so each one
// must point to an object.
GUIStyle::GUIStyle()
    : normal(std::make_shared<GUIStyleState>()), hover(std::make_shared<GUIStyleState>()),
      active(std::make_shared<GUIStyleState>()), focused(std::make_shared<GUIStyleState>()),
      onNormal(std::make_shared<GUIStyleState>()), onHover(std::make_shared<GUIStyleState>()),
      onActive(std::make_shared<GUIStyleState>()), onFocused(std::make_shared<GUIStyleState>()),
      border(std::make_shared<RectOffset>()), margin(std::make_shared<RectOffset>()),
      padding(std::make_shared<RectOffset>()), overflow(std::make_shared<RectOffset>()) {}

GUIStyle::GUIStyle(const GUIStyle& o) : core::Object(o) { *this = o; }

GUIStyle& GUIStyle::operator=(const GUIStyle& o) {
  if (this == &o) return *this;
  auto copy = [](const auto& p) { return std::make_shared<std::decay_t<decltype(*p)>>(*p); };
  name = o.name;
  normal = copy(o.normal), hover = copy(o.hover), active = copy(o.active), focused = copy(o.focused);
  onNormal = copy(o.onNormal), onHover = copy(o.onHover), onActive = copy(o.onActive), onFocused = copy(o.onFocused);
  border = copy(o.border), margin = copy(o.margin), padding = copy(o.padding), overflow = copy(o.overflow);
  // The fields are listed by hand because the states and offsets need deep copies; a new field
  // must be added here or copies will not carry it.
  font = o.font;
  fontSize = o.fontSize;
  fontStyle = o.fontStyle;
  alignment = o.alignment;
  wordWrap = o.wordWrap;
  richText = o.richText;
  clipping = o.clipping;
  imagePosition = o.imagePosition;
  contentOffset = o.contentOffset;
  fixedWidth = o.fixedWidth, fixedHeight = o.fixedHeight;
  stretchWidth = o.stretchWidth, stretchHeight = o.stretchHeight;
  return *this;
}

GUIStyle& GUIStyle::none() {
  static GUIStyle style = [] {
    GUIStyle s;
    s.name = "none";
    return s;
  }();
  return style;
}

std::shared_ptr<Font> GUIStyle::ResolvedFont() const {
  if (font) return font;
  if (auto skin = GUI::skin(); skin && skin->font) return skin->font;
  return Font::Default();
}

// Shared by measuring, drawing and caret lookup, so they use the same font and wrapping rules. A
// width of 0 turns wrapping off. Vertical overflow leaves any cutting of the text to the clip
// rectangle in DrawContent.
TextGenerationSettings GUIStyle::Settings(float width, float height, bool wrap) const {
  TextGenerationSettings s;
  s.font = ResolvedFont();
  s.fontSize = fontSize;
  s.fontStyle = fontStyle;
  s.richText = richText;
  s.textAnchor = alignment;
  s.horizontalOverflow = wrap && width > 0 ? HorizontalWrapMode::Wrap : HorizontalWrapMode::Overflow;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  s.generationExtents = {std::max(0.0f, width), std::max(0.0f, height)};
  return s;
}

float GUIStyle::lineHeight() const {
  auto f = ResolvedFont();
  return f->LineHeight(fontSize, fontStyle);
}

// Does not wrap even with wordWrap on. Text of 40.2 by 15 beside a 16 by 16 image, with padding of
// 4 on each side, gives 41 + 16 + 8 = 65 by 16 + 8 = 24.
Vector2 GUIStyle::CalcSize(const GUIContent& content) const {
  Vector2 text;
  if (imagePosition != ImagePosition::ImageOnly) {
    auto s = Settings(0, 0, false);
    const TextGenerator& gen = GUITextCache::Get(content.text, s);
    // Rounding up avoids giving the text less room than it needs. Empty text still takes one
    // line's height, so an empty text field does not collapse.
    text = {std::ceil(gen.rectExtents().width), std::ceil(content.text.empty() ? lineHeight() : gen.rectExtents().height)};
  }
  Vector2 image;
  if (content.image && imagePosition != ImagePosition::TextOnly)
    image = {static_cast<float>(content.image->width()), static_cast<float>(content.image->height())};
  Vector2 size;
  switch (imagePosition) {
    case ImagePosition::ImageLeft: size = {text.x + image.x, std::max(text.y, image.y)}; break;
    case ImagePosition::ImageAbove: size = {std::max(text.x, image.x), text.y + image.y}; break;
    case ImagePosition::ImageOnly: size = image; break;
    case ImagePosition::TextOnly: size = text; break;
  }
  size.x += static_cast<float>(padding->horizontal());
  size.y += static_cast<float>(padding->vertical());
  if (fixedWidth > 0) size.x = fixedWidth;
  if (fixedHeight > 0) size.y = fixedHeight;
  return size;
}

// Only wrapped text depends on the width. At width 100, with padding of 4 on each side and a 16
// wide image on the left, the text wraps at 100 - 8 - 16 = 76.
float GUIStyle::CalcHeight(const GUIContent& content, float width) const {
  if (fixedHeight > 0) return fixedHeight;
  if (!wordWrap || content.text.empty() || imagePosition == ImagePosition::ImageOnly) return CalcSize(content).y;
  float textWidth = width - static_cast<float>(padding->horizontal());
  float imageHeight = 0;
  if (content.image && imagePosition != ImagePosition::TextOnly) {
    if (imagePosition == ImagePosition::ImageLeft) textWidth -= static_cast<float>(content.image->width());
    imageHeight = static_cast<float>(content.image->height());
  }
  // Held at 1 or more because Settings takes 0 as no wrapping, which would measure a very narrow
  // control as if its text were unwrapped.
  const TextGenerator& gen = GUITextCache::Get(content.text, Settings(std::max(1.0f, textWidth), 0, true));
  float text = std::ceil(gen.rectExtents().height);
  float h = imagePosition == ImagePosition::ImageAbove ? text + imageHeight : std::max(text, imageHeight);
  return h + static_cast<float>(padding->vertical());
}

void GUIStyle::CalcMinMaxWidth(const GUIContent& content, float& minWidth, float& maxWidth) const {
  Vector2 size = CalcSize(content);
  maxWidth = size.x;
  minWidth = size.x;
  if (wordWrap && fixedWidth <= 0 && !content.text.empty()) {
    // Wrapped text can narrow down to its widest word.
    const TextGenerator& gen = GUITextCache::Get(content.text, Settings(1, 0, true));
    minWidth = std::min(size.x, std::ceil(gen.rectExtents().width) + static_cast<float>(padding->horizontal()));
  }
}

// Pressed comes first, then keyboard focus, then hover. Pressed also needs the pointer over the
// control, so dragging off a held button stops it looking pressed. These states count only if they
// have a background: a hover state with just a text colour is passed over.
const GUIStyleState& GUIStyle::StateFor(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const {
  auto pick = [](const GUIStyleState& s, const GUIStyleState& fallback) -> const GUIStyleState& {
    return s.background ? s : fallback;
  };
  if (on) {
    if (isActive && isHover) return pick(*onActive, *onNormal);
    if (hasKeyboardFocus) return pick(*onFocused, *onNormal);
    if (isHover) return pick(*onHover, *onNormal);
    return onNormal->background ? *onNormal : *normal;
  }
  if (isActive && isHover) return pick(*active, *normal);
  if (hasKeyboardFocus) return pick(*focused, *normal);
  if (isHover) return pick(*hover, *normal);
  return *normal;
}

namespace {

Color Tint() {
  Color tint = GUI::color();
  if (!GUI::enabled()) tint.a *= 0.5f;  // disabled controls are drawn faded
  return tint;
}

}  // namespace

void GUIStyle::Draw(const Rect& position, const GUIContent& content, bool isHover, bool isActive, bool on,
                    bool hasKeyboardFocus) const {
  // Tested with the overflow added, because the background can reach beyond the control's
  // position.
  if (!GUIDrawList::Current().Visible(overflow->Add(position))) return;
  DrawBackground(position, isHover, isActive, on, hasKeyboardFocus);
  DrawContent(position, content, isHover, isActive, on, hasKeyboardFocus);
}

void GUIStyle::DrawBackground(const Rect& position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const {
  const GUIStyleState& state = StateFor(isHover, isActive, on, hasKeyboardFocus);
  if (state.background)
    DrawSliced(overflow->Add(position), *state.background, state.background, *border, Tinted(Tint(), GUI::backgroundColor()));
}

void GUIStyle::DrawContent(const Rect& position, const GUIContent& content, bool isHover, bool isActive, bool on,
                           bool hasKeyboardFocus, Vector2 scroll) const {
  auto& list = GUIDrawList::Current();
  Color tint = Tint();
  const GUIStyleState& state = StateFor(isHover, isActive, on, hasKeyboardFocus);
  Rect inner = padding->Remove(position);
  inner.x += contentOffset.x;
  inner.y += contentOffset.y;
  bool hasText = !content.text.empty() && imagePosition != ImagePosition::ImageOnly;
  Rect textRect = inner;
  if (content.image && imagePosition != ImagePosition::TextOnly) {
    float iw = static_cast<float>(content.image->width()), ih = static_cast<float>(content.image->height());
    Rect area = inner;
    if (hasText && imagePosition == ImagePosition::ImageLeft) area.width = std::min(iw, inner.width);
    if (hasText && imagePosition == ImagePosition::ImageAbove) area.height = std::min(ih, inner.height);
    // Shrunk to fit, never enlarged, keeping its proportions.
    float k = std::min({1.0f, area.width / std::max(iw, 1.0f), area.height / std::max(ih, 1.0f)});
    float w = iw * k, h = ih * k;
    // Alignments are numbered row by row, three to a row: 4 is column 1, row 1, which puts half of
    // the free space before the image on each axis.
    int column = static_cast<int>(alignment) % 3, row = static_cast<int>(alignment) / 3;
    float x = hasText && imagePosition == ImagePosition::ImageLeft ? area.x : area.x + (area.width - w) * column * 0.5f;
    float y = hasText && imagePosition == ImagePosition::ImageAbove ? area.y : area.y + (area.height - h) * row * 0.5f;
    list.AddQuad({x, y, w, h}, {0, 0, 1, 1}, Tinted(tint, GUI::contentColor()), content.image);
    if (hasText && imagePosition == ImagePosition::ImageLeft) textRect = {inner.x + w, inner.y, inner.width - w, inner.height};
    if (hasText && imagePosition == ImagePosition::ImageAbove) textRect = {inner.x, inner.y + h, inner.width, inner.height - h};
  }
  if (!hasText) return;

  auto s = Settings(textRect.width, textRect.height, wordWrap);
  s.color = state.textColor;
  const TextGenerator& gen = GUITextCache::Get(content.text, s);
  auto f = s.font;
  // Comes after the layout and before the quads, so that any glyphs the layout added to the atlas
  // are in the texture.
  f->UploadAtlas();
  const std::shared_ptr<Texture2D>& atlas = f->texture();
  std::shared_ptr<Texture> atlasTexture = atlas;
  Color textTint(tint.r * GUI::contentColor().r, tint.g * GUI::contentColor().g, tint.b * GUI::contentColor().b,
                 tint.a * GUI::contentColor().a);
  bool clip = clipping == TextClipping::Clip;
  if (clip) list.PushClip(textRect, false);
  // The scroll is applied after the clip is pushed, so the text slides under a window that stays
  // in place.
  textRect.x -= scroll.x;
  textRect.y -= scroll.y;
  const auto& v = gen.verts();
  // Each glyph takes four vertices, the top left at q and the bottom right at q + 2. With
  // textRect.y 10, height 20 and a glyph top at 18, the flip puts the quad at 10 + 20 - 18 = 12.
  for (size_t q = 0; q + 3 < v.size(); q += 4) {
    const UIVertex& tl = v[q];
    const UIVertex& br = v[q + 2];
    if (tl.position.x == br.position.x) continue;  // an empty quad
    Rect r{textRect.x + tl.position.x, textRect.y + textRect.height - tl.position.y, br.position.x - tl.position.x,
           tl.position.y - br.position.y};
    Rect uv{tl.uv0.x, br.uv0.y, br.uv0.x - tl.uv0.x, tl.uv0.y - br.uv0.y};
    list.AddQuad(r, uv, Tinted(textTint, Color(tl.color)), atlasTexture);
  }
  if (clip) list.PopClip();
}

// The generator's characters are indexed in UTF-16 units, so the byte offset is converted first;
// an index past the end gives the last character's right edge.
Vector2 GUIStyle::GetCursorPixelPosition(const Rect& position, const GUIContent& content, size_t index) const {
  Rect inner = padding->Remove(position);
  const TextGenerator& gen = GUITextCache::Get(content.text, Settings(inner.width, inner.height, wordWrap));
  size_t i = Utf16Index(content.text, index);
  const auto& chars = gen.characters();
  Vector2 p;
  if (chars.empty()) {
    // The empty line is still placed by the alignment.
    int column = static_cast<int>(alignment) % 3;
    p = {inner.width * column * 0.5f, inner.height};
    // A line of 16 centred in a height of 30 has its top at (30 + 16) / 2 = 23 from the bottom,
    // which becomes 7 from the top.
    if (static_cast<int>(alignment) / 3 == 1) p.y = (inner.height + lineHeight()) * 0.5f;
  } else if (i < chars.size()) {
    p = chars[i].cursorPos;
  } else {
    p = {chars.back().cursorPos.x + chars.back().charWidth, chars.back().cursorPos.y};
  }
  return {inner.x + p.x, inner.y + inner.height - p.y};
}

size_t GUIStyle::GetCursorStringIndex(const Rect& position, const GUIContent& content, Vector2 point) const {
  Rect inner = padding->Remove(position);
  const TextGenerator& gen = GUITextCache::Get(content.text, Settings(inner.width, inner.height, wordWrap));
  const auto& chars = gen.characters();
  const auto& lines = gen.lines();
  if (chars.empty() || lines.empty()) return 0;
  // The line under the point (the last one below all lines), then the
  // nearest boundary on it.
  size_t line = 0;
  for (size_t l = 0; l < lines.size(); ++l)
    if (inner.y + inner.height - lines[l].topY <= point.y) line = l;
  size_t start = static_cast<size_t>(lines[line].startCharIdx);
  size_t end = line + 1 < lines.size() ? static_cast<size_t>(lines[line + 1].startCharIdx) : chars.size();
  size_t best = start;
  float bestDistance = 1e30f;
  // On the last line i also reaches the boundary after the final character. With two characters at
  // x 0 and 8, each 8 wide, a point at 13 lies 13, 5 and 3 from the boundaries, so index 2 wins. A
  // tie keeps the earlier one.
  for (size_t i = start; i <= end; ++i) {
    float x = i < chars.size() ? chars[i].cursorPos.x : chars.back().cursorPos.x + chars.back().charWidth;
    if (i == end && line + 1 < lines.size()) break;  // the next line's first character
    float d = std::abs(inner.x + x - point.x);
    if (d < bestDistance) bestDistance = d, best = i;
  }
  return Utf8Offset(content.text, best);
}

}  // namespace moon::engine
