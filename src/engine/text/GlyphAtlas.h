// GlyphAtlas: glyph bitmaps packed into shelves of one Alpha8 texture. It
// doubles when full (up to a limit), keeping what it holds; past the limit
// the caller clears it. Either way the generation moves, since UVs taken
// before no longer hold.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/math/Rect.h"

namespace moon::engine {

class Texture2D;

class GlyphAtlas {
 public:
  // A glyph's place: its rectangle in atlas pixels (bottom-up rows, as the
  // texture stores them) and its bitmap's offset from the pen (y up).
  struct Entry {
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, top = 0;
    float advance = 0.0f;
  };

  explicit GlyphAtlas(int initialSize = 256, int maxSize = 4096);
  ~GlyphAtlas();

  // Copies a bitmap (rows top-down, `pitch` bytes apart) into free space;
  // none when it does not fit even in the largest atlas.
  std::optional<Entry> Place(const uint8_t* rows, int width, int height, int pitch);
  void Clear();

  int size() const { return size_; }
  uint64_t generation() const { return generation_; }
  // The entry's rectangle as normalised texture coordinates.
  Rect Uv(const Entry& e) const;
  const std::shared_ptr<Texture2D>& texture() const { return texture_; }
  // Hands changed pixels to the texture.
  void Upload();

 private:
  bool Grow();

  static constexpr int kPad = 1;  // keeps bilinear sampling off neighbours
  int size_;
  int maxSize_;
  std::vector<uint8_t> pixels_;  // size_ x size_, bottom-up
  int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
  uint64_t generation_ = 1;
  bool dirty_ = true;
  std::shared_ptr<Texture2D> texture_;
};

}  // namespace moon::engine
