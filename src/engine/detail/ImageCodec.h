// PNG (libpng) and JPEG (libjpeg-turbo) to and from 8-bit pixel rows,
// top row first, as the files store them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace moon::engine::image {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 3 (RGB) or 4 (RGBA)
  std::vector<uint8_t> pixels;
};

bool IsPng(std::span<const uint8_t> data);
bool IsJpeg(std::span<const uint8_t> data);
// False for a damaged or unsupported file. PNGs come out as RGBA, JPEGs as RGB.
bool DecodePng(std::span<const uint8_t> data, Image& out);
bool DecodeJpeg(std::span<const uint8_t> data, Image& out);
std::vector<uint8_t> EncodePng(const Image& image);
std::vector<uint8_t> EncodeJpeg(const Image& image, int quality);

}  // namespace moon::engine::image
