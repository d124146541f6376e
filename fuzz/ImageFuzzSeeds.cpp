// Writes the starting corpus of image_decode_fuzz: a small PNG and a small
// JPEG made by the project's own encoders.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ImageCodec.h"

// Encodes two tiny images built in memory, one with four channels as PNG and one with three as
// JPEG, and writes each under the corpus directory, which it creates if needed.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: image_fuzz_seeds CORPUS_ROOT\n");
    return 2;
  }
  namespace image = moon::engine::image;
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "image_decode_fuzz";
  std::filesystem::create_directories(dir);
  image::Image rgba{3, 2, 4, {}};
  // The cast wraps modulo 256, so the 24 channel values vary without a steady ramp: i = 6 gives
  // 222, i = 7 gives 259, stored as 3.
  for (int i = 0; i < 3 * 2 * 4; ++i) rgba.pixels.push_back(static_cast<uint8_t>(i * 37));
  image::Image rgb{16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 90)};
  auto write = [&dir](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                      static_cast<std::streamsize>(bytes.size()));
  };
  write("seed.png", image::EncodePng(rgba));
  write("seed.jpg", image::EncodeJpeg(rgb, 80));
  return 0;
}
