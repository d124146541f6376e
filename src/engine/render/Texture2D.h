// Texture2D: an image held as a pixel buffer in one of the formats below,
// rows from the bottom up. Edits (SetPixels, LoadImage, ReadPixels) change
// the buffer; Apply hands it to the GPU. PNG goes through libpng, JPEG
// through libjpeg-turbo.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Color32.h"
#include "engine/math/Rect.h"
#include "engine/render/Texture.h"

namespace moon::engine {

// The engine's numbering.
enum class TextureFormat {
  Alpha8 = 1,
  RGB24 = 3,
  RGBA32 = 4,
  ARGB32 = 5,
  RGB565 = 7,
  BGRA32 = 14,
  RGBAFloat = 20,
};

// Bytes per pixel; an ArgumentError for an unknown format.
int BytesPerPixel(TextureFormat format);

class Texture2D final : public Texture {
  MOON_OBJECT(Texture2D)

 public:
  // A blank (transparent black) texture; sizes must be positive.
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = true);

  TextureFormat format() const { return format_; }
  // Levels the GPU copy has: 1 without a mip chain.
  int mipmapCount() const;
  bool isReadable() const { return readable_; }

  Color GetPixel(int x, int y) const;
  // Bilinear sample at normalised coordinates, honouring the wrap mode.
  Color GetPixelBilinear(float u, float v) const;
  std::vector<Color> GetPixels() const { return GetPixels(0, 0, width(), height()); }
  std::vector<Color> GetPixels(int x, int y, int blockWidth, int blockHeight) const;
  std::vector<Color32> GetPixels32() const;
  void SetPixel(int x, int y, const Color& color);
  // Exactly width x height colours (ArgumentError otherwise).
  void SetPixels(std::span<const Color> colors) { SetPixels(0, 0, width(), height(), colors); }
  void SetPixels(int x, int y, int blockWidth, int blockHeight, std::span<const Color> colors);
  void SetPixels32(std::span<const Color32> colors);
  // Sends the buffer to the GPU. Once not readable, pixel access is an
  // InvalidOperationError.
  void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
  // New size (and format), blank pixels.
  void Resize(int width, int height) { Resize(width, height, format_, mipChain_); }
  void Resize(int width, int height, TextureFormat format, bool mipChain);

  // Copies a rectangle (bottom-left origin) of the active render texture,
  // or of the screen when none is active, to (destX, destY). Needs drawing;
  // without it the texture is left as it is and a warning is logged.
  void ReadPixels(const Rect& source, int destX, int destY, bool recalculateMipMaps = true);

  // PNG or JPEG bytes: replaces size and pixels (RGBA32 for PNG, RGB24 for
  // JPEG). False, and the texture unchanged, for anything else.
  bool LoadImage(std::span<const uint8_t> data, bool markNonReadable = false);
  std::vector<uint8_t> EncodeToPNG() const;
  std::vector<uint8_t> EncodeToJPG(int quality = 75) const;

  // The raw buffer, in this texture's format.
  const std::vector<uint8_t>& rawData() const { return data_; }
  void LoadRawTextureData(std::span<const uint8_t> data);

 private:
  // Uploads the pixels whether readable or not.
  friend class GlDevice;
  void CheckReadable() const;
  void CheckBlock(int x, int y, int w, int h) const;
  Color ReadAt(int x, int y) const;
  void WriteAt(int x, int y, const Color& c);

  TextureFormat format_;
  bool mipChain_;
  bool readable_ = true;
  std::vector<uint8_t> data_;
};

}  // namespace moon::engine
