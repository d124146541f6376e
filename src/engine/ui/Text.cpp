/*
 * Lays a string out with a font and turns the result into quads for the canvas. Setters mark what
 * has to be rebuilt, and OnPopulateMesh later picks the size and fills the mesh. One generator
 * keeps the last mesh's layout, while a second serves measuring, so size queries leave the first
 * untouched.
 */
#include "engine/ui/Text.h"

#include <algorithm>

#include "core/TypeInfo.h"
#include "engine/render/Texture2D.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Text, "UnityEngine.UI", MaskableGraphic)

void Text::SetText(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  SetVerticesDirty();
  SetLayoutDirty();
}

const std::shared_ptr<Font>& Text::font() const {
  if (font_) return font_;
  // Made on first use and shared; being static, it outlives the reference returned.
  static const std::shared_ptr<Font> builtIn = Font::Default();
  return builtIn;
}

void Text::SetFont(std::shared_ptr<Font> font) {
  if (font == font_) return;
  font_ = std::move(font);
  // The texture comes from the font, so more than the vertices and layout is out of date.
  SetAllDirty();
}

void Text::SetFontSize(int size) { SetProperty(fontSize_, std::clamp(size, 0, 1000), true); }

float Text::pixelsPerUnit() const {
  Canvas* c = canvas();
  return c ? c->scaleFactor() : 1.0f;
}

std::shared_ptr<Texture> Text::mainTexture() const { return font()->texture(); }

TextGenerationSettings Text::GetGenerationSettings(const Vector2& extents) const {
  TextGenerationSettings s;
  s.font = font();
  s.color = color();
  s.fontSize = fontSize_;
  s.lineSpacing = lineSpacing_;
  s.richText = richText_;
  s.scaleFactor = pixelsPerUnit();
  s.fontStyle = fontStyle_;
  s.textAnchor = alignment_;
  s.verticalOverflow = vertical_;
  s.horizontalOverflow = horizontal_;
  s.generationExtents = extents;
  if (RectTransform* r = rectTransformRaw()) s.pivot = r->pivot();
  return s;
}

int Text::FitSize(const Vector2& extents) {
  int lo = std::min(minSize_, maxSize_), hi = std::max(minSize_, maxSize_);
  auto fits = [&](int size) {
    TextGenerationSettings s = GetGenerationSettings(extents);
    s.fontSize = size;
    if (s.horizontalOverflow == HorizontalWrapMode::Overflow && layoutGenerator_.GetPreferredWidth(text_, s) > extents.x)
      return false;
    return layoutGenerator_.GetPreferredHeight(text_, s) <= extents.y;
  };
  // Size is monotonic in the room text takes: search for the last that fits.
  int best = lo;
  // For 10..40 where 22 is the last to fit, it tries 25, 17, 21, 23, 22. If none fits, the lower
  // bound is returned.
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (fits(mid)) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

void Text::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  if (text_.empty()) return;
  Vector2 extents = GetPixelAdjustedRect().size();
  TextGenerationSettings s = GetGenerationSettings(extents);
  fittedSize_ = bestFit_ ? FitSize(extents) : fontSize_;
  s.fontSize = fittedSize_;
  generator_.Populate(text_, s);
  // Read after Populate, so a generation change during layout does not make this mesh stale in
  // MeshStale.
  builtAtlas_ = font()->atlasGeneration();
  const auto& verts = generator_.verts();
  // Leftover vertices short of a quad are dropped: 10 give two quads.
  for (size_t i = 0; i + 3 < verts.size(); i += 4) {
    int start = vh.currentVertCount();
    for (size_t k = 0; k < 4; ++k) vh.AddVert(verts[i + k]);
    // The generator gives each quad top-left, top-right, bottom-right,
    // bottom-left: clockwise.
    vh.AddTriangle(start, start + 1, start + 2);
    vh.AddTriangle(start + 2, start + 3, start);
  }
}

float Text::preferredWidth() const {
  return layoutGenerator_.GetPreferredWidth(text_, GetGenerationSettings(Vector2::zero()));
}

float Text::preferredHeight() const {
  // Height depends on the current width, so the width must be settled first.
  return layoutGenerator_.GetPreferredHeight(text_, GetGenerationSettings({GetPixelAdjustedRect().width, 0.0f}));
}

}  // namespace moon::engine
