/*
 * Holds a texture's pixels in CPU memory, bottom row first, in the byte layout of its format, and
 * converts to and from Color on access. Pixel writes change data_ only; Apply then bumps the
 * version so the renderer refreshes its copy, while Resize and LoadImage bump it themselves. Once
 * Apply or LoadImage has marked a texture unreadable, further pixel access throws
 * InvalidOperationError. ReadPixels brings pixels back from the GPU and needs a current
 * RenderDevice.
 */
#include "engine/render/Texture2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ImageCodec.h"
#include "RenderDevice.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/math/Mathf.h"
#include "engine/render/RenderTexture.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Texture2D, "UnityEngine", Texture, Sealed)

int BytesPerPixel(TextureFormat format) {
  switch (format) {
    case TextureFormat::Alpha8: return 1;
    case TextureFormat::RGB565: return 2;
    case TextureFormat::RGB24: return 3;
    case TextureFormat::RGBA32:
    case TextureFormat::ARGB32:
    case TextureFormat::BGRA32: return 4;
    case TextureFormat::RGBAFloat: return 16;
  }
  // Reached when a number outside the listed formats was cast to TextureFormat.
  throw core::ArgumentError("Unsupported texture format " + std::to_string(static_cast<int>(format)));
}

namespace {

void CheckSize(int w, int h) {
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
    throw core::ArgumentError("Texture size " + std::to_string(w) + "x" + std::to_string(h) +
                              " is outside 1..16384");
}

// Formats without alpha decode as opaque, and Alpha8 decodes as white with the stored alpha.
Color Decode(TextureFormat f, const uint8_t* p) {
  constexpr float k = 1.0f / 255.0f;
  switch (f) {
    case TextureFormat::Alpha8: return {1, 1, 1, p[0] * k};
    case TextureFormat::RGB24: return {p[0] * k, p[1] * k, p[2] * k, 1};
    case TextureFormat::RGBA32: return {p[0] * k, p[1] * k, p[2] * k, p[3] * k};
    case TextureFormat::ARGB32: return {p[1] * k, p[2] * k, p[3] * k, p[0] * k};
    case TextureFormat::BGRA32: return {p[2] * k, p[1] * k, p[0] * k, p[3] * k};
    case TextureFormat::RGB565: {
      // Stored low byte first, red in the top five bits: bytes 0x00, 0xF8 give 0xF800, which is
      // full red with no green or blue.
      uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
      return {((v >> 11) & 31) / 31.0f, ((v >> 5) & 63) / 63.0f, (v & 31) / 31.0f, 1};
    }
    case TextureFormat::RGBAFloat: {
      Color c;
      // Copying avoids reading floats from a byte address that may not be aligned for them. It
      // relies on Color filling the format's 16 bytes exactly.
      std::memcpy(&c, p, sizeof c);
      return c;
    }
  }
  return {};
}

void Encode(TextureFormat f, const Color& c, uint8_t* p) {
  // The 8-bit formats use this rounded copy. RGB565 quantises the original colour, so it is not
  // rounded twice, and RGBAFloat stores it unchanged.
  Color32 b(c);
  switch (f) {
    case TextureFormat::Alpha8: p[0] = b.a; break;
    case TextureFormat::RGB24: p[0] = b.r; p[1] = b.g; p[2] = b.b; break;
    case TextureFormat::RGBA32: p[0] = b.r; p[1] = b.g; p[2] = b.b; p[3] = b.a; break;
    case TextureFormat::ARGB32: p[0] = b.a; p[1] = b.r; p[2] = b.g; p[3] = b.b; break;
    case TextureFormat::BGRA32: p[0] = b.b; p[1] = b.g; p[2] = b.r; p[3] = b.a; break;
    case TextureFormat::RGB565: {
      // Adding 0.5 before the cast rounds to nearest: 0.5 in a five-bit channel is 15.5 + 0.5 =
      // 16. Clamping keeps a channel from spilling into its neighbour's bits.
      auto q = [](float v, int max) { return static_cast<uint16_t>(Mathf::Clamp01(v) * max + 0.5f); };
      uint16_t v = static_cast<uint16_t>((q(c.r, 31) << 11) | (q(c.g, 63) << 5) | q(c.b, 31));
      p[0] = static_cast<uint8_t>(v & 0xFF);
      p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case TextureFormat::RGBAFloat: std::memcpy(p, &c, sizeof c); break;
  }
}

int Wrap(int v, int size, TextureWrapMode mode) {
  switch (mode) {
    case TextureWrapMode::Clamp: return std::clamp(v, 0, size - 1);
    case TextureWrapMode::Mirror: {
      // One period is the image followed by its reflection. With size 4, coordinates 4 and 7 map
      // to 3 and 0, and -1 becomes 7 and so 0; edge pixels appear twice in a row.
      int period = 2 * size;
      int m = ((v % period) + period) % period;
      return m < size ? m : period - 1 - m;
    }
    case TextureWrapMode::Repeat: break;
  }
  // In C++ the remainder of a negative number is not positive, hence the added size: for -1 and
  // size 4, -1 + 4 = 3.
  return ((v % size) + size) % size;
}

}  // namespace

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : format_(format), mipChain_(mipChain) {
  // Must come before the allocation, where a negative size would turn into a huge unsigned one.
  CheckSize(width, height);
  SetSize(width, height);
  // Widening first keeps the product out of int: 16384 x 16384 pixels of 16 bytes are 4 GiB. The
  // new texture is all zero bytes.
  data_.assign(static_cast<size_t>(width) * height * BytesPerPixel(format), 0);
}

int Texture2D::mipmapCount() const {
  if (!mipChain_) return 1;
  int levels = 1;
  // The longer side decides: 8x2 goes 8, 4, 2, 1 and has 4 levels.
  for (int s = std::max(width(), height()); s > 1; s /= 2) ++levels;
  return levels;
}

void Texture2D::CheckReadable() const {
  if (!readable_) throw core::InvalidOperationError("Texture '" + name() + "' is not readable");
}

// A zero width or height passes, so an empty block is allowed, even right at the far edge.
void Texture2D::CheckBlock(int x, int y, int w, int h) const {
  if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > width() || y + h > height())
    throw core::ArgumentError("Block " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) +
                              "x" + std::to_string(h) + " is outside the " + std::to_string(width()) + "x" +
                              std::to_string(height()) + " texture");
}

