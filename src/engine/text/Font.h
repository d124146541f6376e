// Font: a dynamic font on FreeType and HarfBuzz. Its faces (regular, bold,
// italic, bold italic) come from TrueType files; glyphs are rasterised on
// demand into one shared atlas texture. Advances and line metrics are the
// font's own design units scaled to the pixel size, unhinted, so the same
// font files give the same metrics on every machine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/math/Rect.h"
#include "engine/text/GlyphAtlas.h"

namespace moon::engine {

class Texture2D;

// The engine's numbering.
enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

// One glyph as the engine reports it: its atlas rectangle (normalised),
// its quad relative to the pen on the baseline (y up), and its advance.
struct CharacterInfo {
  int index = 0;  // the character
  int size = 0;
  FontStyle style = FontStyle::Normal;
  Rect uv;                                   // x, y, width, height in [0, 1]
  int minX = 0, maxX = 0, minY = 0, maxY = 0;  // pixels
  float advance = 0.0f;
};

// A glyph placed by shaping: `cluster` is the UTF-16 index of the
// character it came from; advance and offsets in pixels.
struct ShapedGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;
  float advance = 0.0f;
  float xOffset = 0.0f;
  float yOffset = 0.0f;
};

// UTF-8 to UTF-16; each invalid byte becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);

class Font final : public EngineObject {
  MOON_OBJECT(Font)

 public:
  // Where fonts-dejavu-core puts its files.
  static constexpr const char* kSystemFontFolder = "/usr/share/fonts/truetype/dejavu";
  // The size a font has when none is given.
  static constexpr int kDefaultSize = 16;
  // Larger pixel sizes are drawn at this one: a glyph must fit the atlas.
  static constexpr int kMaxSize = 500;

  // `path` is a TrueType file; its bold and italic siblings are looked up
  // beside it by the DejaVu names ("-Bold", "-Oblique" or "-Italic",
  // "-BoldOblique" or "-BoldItalic") and synthesised when absent. A missing
  // or unreadable file is an IoError that names it.
  // Sizes are clamped to 1..kMaxSize.
  explicit Font(const std::string& path, int size = kDefaultSize);
  ~Font() override;

  // A font of the system font folder by file stem ("DejaVuSans",
  // "DejaVuSansMono", "DejaVuSerif", ...).
  static std::shared_ptr<Font> CreateDynamicFontFromOSFont(const std::string& name, int size);
  // Stems of the fonts in the system font folder, sorted.
  static std::vector<std::string> GetOSInstalledFontNames();
  // The engine's built-in font (DejaVu Sans), shared.
  static std::shared_ptr<Font> Default();

  const std::string& path() const { return path_; }
  bool dynamic() const { return true; }
  int fontSize() const { return size_; }
  // Line height, ascent and descent (negative below the baseline) in pixels
  // at the font's own size.
  int lineHeight() const;
  int ascent() const;
  int descent() const;
  float LineHeight(int size, FontStyle style = FontStyle::Normal) const;
  float Ascent(int size, FontStyle style = FontStyle::Normal) const;
  float Descent(int size, FontStyle style = FontStyle::Normal) const;

  bool HasCharacter(char32_t c) const;
  // Rasterises the characters of `text` (UTF-8) at `size` (0: the font's
  // size) into the atlas.
  void RequestCharactersInTexture(std::string_view text, int size = 0, FontStyle style = FontStyle::Normal);
  // False when the character has not been requested at that size and style.
  bool GetCharacterInfo(char32_t c, CharacterInfo& info, int size = 0, FontStyle style = FontStyle::Normal) const;

  // The atlas all sizes and styles share (Alpha8: white with coverage).
  const std::shared_ptr<Texture2D>& texture() const;
  // Moves whenever the atlas was cleared or grew: UVs taken before are stale.
  uint64_t atlasGeneration() const;

  // Shapes UTF-16 text with kerning and no ligatures (every character keeps
  // its own glyph); glyphs come out in visual order, left to right.
  void Shape(std::u16string_view text, int size, FontStyle style, std::vector<ShapedGlyph>& out) const;
  // The atlas entry of a glyph of Shape's output, rasterised on first use.
  // Returned by value: a later request may clear the atlas.
  GlyphAtlas::Entry Glyph(uint32_t glyph, int size, FontStyle style);
  // Applies a pending atlas change to the texture; cheap when none.
  void UploadAtlas();

 private:
  struct Impl;
  int Resolve(int size) const { return size > 0 ? std::min(size, kMaxSize) : size_; }

  std::string path_;
  int size_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace moon::engine
