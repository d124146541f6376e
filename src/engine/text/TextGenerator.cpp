/*
 * Lays text out and builds its quads, working in pixels and converting to units on output.
 * Populate keeps the cached result or runs Layout, which goes through fixed stages: per-character
 * styles, shaping, line breaking, line metrics, truncation, atlas entries, then vertices. The
 * stages share glyphs_, indexed by UTF-16 position, and lineScratch_, so later ones depend on what
 * earlier ones filled in. The preferred-size methods call Populate with altered overflow modes, so
 * they can replace the stored mesh too.
 */
#include "engine/text/TextGenerator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/Exception.h"
#include "engine/render/Texture2D.h"
#include "engine/text/RichText.h"

namespace moon::engine {

namespace {

constexpr float kFit = 0.01f;  // slack on width and height tests, against float noise

int PixelSize(int size, float scale) {
  double px = std::round(static_cast<double>(size) * scale);
  return static_cast<int>(std::clamp(px, 1.0, static_cast<double>(Font::kMaxSize)));
}

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000 || c == 0xA0; }

}  // namespace

bool TextGenerator::Populate(std::string_view text, const TextGenerationSettings& s) {
  if (!s.font) throw core::ArgumentError("TextGenerationSettings has no font");
  if (valid_ && text == lastText_ && s == last_ && s.font->atlasGeneration() == lastGeneration_) return true;
  Layout(text, s);
  lastText_.assign(text);
  last_ = s;
  // Read after Layout, since fetching glyphs can move the generation; an earlier value would make
  // the next identical call lay out again.
  lastGeneration_ = s.font->atlasGeneration();
  valid_ = true;
  return true;
}

float TextGenerator::GetPreferredWidth(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  // Truncation would leave the lower lines out of the measured width.
  s.verticalOverflow = VerticalWrapMode::Overflow;
  Populate(text, s);
  return extents_.width;
}

float TextGenerator::GetPreferredHeight(std::string_view text, const TextGenerationSettings& settings) {
  TextGenerationSettings s = settings;
  s.verticalOverflow = VerticalWrapMode::Overflow;
  Populate(text, s);
  return extents_.height;
}

