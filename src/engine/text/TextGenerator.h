// TextGenerator: lays text out in a rectangle and makes its mesh: four
// vertices per UTF-16 character (top-left, top-right, bottom-right,
// bottom-left; rich-text tags, spaces and line breaks get empty quads), so
// character i owns vertices 4i..4i+3. Coordinates are y up, relative to the
// rectangle's pivot. Lines wrap on spaces (a word wider than the line is
// split), align per the anchor, and are spaced by the font's line height
// times the line spacing.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/text/Font.h"
#include "engine/text/UIVertex.h"

namespace moon::engine {

// The engine's numbering.
enum class TextAnchor {
  UpperLeft = 0,
  UpperCenter = 1,
  UpperRight = 2,
  MiddleLeft = 3,
  MiddleCenter = 4,
  MiddleRight = 5,
  LowerLeft = 6,
  LowerCenter = 7,
  LowerRight = 8,
};
enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

struct TextGenerationSettings {
  std::shared_ptr<Font> font;
  Color color = Color::white();
  int fontSize = 0;  // 0: the font's own size
  float lineSpacing = 1.0f;
  bool richText = false;
  float scaleFactor = 1.0f;  // pixels per unit; glyphs are rasterised at fontSize x scaleFactor
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor textAnchor = TextAnchor::UpperLeft;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  Vector2 generationExtents;
  Vector2 pivot;

  bool operator==(const TextGenerationSettings&) const = default;
};

// Where a character starts (top of its line, y up) and how far it advances.
struct UICharInfo {
  Vector2 cursorPos;
  float charWidth = 0.0f;
};

struct UILineInfo {
  int startCharIdx = 0;
  int height = 0;
  float topY = 0.0f;
  float leading = 0.0f;  // extra space above the line from the line spacing
};

class TextGenerator {
 public:
  TextGenerator() = default;

  // Lays `text` (UTF-8) out. Text and settings equal to the last call's,
  // with the font atlas unchanged, keep the last result. A settings block
  // without a font is an ArgumentError.
  bool Populate(std::string_view text, const TextGenerationSettings& settings);
  // The width the text needs on one line per paragraph, and the height it
  // needs at the settings' width; both in units, ignoring the rectangle's
  // height.
  float GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings);
  float GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings);
  // Forgets the cached result.
  void Invalidate() { valid_ = false; }

  const std::vector<UIVertex>& verts() const { return verts_; }
  const std::vector<UICharInfo>& characters() const { return chars_; }
  const std::vector<UILineInfo>& lines() const { return lines_; }
  int vertexCount() const { return static_cast<int>(verts_.size()); }
  int characterCount() const { return static_cast<int>(chars_.size()); }
  int characterCountVisible() const { return vertexCount() / 4; }
  int lineCount() const { return static_cast<int>(lines_.size()); }
  // The bounds of the laid-out lines.
  const Rect& rectExtents() const { return extents_; }

 private:
  // One UTF-16 character as laid out.
  struct Glyph {
    enum class Kind : uint8_t { Visible, Space, Break, Empty };  // Empty: tags, low surrogates, controls
    Kind kind = Kind::Empty;
    bool shaped = false;  // its first glyph is set; later ones of its cluster only add advance
    FontStyle style = FontStyle::Normal;
    int size = 0;  // pixels
    Color32 color;
    uint32_t glyph = 0;
    float advance = 0.0f, xOffset = 0.0f, yOffset = 0.0f;
    float x = 0.0f;  // pen position within its line
  };
  struct Line {
    int start = 0, end = 0;  // characters [start, end)
    float width = 0.0f;      // up to the last character that is not a space
    float height = 0.0f, ascent = 0.0f;
  };
  void Layout(std::string_view text, const TextGenerationSettings& s);

  bool valid_ = false;
  std::string lastText_;
  TextGenerationSettings last_;
  uint64_t lastGeneration_ = 0;

  std::vector<UIVertex> verts_;
  std::vector<UICharInfo> chars_;
  std::vector<UILineInfo> lines_;
  Rect extents_;

  // Scratch kept between calls to spare allocations.
  std::u16string utf16_;
  std::vector<Glyph> glyphs_;
  std::vector<Line> lineScratch_;
  std::vector<ShapedGlyph> shaped_;
  std::u16string run_;
};

}  // namespace moon::engine
