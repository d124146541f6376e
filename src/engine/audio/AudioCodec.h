// AudioCodec: WAV and Ogg Vorbis data to samples, and samples to WAV.
// Decoders trust nothing in their input: every size is checked against
// the bytes present and against AudioClip's limits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace moon::engine {

struct DecodedAudio {
  int channels = 0;
  int frequency = 0;
  std::vector<float> interleaved;  // in [-1, 1] for integer formats
};

class AudioCodec {
 public:
  AudioCodec() = delete;
  // ArgumentError on malformed or unsupported data.
  static DecodedAudio DecodeWav(std::span<const std::uint8_t> data);
  static DecodedAudio DecodeOggVorbis(std::span<const std::uint8_t> data);
  // A complete 32-bit float WAV file.
  static std::vector<std::uint8_t> EncodeWav(std::span<const float> interleaved, int channels, int frequency);
};

// A 32-bit float WAV file written as samples arrive; the sizes in its header
// are set on Close (and by the destructor). IoError when the file cannot be
// opened or written.
class WavFileWriter {
 public:
  WavFileWriter(const std::string& path, int channels, int frequency);
  ~WavFileWriter();
  WavFileWriter(const WavFileWriter&) = delete;
  WavFileWriter& operator=(const WavFileWriter&) = delete;

  void Write(std::span<const float> interleaved);
  void Close();

 private:
  std::string path_;
  std::FILE* file_;
  int channels_;
  int frequency_;
  std::uint64_t values_ = 0;
};

}  // namespace moon::engine
