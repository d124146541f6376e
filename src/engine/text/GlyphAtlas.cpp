#include "engine/text/GlyphAtlas.h"

#include <algorithm>
#include <cstring>

#include "engine/render/Texture2D.h"

namespace moon::engine {

GlyphAtlas::GlyphAtlas(int initialSize, int maxSize)
    : size_(initialSize), maxSize_(std::max(initialSize, maxSize)),
      pixels_(static_cast<size_t>(initialSize) * initialSize, 0) {
  texture_ = std::make_shared<Texture2D>(size_, size_, TextureFormat::Alpha8, false);
  texture_->SetName("Font Texture");
  texture_->SetWrapMode(TextureWrapMode::Clamp);
}

GlyphAtlas::~GlyphAtlas() = default;

std::optional<GlyphAtlas::Entry> GlyphAtlas::Place(const uint8_t* rows, int width, int height, int pitch) {
  if (width <= 0 || height <= 0) return Entry{};  // blank glyphs take no space
  int w = width + kPad, h = height + kPad;
  for (;;) {
    if (shelfX_ + w > size_) {  // next shelf
      shelfY_ += shelfHeight_;
      shelfX_ = 0;
      shelfHeight_ = 0;
    }
    if (w <= size_ && shelfY_ + h <= size_) break;
    if (!Grow()) return std::nullopt;
  }
  Entry e;
  e.x = shelfX_;
  e.y = shelfY_;
  e.width = width;
  e.height = height;
  // The bitmap's first row is its top, which lands on the highest texture row.
  for (int r = 0; r < height; ++r)
    std::memcpy(&pixels_[static_cast<size_t>(e.y + height - 1 - r) * size_ + e.x], rows + static_cast<ptrdiff_t>(r) * pitch,
                static_cast<size_t>(width));
  shelfX_ += w;
  shelfHeight_ = std::max(shelfHeight_, h);
  dirty_ = true;
  return e;
}

bool GlyphAtlas::Grow() {
  if (size_ * 2 > maxSize_) return false;
  int old = size_;
  size_ *= 2;
  std::vector<uint8_t> grown(static_cast<size_t>(size_) * size_, 0);
  for (int r = 0; r < old; ++r)
    std::memcpy(&grown[static_cast<size_t>(r) * size_], &pixels_[static_cast<size_t>(r) * old], static_cast<size_t>(old));
  pixels_ = std::move(grown);
  // Shelves keep their places; the free space to the right of each is not
  // reused, which keeps packing simple at the cost of some room.
  shelfY_ += shelfHeight_;
  shelfX_ = 0;
  shelfHeight_ = 0;
  ++generation_;
  dirty_ = true;
  return true;
}

void GlyphAtlas::Clear() {
  std::fill(pixels_.begin(), pixels_.end(), 0);
  shelfX_ = shelfY_ = shelfHeight_ = 0;
  ++generation_;
  dirty_ = true;
}

Rect GlyphAtlas::Uv(const Entry& e) const {
  float s = 1.0f / static_cast<float>(size_);
  return {e.x * s, e.y * s, e.width * s, e.height * s};
}

void GlyphAtlas::Upload() {
  if (!dirty_) return;
  if (texture_->width() != size_) texture_->Resize(size_, size_);
  texture_->LoadRawTextureData(pixels_);
  texture_->Apply(false);
  dirty_ = false;
}

}  // namespace moon::engine
