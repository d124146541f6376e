// GUIStyle: how a control looks and measures: a background per state
// (drawn nine-sliced by `border`), text colour, font, size and style,
// alignment, word wrap, clipping, padding inside and margin outside, fixed
// or stretching sizes, and where an image sits beside the text.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/text/Font.h"
#include "engine/text/TextGenerator.h"

namespace moon::engine {

class GUIContent;
class Texture2D;

// The engine's numbering.
enum class ImagePosition { ImageLeft = 0, ImageAbove = 1, ImageOnly = 2, TextOnly = 3 };
enum class TextClipping { Overflow = 0, Clip = 1 };

class RectOffset final : public core::Object {
  MOON_OBJECT(RectOffset)

 public:
  RectOffset() = default;
  RectOffset(int l, int r, int t, int b) : left(l), right(r), top(t), bottom(b) {}
  RectOffset(const RectOffset&) = default;
  RectOffset& operator=(const RectOffset&) = default;

  // Saturating: offsets come from scripts.
  int horizontal() const { return Sum(left, right); }
  int vertical() const { return Sum(top, bottom); }
  Rect Add(const Rect& r) const { return {r.x - left, r.y - top, r.width + horizontal(), r.height + vertical()}; }
  Rect Remove(const Rect& r) const { return {r.x + left, r.y + top, r.width - horizontal(), r.height - vertical()}; }

  int left = 0, right = 0, top = 0, bottom = 0;

  // For scripts.
  int GetLeft() const { return left; }
  void SetLeft(int v) { left = v; }
  int GetRight() const { return right; }
  void SetRight(int v) { right = v; }
  int GetTop() const { return top; }
  void SetTop(int v) { top = v; }
  int GetBottom() const { return bottom; }
  void SetBottom(int v) { bottom = v; }

 private:
  static int Sum(int a, int b) {
    long long s = static_cast<long long>(a) + b;
    return static_cast<int>(std::clamp<long long>(s, INT32_MIN, INT32_MAX));
  }
};

class GUIStyleState final : public core::Object {
  MOON_OBJECT(GUIStyleState)

 public:
  GUIStyleState() = default;
  GUIStyleState(const GUIStyleState&) = default;
  GUIStyleState& operator=(const GUIStyleState&) = default;

  std::shared_ptr<Texture2D> background;
  Color textColor = Color::black();

  // For scripts.
  Color GetTextColor() const { return textColor; }
  void SetTextColor(const Color& c) { textColor = c; }
};

class GUIStyle final : public core::Object {
  MOON_OBJECT(GUIStyle)

 public:
  GUIStyle();
  // A copy shares the fonts and textures, and owns its states and offsets.
  GUIStyle(const GUIStyle& other);
  GUIStyle& operator=(const GUIStyle& other);

  // Draws nothing and measures content without padding.
  static GUIStyle& none();

  std::string name;
  std::shared_ptr<GUIStyleState> normal, hover, active, focused, onNormal, onHover, onActive, onFocused;
  std::shared_ptr<RectOffset> border, margin, padding, overflow;
  std::shared_ptr<Font> font;  // none: the skin's font, else the built-in one
  int fontSize = 0;            // 0: the font's size
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wordWrap = false;
  bool richText = true;
  TextClipping clipping = TextClipping::Overflow;
  ImagePosition imagePosition = ImagePosition::ImageLeft;
  Vector2 contentOffset;
  float fixedWidth = 0.0f, fixedHeight = 0.0f;  // 0: free
  bool stretchWidth = true, stretchHeight = false;

  // Accessors of the fields above, for scripts.
#define MOON_GUISTYLE_FIELD(Type, field, Name) \
  Type Get##Name() const { return field; }     \
  void Set##Name(Type value) { field = std::move(value); }
  MOON_GUISTYLE_FIELD(std::string, name, Name)
  MOON_GUISTYLE_FIELD(std::shared_ptr<GUIStyleState>, normal, Normal)
  MOON_GUISTYLE_FIELD(std::shared_ptr<GUIStyleState>, hover, Hover)
  MOON_GUISTYLE_FIELD(std::shared_ptr<GUIStyleState>, active, Active)
  MOON_GUISTYLE_FIELD(std::shared_ptr<GUIStyleState>, focused, Focused)
  MOON_GUISTYLE_FIELD(std::shared_ptr<GUIStyleState>, onNormal, OnNormal)
  MOON_GUISTYLE_FIELD(std::shared_ptr<RectOffset>, border, Border)
  MOON_GUISTYLE_FIELD(std::shared_ptr<RectOffset>, margin, Margin)
  MOON_GUISTYLE_FIELD(std::shared_ptr<RectOffset>, padding, Padding)
  MOON_GUISTYLE_FIELD(std::shared_ptr<Font>, font, Font)
  MOON_GUISTYLE_FIELD(int, fontSize, FontSize)
  MOON_GUISTYLE_FIELD(FontStyle, fontStyle, FontStyle)
  MOON_GUISTYLE_FIELD(TextAnchor, alignment, Alignment)
  MOON_GUISTYLE_FIELD(bool, wordWrap, WordWrap)
  MOON_GUISTYLE_FIELD(bool, richText, RichText)
  MOON_GUISTYLE_FIELD(TextClipping, clipping, Clipping)
  MOON_GUISTYLE_FIELD(ImagePosition, imagePosition, ImagePosition)
  MOON_GUISTYLE_FIELD(Vector2, contentOffset, ContentOffset)
  MOON_GUISTYLE_FIELD(float, fixedWidth, FixedWidth)
  MOON_GUISTYLE_FIELD(float, fixedHeight, FixedHeight)
  MOON_GUISTYLE_FIELD(bool, stretchWidth, StretchWidth)
  MOON_GUISTYLE_FIELD(bool, stretchHeight, StretchHeight)
#undef MOON_GUISTYLE_FIELD

  // Height of one line of text in this style.
  float lineHeight() const;
  // The size `content` needs on one line, padding included; fixed sizes win.
  Vector2 CalcSize(const GUIContent& content) const;
  // The height `content` needs at `width` (word wrap applies).
  float CalcHeight(const GUIContent& content, float width) const;
  void CalcMinMaxWidth(const GUIContent& content, float& minWidth, float& maxWidth) const;
  // The GUI draws here: background of the state the flags select, then the
  // image and the text within the padding.
  void Draw(const Rect& position, const GUIContent& content, bool isHover, bool isActive, bool on,
            bool hasKeyboardFocus) const;
  // The two halves of Draw: the state's background (nine-sliced over
  // `position` grown by `overflow`) and the image and text inside the padding.
  void DrawBackground(const Rect& position, bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const;
  // `scroll` moves the text back by that much within the same clip (text
  // fields keep their caret in view this way).
  void DrawContent(const Rect& position, const GUIContent& content, bool isHover, bool isActive, bool on,
                   bool hasKeyboardFocus, Vector2 scroll = {}) const;
  // Where character `index` (UTF-8 byte offset) of `content` sits when drawn
  // in `position`, and the nearest character boundary to a point.
  Vector2 GetCursorPixelPosition(const Rect& position, const GUIContent& content, size_t index) const;
  size_t GetCursorStringIndex(const Rect& position, const GUIContent& content, Vector2 point) const;

  // The font the text is set in.
  std::shared_ptr<Font> ResolvedFont() const;

 private:
  const GUIStyleState& StateFor(bool isHover, bool isActive, bool on, bool hasKeyboardFocus) const;
  TextGenerationSettings Settings(float width, float height, bool wrap) const;
};

}  // namespace moon::engine
