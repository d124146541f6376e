/*
 * Converts PNG and JPEG bytes to 8-bit pixels and back, using libpng's simplified API and
 * TurboJPEG. Decoders return false on bad input and write `out` only on success; encoders throw
 * InvalidOperationError. Rows are packed without padding in both directions. Encoders read four
 * channels as RGBA and any other count as RGB, so `pixels` must hold width * height * channels
 * bytes.
 */
#include "ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstring>
#include <limits>

#include "core/Exception.h"

namespace moon::engine::image {

namespace {
// Larger images are refused rather than allocated: they come from outside.
constexpr long kMaxPixels = 16384L * 16384L;
}

bool IsPng(std::span<const uint8_t> data) {
  static constexpr uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The size test comes first so that memcmp never reads past a short input.
  return data.size() >= 8 && std::memcmp(data.data(), kSig, 8) == 0;
}

bool IsJpeg(std::span<const uint8_t> data) {
  return data.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool DecodePng(std::span<const uint8_t> data, Image& out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, data.data(), data.size())) return false;
  // The header alone gives the size, so the limit applies before any pixel memory is allocated.
  // 16384 x 16384 still passes and needs 1 GiB as RGBA.
  if (img.width == 0 || img.height == 0 || static_cast<long>(img.width) * img.height > kMaxPixels) {
    png_image_free(&img);
    return false;
  }
  // Asks libpng to convert whatever the file holds to RGBA. PNG_IMAGE_SIZE depends on the format,
  // so this must precede the allocation: a 2 x 2 image takes 16 bytes.
  img.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&img);
    return false;
  }
  out.width = static_cast<int>(img.width);
  out.height = static_cast<int>(img.height);
  out.channels = 4;
  out.pixels = std::move(pixels);
  return true;
}

bool DecodeJpeg(std::span<const uint8_t> data, Image& out) {
  // TurboJPEG takes the length as unsigned long, which can be narrower than size_t; this check
  // keeps the casts below from truncating.
  if (data.size() > std::numeric_limits<unsigned long>::max()) return false;
  tjhandle tj = tjInitDecompress();
  if (tj == nullptr) return false;
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  bool ok = tjDecompressHeader3(tj, data.data(), static_cast<unsigned long>(data.size()), &w, &h, &subsamp,
                                &colorspace) == 0 &&
            w > 0 && h > 0 && static_cast<long>(w) * h <= kMaxPixels;
  std::vector<uint8_t> pixels;
  if (ok) {
    // Widening to size_t first keeps the product out of int arithmetic; 640 x 480 gives 921600
    // bytes.
    pixels.resize(static_cast<size_t>(w) * h * 3);
    ok = tjDecompress2(tj, data.data(), static_cast<unsigned long>(data.size()), pixels.data(), w, 0, h, TJPF_RGB,
                       TJFLAG_ACCURATEDCT) == 0;
  }
  tjDestroy(tj);
  if (!ok) return false;
  out.width = w;
  out.height = h;
  out.channels = 3;
  out.pixels = std::move(pixels);
  return true;
}

std::vector<uint8_t> EncodePng(const Image& image) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = static_cast<png_uint_32>(image.width);
  img.height = static_cast<png_uint_32>(image.height);
  img.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer given, this only stores the needed byte count in `size`.
  if (!png_image_write_get_memory_size(img, size, 0, image.pixels.data(), 0, nullptr))
    throw core::InvalidOperationError(std::string("PNG encoding failed: ") + img.message);
  std::vector<uint8_t> out(size);
  // `size` goes in as the capacity and comes back as the bytes written, hence the resize
  // afterwards.
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
    throw core::InvalidOperationError(std::string("PNG encoding failed: ") + img.message);
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeJpeg(const Image& image, int quality) {
  tjhandle tj = tjInitCompress();
  if (tj == nullptr) throw core::InvalidOperationError("JPEG encoder unavailable");
  // Null with size 0 makes TurboJPEG allocate the output, which must be released with tjFree.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Quality is clamped to 1..100, so 0 becomes 1 and 250 becomes 100. JPEG has no alpha, so an
  // RGBA source loses it.
  int rc = tjCompress2(tj, image.pixels.data(), image.width, 0, image.height,
                       image.channels == 4 ? TJPF_RGBA : TJPF_RGB, &buffer, &size, TJSAMP_420,
                       quality < 1 ? 1 : (quality > 100 ? 100 : quality), TJFLAG_ACCURATEDCT);
  std::vector<uint8_t> out;
  if (rc == 0) out.assign(buffer, buffer + size);
  tjFree(buffer);
  tjDestroy(tj);
  // Thrown only after the buffer and handle are released, so a failed encode does not leak them.
  if (rc != 0) throw core::InvalidOperationError("JPEG encoding failed");
  return out;
}

}  // namespace moon::engine::image
