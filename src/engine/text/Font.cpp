/*
 * Shapes text with HarfBuzz and rasterises the resulting glyphs with FreeType into an atlas. Each
 * style has a FreeType face and a HarfBuzz face opened from the same file, loaded when the style
 * is first needed, so glyph ids from shaping can be passed straight to rasterising. The usual
 * order is Shape, then Glyph for each result, then UploadAtlas; RequestCharactersInTexture runs
 * all three. Metrics come from HarfBuzz in 64ths of a pixel and are divided down on the way out.
 * Even const methods may fill the face and font caches, which have no lock, so calls on one font
 * must not overlap.
 */
#include "engine/text/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/render/Texture2D.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Font, "UnityEngine", EngineObject, Sealed)

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // UTF-16 needs no more units than UTF-8 has bytes, so this reserve covers the whole result.
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  // The bounds test comes first, so a sequence cut off by the end of the text counts as invalid
  // instead of being read past.
  auto cont = [&](size_t k) { return k < n && (static_cast<uint8_t>(s[k]) & 0xC0) == 0x80; };
  while (i < n) {
    auto b = static_cast<uint8_t>(s[i]);
    // These defaults stand unless a branch accepts the sequence. Only one byte is then skipped, so
    // a trailing E2 82 gives two U+FFFD, one for each byte.
    char32_t c = 0xFFFD;
    size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b < 0xE0 && cont(i + 1)) {
      // Lead bytes C0 and C1 are left out because they could only spell overlong ASCII. C3 A9
      // gives (3 << 6) | 0x29 = U+00E9.
      c = ((b & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
      char32_t v = ((b & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      // Rejects overlong forms and the surrogate range, which is not valid in UTF-8.
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) c = v, len = 3;
    } else if (b >= 0xF0 && b < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      char32_t v = ((b & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) | (s[i + 3] & 0x3Fu);
      if (v >= 0x10000 && v <= 0x10FFFF) c = v, len = 4;
    }
    if (c >= 0x10000) {
      // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, which splits into
      // D83D and DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += len;
  }
  return out;
}

namespace {

namespace fs = std::filesystem;

// Sibling file suffixes per style, in the order tried.
const std::array<std::vector<const char*>, 4> kStyleSuffixes = {{
    {""},
    {"-Bold"},
    {"-Oblique", "-Italic"},
    {"-BoldOblique", "-BoldItalic"},
}};

// Packs the style into bits 0-1, the size into bits 2-23 and the glyph above them. Sizes must
// already be resolved; they stay within kMaxSize, so the fields can't overlap. Glyph 36 at size 16
// in Bold ends in (16 << 2) | 1 = 65.
uint64_t GlyphKey(uint32_t glyph, int size, FontStyle style) {
  return (static_cast<uint64_t>(glyph) << 24) | (static_cast<uint64_t>(size & 0x3FFFFF) << 2) |
         static_cast<uint64_t>(style);
}

}  // namespace

// Owns the library handles, the atlas and the glyph cache. The faces and loaded arrays are indexed
// by the FontStyle value, and a face may be used only once its loaded flag is set.
struct Font::Impl {
  struct Face {
    FT_Face ft = nullptr;
    hb_face_t* hb = nullptr;
    bool synthBold = false, synthItalic = false;
    int ftSize = 0;  // pixel size FreeType is set to
    std::unordered_map<int, hb_font_t*> fonts;  // per pixel size
  };

  FT_Library library = nullptr;
  std::array<Face, 4> faces{};
  std::array<bool, 4> loaded{};
  GlyphAtlas atlas;
  std::unordered_map<uint64_t, GlyphAtlas::Entry> glyphs;
  hb_feature_t features[3]{};

  ~Impl() {
    // The faces go before the library, because FT_Done_FreeType also frees any faces still open
    // and their pointers would then dangle.
    for (auto& f : faces) {
      for (auto& [size, font] : f.fonts) hb_font_destroy(font);
      if (f.hb) hb_face_destroy(f.hb);
      if (f.ft) FT_Done_Face(f.ft);
    }
    if (library) FT_Done_FreeType(library);
  }

  // Opens both views of a file or neither: when HarfBuzz can't read it, the FreeType face is
  // closed and its pointer cleared, so the slot can be tried again.
  static bool Open(FT_Library lib, const std::string& file, Face& face) {
    if (FT_New_Face(lib, file.c_str(), 0, &face.ft) != 0) return false;
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.c_str());
    if (blob == nullptr) {
      FT_Done_Face(face.ft);
      face.ft = nullptr;
      return false;
    }
    face.hb = hb_face_create(blob, 0);
    // The HarfBuzz face holds its own reference to the blob, so only the local one is dropped
    // here.
    hb_blob_destroy(blob);
    return true;
  }

  // The face of a style, loaded on first use: its own file when there is
  // one beside the regular file, else the regular face made bold or slanted.
  Face& FaceOf(const std::string& path, FontStyle style) {
    auto s = static_cast<size_t>(style);
    if (loaded[s]) return faces[s];
    fs::path p(path);
    for (const char* suffix : kStyleSuffixes[s]) {
      // For DejaVuSans.ttf in Bold this looks for DejaVuSans-Bold.ttf in the same folder.
      fs::path sibling = p.parent_path() / (p.stem().string() + suffix + p.extension().string());
      if (fs::exists(sibling) && Open(library, sibling.string(), faces[s])) {
        loaded[s] = true;
        return faces[s];
      }
    }
    // The regular file is opened again into this style's slot, so its pixel size and synthetic
    // flags stay separate from the Normal face.
    if (!Open(library, path, faces[s])) throw core::IoError("Cannot read font file " + path);
    faces[s].synthBold = style == FontStyle::Bold || style == FontStyle::BoldAndItalic;
    faces[s].synthItalic = style == FontStyle::Italic || style == FontStyle::BoldAndItalic;
    // Set only after a successful open, so a failure that throws is tried again on the next call.
    loaded[s] = true;
    return faces[s];
  }

  // The returned font belongs to the face's cache and is released in the destructor; callers must
  // not destroy it.
  hb_font_t* HbFont(Face& face, int size) {
    auto it = face.fonts.find(size);
    if (it != face.fonts.end()) return it->second;
    hb_font_t* font = hb_font_create(face.hb);
    // One pixel is 64 units, so at size 16 the em is 1024 units. This is why results are divided
    // by 64 elsewhere.
    hb_font_set_scale(font, size * 64, size * 64);
    if (face.synthItalic) hb_font_set_synthetic_slant(font, 0.2f);
    face.fonts.emplace(size, font);
    return font;
  }
};

Font::Font(const std::string& path, int size)
    : EngineObject(fs::path(path).stem().string()), path_(path), size_(size > 0 ? std::min(size, kMaxSize) : kDefaultSize),
      impl_(std::make_unique<Impl>()) {
  // If this or a later check throws, impl_ is already constructed and its destructor releases
  // whatever was opened.
  if (!fs::is_regular_file(path))
    throw core::IoError("Font file not found: " + path + (path.starts_with(kSystemFontFolder)
                                                                ? " (the fonts-dejavu-core package installs it)"
                                                                : ""));
  if (FT_Init_FreeType(&impl_->library) != 0) throw core::IoError("FreeType failed to start");
  if (!Impl::Open(impl_->library, path, impl_->faces[0])) throw core::IoError("Not a font file: " + path);
  // Marks the Normal slot as filled, so FaceOf returns it without looking for files.
  impl_->loaded[0] = true;
  // Ligatures would join several characters into one glyph and break the per-character glyphs that
  // Shape promises.
  const char* off[] = {"-liga", "-clig", "-dlig"};
  for (int i = 0; i < 3; ++i) hb_feature_from_string(off[i], -1, &impl_->features[i]);
}

// Defined here because destroying the unique_ptr needs the complete Impl type.
Font::~Font() = default;

std::shared_ptr<Font> Font::CreateDynamicFontFromOSFont(const std::string& name, int size) {
  // Path separators and ".." are refused so that the name stays a plain file stem within the
  // system font folder.
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    throw core::ArgumentError("Not a font name: \"" + name + "\"");
  return std::make_shared<Font>(std::string(kSystemFontFolder) + "/" + name + ".ttf", size);
}

std::vector<std::string> Font::GetOSInstalledFontNames() {
  std::vector<std::string> names;
  // With an error code, a missing folder gives an empty list rather than an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(kSystemFontFolder, ec))
    if (e.path().extension() == ".ttf") names.push_back(e.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::shared_ptr<Font> Font::Default() {
  static std::mutex m;
  static std::shared_ptr<Font> font;
  // The lock covers creating the shared font, not using it. If creation throws, the pointer stays
  // null and the next call tries again.
  std::lock_guard lock(m);
  if (!font) font = CreateDynamicFontFromOSFont("DejaVuSans", kDefaultSize);
  return font;
}

float Font::LineHeight(int size, FontStyle style) const {
  hb_font_extents_t e{};
  hb_font_get_h_extents(impl_->HbFont(impl_->FaceOf(path_, style), Resolve(size)), &e);
  // The descender is negative, so subtracting it adds its depth: 950, -242 and a gap of 0 give
  // 1192 / 64 = 18.625 pixels.
  return static_cast<float>(e.ascender - e.descender + e.line_gap) / 64.0f;
}

float Font::Ascent(int size, FontStyle style) const {
  hb_font_extents_t e{};
  hb_font_get_h_extents(impl_->HbFont(impl_->FaceOf(path_, style), Resolve(size)), &e);
  return static_cast<float>(e.ascender) / 64.0f;
}

float Font::Descent(int size, FontStyle style) const {
  hb_font_extents_t e{};
  hb_font_get_h_extents(impl_->HbFont(impl_->FaceOf(path_, style), Resolve(size)), &e);
  return static_cast<float>(e.descender) / 64.0f;
}

// The whole-pixel versions round to nearest, so 18.625 becomes 19 and a descent of -3.78 becomes
// -4.
int Font::lineHeight() const { return static_cast<int>(std::lround(LineHeight(size_))); }
int Font::ascent() const { return static_cast<int>(std::lround(Ascent(size_))); }
int Font::descent() const { return static_cast<int>(std::lround(Descent(size_))); }

// Asks the regular face only, whatever style is drawn later. Index 0 is the missing glyph.
bool Font::HasCharacter(char32_t c) const { return FT_Get_Char_Index(impl_->faces[0].ft, c) != 0; }

const std::shared_ptr<Texture2D>& Font::texture() const { return impl_->atlas.texture(); }
uint64_t Font::atlasGeneration() const { return impl_->atlas.generation(); }
void Font::UploadAtlas() { impl_->atlas.Upload(); }

void Font::Shape(std::u16string_view text, int size, FontStyle style, std::vector<ShapedGlyph>& out) const {
  out.clear();
  if (text.empty()) return;
  hb_font_t* font = impl_->HbFont(impl_->FaceOf(path_, style), Resolve(size));
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf16(buf, reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                      static_cast<int>(text.size()));
  // Keeps a separate cluster for each character, so a combining mark is not merged into its base
  // and can still be traced to its own index.
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_CHARACTERS);
  // Script and direction are guessed once for the whole buffer, so mixed text is shaped as a
  // single run.
  hb_buffer_guess_segment_properties(buf);
  hb_shape(font, buf, impl_->features, 3);
  unsigned n = 0;
  // After shaping, the codepoint field holds a glyph id, not a character. Both arrays belong to
  // the buffer, so they are copied out before it is destroyed.
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, nullptr);
  out.resize(n);
  for (unsigned i = 0; i < n; ++i)
    out[i] = {info[i].codepoint, info[i].cluster, pos[i].x_advance / 64.0f, pos[i].x_offset / 64.0f,
              pos[i].y_offset / 64.0f};
  hb_buffer_destroy(buf);
}

GlyphAtlas::Entry Font::Glyph(uint32_t glyph, int size, FontStyle style) {
  size = Resolve(size);
  uint64_t key = GlyphKey(glyph, size, style);
  if (auto it = impl_->glyphs.find(key); it != impl_->glyphs.end()) return it->second;
  Impl::Face& face = impl_->FaceOf(path_, style);
  // A FreeType face holds one pixel size at a time, so it must be switched before loading whenever
  // the last glyph of this style used another size.
  if (face.ftSize != size) {
    FT_Set_Pixel_Sizes(face.ft, 0, static_cast<FT_UInt>(size));
    face.ftSize = size;
  }
  GlyphAtlas::Entry e;
  // The advance comes from HarfBuzz, so it matches the unhinted metrics and is set even when
  // loading or rendering fails.
  e.advance = static_cast<float>(hb_font_get_glyph_h_advance(impl_->HbFont(face, size), glyph)) / 64.0f;
  if (FT_Load_Glyph(face.ft, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) == 0) {
    FT_GlyphSlot slot = face.ft->glyph;
    // Slanting and emboldening change the loaded outline, so they must come before rendering.
    // Embedded bitmaps are turned off above to guarantee an outline.
    if (face.synthItalic) FT_GlyphSlot_Oblique(slot);
    if (face.synthBold) FT_GlyphSlot_Embolden(slot);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = slot->bitmap;
      auto placed = impl_->atlas.Place(bm.buffer, static_cast<int>(bm.width), static_cast<int>(bm.rows), bm.pitch);
      if (!placed) {
        // Full at its largest: start over; callers see the generation move.
        impl_->glyphs.clear();
        // The cache and the atlas are cleared together, since cached entries would otherwise point
        // at rectangles that no longer hold their glyphs.
        impl_->atlas.Clear();
        placed = impl_->atlas.Place(bm.buffer, static_cast<int>(bm.width), static_cast<int>(bm.rows), bm.pitch);
      }
      if (placed) {
        // The placed entry overwrites the whole of e, so the advance is saved and put back.
        float advance = e.advance;
        e = *placed;
        e.advance = advance;
        e.left = slot->bitmap_left;
        e.top = slot->bitmap_top;
      } else {
        Debug::LogWarning("Glyph " + std::to_string(glyph) + " at size " + std::to_string(size) +
                          " is larger than the font atlas; drawn blank");
      }
    }
  }
  // Blank results are cached too, so a glyph that can't be drawn is not loaded, or warned about,
  // on each use.
  impl_->glyphs.emplace(key, e);
  return e;
}

void Font::RequestCharactersInTexture(std::string_view text, int size, FontStyle style) {
  std::u16string u = Utf8ToUtf16(text);
  std::vector<ShapedGlyph> shaped;
  Shape(u, size, style, shaped);
  // Shaping comes first because the atlas is keyed by glyph id rather than character. One upload
  // after the loop covers all the new glyphs.
  for (const ShapedGlyph& g : shaped) Glyph(g.glyph, size, style);
  UploadAtlas();
}

// Only looks up the cache and never rasterises; on false, info is left unchanged. The character
// maps directly to a glyph without shaping, so a glyph that shaping substituted is not found
// through it.
bool Font::GetCharacterInfo(char32_t c, CharacterInfo& info, int size, FontStyle style) const {
  size = Resolve(size);
  Impl::Face& face = impl_->FaceOf(path_, style);
  uint32_t glyph = FT_Get_Char_Index(face.ft, c);
  auto it = impl_->glyphs.find(GlyphKey(glyph, size, style));
  if (it == impl_->glyphs.end()) return false;
  const GlyphAtlas::Entry& e = it->second;
  info.index = static_cast<int>(c);
  info.size = size;
  info.style = style;
  // The rectangle is valid for the current atlas only; fetch it again when atlasGeneration moves.
  info.uv = impl_->atlas.Uv(e);
  info.minX = e.left;
  info.maxX = e.left + e.width;
  info.maxY = e.top;
  // The y axis points up from the baseline: a top of 12 and a height of 15 give maxY 12 and minY
  // -3.
  info.minY = e.top - e.height;
  info.advance = e.advance;
  return true;
}

}  // namespace moon::engine