void TextGenerator::Layout(std::string_view text, const TextGenerationSettings& s) {
  Font& font = *s.font;
  // A scale of zero or less becomes 1, which also keeps the later division by scale finite.
  const float scale = s.scaleFactor > 0.0f ? s.scaleFactor : 1.0f;
  const int baseSize = PixelSize(s.fontSize > 0 ? s.fontSize : font.fontSize(), scale);
  const Color32 baseColor(s.color);

  verts_.clear();
  chars_.clear();
  lines_.clear();
  extents_ = {};
  utf16_ = Utf8ToUtf16(text);
  const int n = static_cast<int>(utf16_.size());
  // A full reset is needed because shaping tests shaped and adds to advance.
  glyphs_.assign(static_cast<size_t>(n), Glyph{});

  // Styles, sizes and colours per character; tags become empty characters.
  ApplyRichText(utf16_, s.richText, baseSize, scale, s.fontStyle, baseColor, [&](int i, const RichSpan& span) {
    Glyph& g = glyphs_[static_cast<size_t>(i)];
    g.style = span.style;
    g.size = span.size;
    g.color = span.color;
    g.kind = span.tag ? Glyph::Kind::Empty : Glyph::Kind::Visible;
  });
  for (int i = 0; i < n; ++i) {
    Glyph& g = glyphs_[static_cast<size_t>(i)];
    if (g.kind == Glyph::Kind::Empty) continue;
    char16_t c = utf16_[static_cast<size_t>(i)];
    if (c == u'\n') g.kind = Glyph::Kind::Break;
    else if (IsSpace(c)) g.kind = Glyph::Kind::Space;
    else if (c < 0x20 || c == 0x7F) g.kind = Glyph::Kind::Empty;
  }

  // Shaping, one run per stretch of equal style and size.
  for (int i = 0; i < n;) {
    const Glyph& first = glyphs_[static_cast<size_t>(i)];
    auto shapeable = [&](const Glyph& g) { return g.kind == Glyph::Kind::Visible || g.kind == Glyph::Kind::Space; };
    if (!shapeable(first)) {
      ++i;
      continue;
    }
    // Tags, line breaks and controls end a run as well, so a colour tag splits one even though
    // colour is not compared.
    int end = i + 1;
    while (end < n && shapeable(glyphs_[static_cast<size_t>(end)]) && glyphs_[static_cast<size_t>(end)].style == first.style &&
           glyphs_[static_cast<size_t>(end)].size == first.size)
      ++end;
    font.Shape(std::u16string_view(utf16_).substr(static_cast<size_t>(i), static_cast<size_t>(end - i)), first.size,
               first.style, shaped_);
    for (const ShapedGlyph& sg : shaped_) {
      // cluster counts from the start of the run, hence the added i. Advances add up: two glyphs
      // of 7 and 3 on one cluster move the pen by 10.
      Glyph& g = glyphs_[static_cast<size_t>(i) + sg.cluster];
      if (!g.shaped) {
        g.shaped = true;
        g.glyph = sg.glyph;
        g.xOffset = sg.xOffset;
        g.yOffset = sg.yOffset;
      }
      g.advance += sg.advance;
    }
    // The second half of a surrogate pair has no glyph of its own.
    for (int k = i; k < end; ++k)
      if (utf16_[static_cast<size_t>(k)] >= 0xDC00 && utf16_[static_cast<size_t>(k)] <= 0xDFFF && k > i &&
          utf16_[static_cast<size_t>(k) - 1] >= 0xD800 && utf16_[static_cast<size_t>(k) - 1] <= 0xDBFF)
        glyphs_[static_cast<size_t>(k)].kind = Glyph::Kind::Empty;
    i = end;
  }

  // Lines: greedy, breaking after the last space that fits, or inside a
  // word that is wider than the line by itself.
  const bool wrap = s.horizontalOverflow == HorizontalWrapMode::Wrap && s.generationExtents.x > 0.0f;
  const float maxWidth = s.generationExtents.x * scale;
  lineScratch_.clear();
  if (n > 0) {
    int start = 0, lastSpace = -1;
    // Stays false until the line holds a visible glyph, so a glyph wider than the line is still
    // placed and the wrap loop ends.
    bool visibleBefore = false;
    float x = 0.0f;
    auto close = [&](int end) { lineScratch_.push_back(Line{start, end}); };
    for (int i = 0; i < n; ++i) {
      Glyph& g = glyphs_[static_cast<size_t>(i)];
      if (g.kind == Glyph::Kind::Break) {
        g.x = x;
        // The break belongs to the line it ends, so a final newline leaves an empty last line: one
        // letter and a newline give [0, 2) and [2, 2).
        close(i + 1);
        start = i + 1;
        x = 0.0f;
        lastSpace = -1;
        visibleBefore = false;
        continue;
      }
      // Spaces never trigger a wrap and may hang past the edge. With glyphs 10 wide and maxWidth
      // 50, the second b of "aaa bbbb" would end at 60, so the line closes after the space, the
      // first b is replayed at x 0 and the second lands at 10. The test repeats because the moved
      // part plus this glyph may still be too wide; no space is left then, so the cut falls at i.
      while (wrap && g.kind == Glyph::Kind::Visible && visibleBefore && x + g.advance > maxWidth + kFit) {
        int cut = lastSpace >= start ? lastSpace + 1 : i;
        close(cut);
        start = cut;
        x = 0.0f;
        lastSpace = -1;
        visibleBefore = false;
        for (int j = cut; j < i; ++j) {
          Glyph& p = glyphs_[static_cast<size_t>(j)];
          p.x = x;
          x += p.advance;
          if (p.kind == Glyph::Kind::Visible) visibleBefore = true;
        }
      }
      g.x = x;
      x += g.advance;
      if (g.kind == Glyph::Kind::Space) lastSpace = i;
      if (g.kind == Glyph::Kind::Visible) visibleBefore = true;
    }
    close(n);
  }

  // Line metrics from the sizes and styles used on each line.
  struct Metric {
    int size;
    FontStyle style;
    float height, ascent;
  };
  std::vector<Metric> metrics;
  // The returned reference lasts only until the next call, which may grow metrics.
  auto metricOf = [&](int size, FontStyle style) -> const Metric& {
    for (const Metric& m : metrics)
      if (m.size == size && m.style == style) return m;
    metrics.push_back({size, style, font.LineHeight(size, style), font.Ascent(size, style)});
    return metrics.back();
  };
  for (Line& line : lineScratch_) {
    for (int i = line.start; i < line.end; ++i) {
      const Glyph& g = glyphs_[static_cast<size_t>(i)];
      if (g.kind != Glyph::Kind::Visible && g.kind != Glyph::Kind::Space && g.kind != Glyph::Kind::Break) continue;
      const Metric& m = metricOf(g.size, g.style);
      line.height = std::max(line.height, m.height);
      line.ascent = std::max(line.ascent, m.ascent);
      if (g.kind == Glyph::Kind::Visible) line.width = g.x + g.advance;
    }
    // Lines with nothing measurable, such as the empty one after a final newline, take the base
    // size and style.
    if (line.height == 0.0f) {
      const Metric& m = metricOf(baseSize, s.fontStyle);
      line.height = m.height;
      line.ascent = m.ascent;
    }
  }

  // Vertical extent, and the lines that fit when truncating.
  const float spacing = s.lineSpacing;
  const float maxHeight = s.generationExtents.y * scale;
  size_t visible = 0;
  float top = 0.0f, total = 0.0f;
  std::vector<float> tops;
  tops.reserve(lineScratch_.size());
  for (const Line& line : lineScratch_) {
    // Spacing moves the next top but adds nothing below the last line: two lines of height 20 at
    // spacing 1.5 have tops 0 and 30 and total 50. Truncated at maxHeight 45, the second is
    // dropped, as is everything after it.
    float bottom = top + line.height;
    if (s.verticalOverflow == VerticalWrapMode::Truncate && bottom > maxHeight + kFit) break;
    tops.push_back(top);
    total = bottom;
    top += line.height * spacing;
    ++visible;
  }
  lineScratch_.resize(visible);
  const int visibleChars = visible == 0 ? 0 : lineScratch_.back().end;

  // Atlas entries for every glyph shown; fetched again if the atlas was
  // rebuilt meanwhile, since earlier entries would then be stale.
  std::vector<GlyphAtlas::Entry> entries(static_cast<size_t>(visibleChars));
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint64_t generation = font.atlasGeneration();
    for (int i = 0; i < visibleChars; ++i) {
      const Glyph& g = glyphs_[static_cast<size_t>(i)];
      if (g.kind == Glyph::Kind::Visible) entries[static_cast<size_t>(i)] = font.Glyph(g.glyph, g.size, g.style);
    }
    if (font.atlasGeneration() == generation) break;
  }
  font.UploadAtlas();
  // The width is read after the upload because GlyphAtlas resizes its texture there, not when it
  // grows.
  const float invAtlas = 1.0f / static_cast<float>(font.texture()->width());

  // Placement within the rectangle, on whole pixels.
  const float rectWidth = s.generationExtents.x * scale, rectHeight = maxHeight;
  const float left = -s.pivot.x * rectWidth, rectTop = (1.0f - s.pivot.y) * rectHeight;
  // Anchors run row by row, three to a row: MiddleRight, 5, gives column 2 and row 1.
  int column = static_cast<int>(s.textAnchor) % 3, row = static_cast<int>(s.textAnchor) / 3;
  // With rectHeight 100, pivot.y 0.5 and total 40, rectTop is 50 and textTop is 50, 20 or -10 for
  // upper, middle or lower.
  float textTop = std::round(rectTop - (row == 0 ? 0.0f : row == 1 ? (rectHeight - total) * 0.5f : rectHeight - total));
  const float inv = 1.0f / scale;

  verts_.reserve(static_cast<size_t>(visibleChars) * 4);
  chars_.reserve(static_cast<size_t>(visibleChars));
  float minX = 0.0f, maxX = 0.0f;
  for (size_t li = 0; li < visible; ++li) {
    const Line& line = lineScratch_[li];
    float lineLeft = std::round(left + (column == 0 ? 0.0f : column == 1 ? (rectWidth - line.width) * 0.5f : rectWidth - line.width));
    float lineTop = textTop - tops[li];
    float baseline = std::round(lineTop - line.ascent);
    if (li == 0 || lineLeft < minX) minX = lineLeft;
    if (li == 0 || lineLeft + line.width > maxX) maxX = lineLeft + line.width;
    // Leading is what spacing added after the previous line: height 20 at spacing 1.5 gives 10
    // pixels, then converted to units.
    lines_.push_back({line.start, static_cast<int>(std::lround(line.height * inv)), lineTop * inv,
                      li == 0 ? 0.0f : lineScratch_[li - 1].height * (spacing - 1.0f) * inv});
    for (int i = line.start; i < line.end; ++i) {
      const Glyph& g = glyphs_[static_cast<size_t>(i)];
      float penX = lineLeft + g.x;
      chars_.push_back({{penX * inv, lineTop * inv}, g.advance * inv});
      UIVertex v;
      v.color = g.color;
      const GlyphAtlas::Entry& e = entries[static_cast<size_t>(i)];
      // Visible glyphs with a blank bitmap come through here too; four equal vertices keep the 4i
      // indexing without covering any area.
      if (g.kind != Glyph::Kind::Visible || e.width == 0) {
        v.position = {penX * inv, baseline * inv, 0.0f};
        for (int k = 0; k < 4; ++k) verts_.push_back(v);
        continue;
      }
      // The pen is rounded before the whole-pixel bitmap offset is added, so the quad's sides stay
      // on pixel boundaries.
      float x0 = std::round(penX + g.xOffset) + static_cast<float>(e.left);
      float y1 = baseline + g.yOffset + static_cast<float>(e.top);
      float x1 = x0 + static_cast<float>(e.width), y0 = y1 - static_cast<float>(e.height);
      float u0 = e.x * invAtlas, u1 = (e.x + e.width) * invAtlas;
      // Atlas rows run bottom-up, so v1 goes with the quad's upper edge.
      float v0 = e.y * invAtlas, v1 = (e.y + e.height) * invAtlas;
      v.position = {x0 * inv, y1 * inv, 0.0f}, v.uv0 = {u0, v1}, verts_.push_back(v);
      v.position = {x1 * inv, y1 * inv, 0.0f}, v.uv0 = {u1, v1}, verts_.push_back(v);
      v.position = {x1 * inv, y0 * inv, 0.0f}, v.uv0 = {u1, v0}, verts_.push_back(v);
      v.position = {x0 * inv, y0 * inv, 0.0f}, v.uv0 = {u0, v0}, verts_.push_back(v);
    }
  }
  if (visible > 0) extents_ = {minX * inv, (textTop - total) * inv, (maxX - minX) * inv, total * inv};
}

}  // namespace moon::engine