// Does no checks of its own: callers must have tested readability and brought x and y into range.
// In a texture 4 wide with 4 bytes per pixel, (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
Color Texture2D::ReadAt(int x, int y) const {
  size_t bpp = static_cast<size_t>(BytesPerPixel(format_));
  return Decode(format_, &data_[(static_cast<size_t>(y) * width() + x) * bpp]);
}

void Texture2D::WriteAt(int x, int y, const Color& c) {
  size_t bpp = static_cast<size_t>(BytesPerPixel(format_));
  Encode(format_, c, &data_[(static_cast<size_t>(y) * width() + x) * bpp]);
}

// Coordinates outside the image are wrapped by the texture's wrap mode, whereas SetPixel ignores
// them.
Color Texture2D::GetPixel(int x, int y) const {
  CheckReadable();
  return ReadAt(Wrap(x, width(), wrapMode()), Wrap(y, height(), wrapMode()));
}

Color Texture2D::GetPixelBilinear(float u, float v) const {
  CheckReadable();
  // Pixel centres sit at half-integer coordinates.
  float fx = u * width() - 0.5f, fy = v * height() - 0.5f;
  // Floor, not a plain cast, because u = 0 gives fx = -0.5, which has to land on column -1 with tx
  // = 0.5; a cast would give column 0.
  float x0f = std::floor(fx), y0f = std::floor(fy);
  float tx = fx - x0f, ty = fy - y0f;
  int x0 = static_cast<int>(x0f), y0 = static_cast<int>(y0f);
  // Neighbours past an edge go through the wrap mode, so Repeat blends with the opposite side and
  // Clamp with the edge pixel itself.
  auto at = [&](int x, int y) { return ReadAt(Wrap(x, width(), wrapMode()), Wrap(y, height(), wrapMode())); };
  Color bottom = Color::LerpUnclamped(at(x0, y0), at(x0 + 1, y0), tx);
  Color top = Color::LerpUnclamped(at(x0, y0 + 1), at(x0 + 1, y0 + 1), tx);
  return Color::LerpUnclamped(bottom, top, ty);
}

