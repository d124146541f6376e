// Fuzzes the PNG and JPEG decoders behind Texture2D.LoadImage (downloaded
// images are outside input): any input decodes or is refused; whatever
// decodes holds exactly width x height pixels, and a decoded PNG encodes
// and decodes back to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "ImageCodec.h"

namespace {

namespace image = moon::engine::image;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
  }
}

bool Whole(const image::Image& img) {
  return img.width > 0 && img.height > 0 &&
         img.pixels.size() == static_cast<size_t>(img.width) * img.height * img.channels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  image::Image png;
  if (image::DecodePng(bytes, png)) {
    Check(Whole(png) && png.channels == 4, "a decoded PNG holds its pixels");
    image::Image back;
    Check(image::DecodePng(image::EncodePng(png), back), "a re-encoded PNG decodes");
    Check(back.width == png.width && back.height == png.height && back.pixels == png.pixels,
          "a PNG round trip keeps the pixels");
  }
  image::Image jpeg;
  if (image::DecodeJpeg(bytes, jpeg)) Check(Whole(jpeg) && jpeg.channels == 3, "a decoded JPEG holds its pixels");
  return 0;
}
