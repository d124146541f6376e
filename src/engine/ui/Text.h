// Text: a string drawn with a font in the rect, laid out by the text
// generator: size, style, alignment, line spacing, rich-text tags, wrapping
// or overflowing horizontally, truncating or overflowing vertically, and
// optionally the largest size between resizeTextMinSize and
// resizeTextMaxSize that fits the rect. As a layout element it prefers the
// width of its longest paragraph and the height it needs at its width.
#pragma once

#include <memory>
#include <string>

#include "engine/text/Font.h"
#include "engine/text/TextGenerator.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Layout.h"

namespace moon::engine {

class Text : public MaskableGraphic, public ContentLayoutElement {
  MOON_OBJECT(Text)

 public:
  const std::string& text() const { return text_; }
  void SetText(std::string text);
  // The built-in font unless set.
  const std::shared_ptr<Font>& font() const;
  void SetFont(std::shared_ptr<Font> font);
  int fontSize() const { return fontSize_; }
  // Clamped to 0..1000.
  void SetFontSize(int size);
  FontStyle fontStyle() const { return fontStyle_; }
  void SetFontStyle(FontStyle s) { SetProperty(fontStyle_, s, true); }
  TextAnchor alignment() const { return alignment_; }
  void SetAlignment(TextAnchor a) { SetProperty(alignment_, a, true); }
  float lineSpacing() const { return lineSpacing_; }
  void SetLineSpacing(float v) { SetProperty(lineSpacing_, v, true); }
  bool supportRichText() const { return richText_; }
  void SetSupportRichText(bool v) { SetProperty(richText_, v, true); }
  HorizontalWrapMode horizontalOverflow() const { return horizontal_; }
  void SetHorizontalOverflow(HorizontalWrapMode m) { SetProperty(horizontal_, m, true); }
  VerticalWrapMode verticalOverflow() const { return vertical_; }
  void SetVerticalOverflow(VerticalWrapMode m) { SetProperty(vertical_, m, true); }
  bool resizeTextForBestFit() const { return bestFit_; }
  void SetResizeTextForBestFit(bool v) { SetProperty(bestFit_, v, true); }
  int resizeTextMinSize() const { return minSize_; }
  void SetResizeTextMinSize(int v) { SetProperty(minSize_, v < 0 ? 0 : v, true); }
  int resizeTextMaxSize() const { return maxSize_; }
  void SetResizeTextMaxSize(int v) { SetProperty(maxSize_, v < 0 ? 0 : v, true); }

  // Screen pixels per unit: the canvas's scale factor.
  float pixelsPerUnit() const;
  // The settings for laying the text out in `extents`.
  TextGenerationSettings GetGenerationSettings(const Vector2& extents) const;
  // The generator of the last mesh, and the size best fit chose for it.
  TextGenerator& cachedTextGenerator() { return generator_; }
  int bestFitSize() const { return fittedSize_; }

  std::shared_ptr<Texture> mainTexture() const override;

  float preferredWidth() const override;
  float preferredHeight() const override;

 protected:
  void OnPopulateMesh(VertexHelper& vh) override;
  bool MeshStale() const override { return !text_.empty() && font()->atlasGeneration() != builtAtlas_; }

 private:
  // The largest size in [min, max] whose text fits `extents`.
  int FitSize(const Vector2& extents);

  std::string text_;
  std::shared_ptr<Font> font_;
  int fontSize_ = 14;
  FontStyle fontStyle_ = FontStyle::Normal;
  TextAnchor alignment_ = TextAnchor::UpperLeft;
  float lineSpacing_ = 1.0f;
  bool richText_ = true;
  HorizontalWrapMode horizontal_ = HorizontalWrapMode::Wrap;
  VerticalWrapMode vertical_ = VerticalWrapMode::Truncate;
  bool bestFit_ = false;
  int minSize_ = 10;
  int maxSize_ = 40;
  int fittedSize_ = 0;
  uint64_t builtAtlas_ = 0;
  TextGenerator generator_;
  mutable TextGenerator layoutGenerator_;
};

}  // namespace moon::engine