std::vector<Color> Texture2D::GetPixels(int x, int y, int w, int h) const {
  CheckReadable();
  CheckBlock(x, y, w, h);
  std::vector<Color> out;
  out.reserve(static_cast<size_t>(w) * h);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.push_back(ReadAt(x + i, y + j));
  return out;
}

std::vector<Color32> Texture2D::GetPixels32() const {
  CheckReadable();
  std::vector<Color32> out;
  out.reserve(static_cast<size_t>(width()) * height());
  for (int j = 0; j < height(); ++j)
    for (int i = 0; i < width(); ++i) out.emplace_back(ReadAt(i, j));
  return out;
}

void Texture2D::SetPixel(int x, int y, const Color& color) {
  CheckReadable();
  if (x < 0 || y < 0 || x >= width() || y >= height()) return;  // outside: ignored, as the engine does
  WriteAt(x, y, color);
}

void Texture2D::SetPixels(int x, int y, int w, int h, std::span<const Color> colors) {
  CheckReadable();
  CheckBlock(x, y, w, h);
  // CheckBlock has already ruled out negative sizes, so the conversion to size_t is exact. Colours
  // are expected row by row, the bottom row of the block first.
  if (colors.size() != static_cast<size_t>(w) * h)
    throw core::ArgumentError("SetPixels needs " + std::to_string(w * h) + " colours, not " +
                              std::to_string(colors.size()));
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) WriteAt(x + i, y + j, colors[static_cast<size_t>(j) * w + i]);
}

void Texture2D::SetPixels32(std::span<const Color32> colors) {
  CheckReadable();
  if (colors.size() != static_cast<size_t>(width()) * height())
    throw core::ArgumentError("SetPixels32 needs " + std::to_string(width() * height()) + " colours, not " +
                              std::to_string(colors.size()));
  for (int j = 0; j < height(); ++j)
    for (int i = 0; i < width(); ++i) WriteAt(i, j, colors[static_cast<size_t>(j) * width() + i]);
}

void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
  (void)updateMipmaps;  // the GPU rebuilds the chain from level 0 on upload
  // Because of this check, a second Apply throws after one that made the texture unreadable.
  CheckReadable();
  Touch();
  if (makeNoLongerReadable) readable_ = false;
}

void Texture2D::Resize(int w, int h, TextureFormat format, bool mipChain) {
  CheckReadable();
  CheckSize(w, h);
  // Computed before any field changes, since BytesPerPixel throws on an unknown format; a failed
  // check leaves the texture as it was.
  size_t bytes = static_cast<size_t>(w) * h * BytesPerPixel(format);
  SetSize(w, h);
  format_ = format;
  mipChain_ = mipChain;
  // The old pixels are dropped, not scaled.
  data_.assign(bytes, 0);
  Touch();
}

// The bytes are stored unconverted, so they must already be in this texture's format with the
// bottom row first. The version is not bumped; call Apply afterwards.
void Texture2D::LoadRawTextureData(std::span<const uint8_t> data) {
  CheckReadable();
  if (data.size() != data_.size())
    throw core::ArgumentError("LoadRawTextureData needs " + std::to_string(data_.size()) + " bytes, not " +
                              std::to_string(data.size()));
  data_.assign(data.begin(), data.end());
}

void Texture2D::ReadPixels(const Rect& source, int destX, int destY, bool recalculateMipMaps) {
  (void)recalculateMipMaps;
  CheckReadable();
  int sx = static_cast<int>(source.x), sy = static_cast<int>(source.y);
  int w = static_cast<int>(source.width), h = static_cast<int>(source.height);
  // Checked before the device, so a bad destination throws even while drawing is off.
  CheckBlock(destX, destY, w, h);
  RenderDevice* device = RenderDevice::Current();
  if (device == nullptr) {
    // Static, so the warning is logged once per run and not for each texture.
    static bool warned = false;
    if (!warned) Debug::LogWarning("ReadPixels: drawing is off, the texture keeps its pixels");
    warned = true;
    return;
  }
  // Without an active render texture the screen is the source, and its size sets the limits.
  RenderTexture* target = RenderTexture::active().get();
  int tw = target ? target->width() : device->screenWidth();
  int th = target ? target->height() : device->screenHeight();
  if (sx < 0 || sy < 0 || w < 0 || h < 0 || sx + w > tw || sy + h > th)
    throw core::ArgumentError("ReadPixels: the source rectangle is outside the " + std::to_string(tw) + "x" +
                              std::to_string(th) + " target");
  std::vector<uint8_t> rgba;
  device->ReadPixels(target, sx, sy, w, h, rgba);
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      // The device's pixels are read as four bytes each, whatever this texture's format is;
      // WriteAt converts them. Rows keep their order, and an empty block never gets here.
      const uint8_t* p = &rgba[(static_cast<size_t>(j) * w + i) * 4];
      WriteAt(destX + i, destY + j, Color32(p[0], p[1], p[2], p[3]));
    }
}

bool Texture2D::LoadImage(std::span<const uint8_t> data, bool markNonReadable) {
  CheckReadable();
  image::Image img;
  TextureFormat format;
  // The signature is tested before decoding is tried. If no decoder accepts the data, the texture
  // keeps its size, format and pixels, as nothing has been assigned yet.
  if (image::IsPng(data) && image::DecodePng(data, img)) {
    format = TextureFormat::RGBA32;
  } else if (image::IsJpeg(data) && image::DecodeJpeg(data, img)) {
    format = TextureFormat::RGB24;
  } else {
    return false;
  }
  // The texture takes on the image's size and format, whatever it had before. The row copy below
  // needs the decoded channel count to match that format: 4 for PNG, 3 for JPEG.
  SetSize(img.width, img.height);
  format_ = format;
  // Files store the top row first; textures the bottom one.
  size_t row = static_cast<size_t>(img.width) * img.channels;
  data_.resize(img.pixels.size());
  for (int y = 0; y < img.height; ++y)
    std::memcpy(&data_[static_cast<size_t>(y) * row], &img.pixels[static_cast<size_t>(img.height - 1 - y) * row], row);
  // The version is bumped here, so a loaded image needs no separate Apply.
  Touch();
  if (markNonReadable) readable_ = false;
  return true;
}

namespace {
// Undoes the bottom-first order for the encoders by walking rows from the top down. It reads
// through GetPixel, so the texture must be readable; the coordinates stay in range and wrapping
// has no effect.
image::Image TopDown(const Texture2D& t, bool alpha) {
  image::Image img{t.width(), t.height(), alpha ? 4 : 3, {}};
  img.pixels.reserve(static_cast<size_t>(t.width()) * t.height() * img.channels);
  for (int y = t.height() - 1; y >= 0; --y)
    for (int x = 0; x < t.width(); ++x) {
      Color32 c(t.GetPixel(x, y));
      img.pixels.insert(img.pixels.end(), {c.r, c.g, c.b});
      if (alpha) img.pixels.push_back(c.a);
    }
  return img;
}
}  // namespace

std::vector<uint8_t> Texture2D::EncodeToPNG() const {
  CheckReadable();
  // The two formats without alpha are written with three channels. Alpha8 takes the four-channel
  // path and comes out as white with its alpha.
  bool alpha = format_ != TextureFormat::RGB24 && format_ != TextureFormat::RGB565;
  return image::EncodePng(TopDown(*this, alpha));
}

std::vector<uint8_t> Texture2D::EncodeToJPG(int quality) const {
  CheckReadable();
  // JPEG has no alpha channel, so alpha is dropped and the colours are written as stored, without
  // blending.
  return image::EncodeJpeg(TopDown(*this, false), quality);
}

}  // namespace moon::engine
