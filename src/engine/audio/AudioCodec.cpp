/*
 * Converts between audio file bytes and interleaved float samples. DecodeWav walks the RIFF chunks
 * itself, while DecodeOggVorbis lets libvorbisfile read from memory through OggReader; both check
 * the shape against AudioClip's limits before they allocate for it. EncodeWav and WavFileWriter
 * produce 32-bit float WAV with the same 58-byte header. The writer puts down a provisional
 * header, appends samples with each Write, and fills in the real sizes on Close.
 */
#include "engine/audio/AudioCodec.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "core/Exception.h"
#include "engine/audio/AudioClip.h"

namespace moon::engine {

namespace {

[[noreturn]] void Bad(const std::string& why) { throw core::ArgumentError("audio data: " + why); }

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

void CheckShape(std::int64_t channels, std::int64_t frequency, std::int64_t frames) {
  if (channels < 1 || channels > AudioClip::kMaxChannels) Bad(std::to_string(channels) + " channels (1 to 8 are playable)");
  if (frequency < 1 || frequency > AudioClip::kMaxFrequency) Bad("a sample rate of " + std::to_string(frequency) + " Hz");
  // Dividing the limit avoids overflow in frames * channels, and channels is known to be at least
  // 1 here. Six channels allow 11,184,810 frames.
  if (frames > AudioClip::kMaxValues / channels) Bad("more samples than a clip may hold");
}

// One sample of `bits` at p, as a float.
float Sample(const std::uint8_t* p, int bits, bool isFloat) {
  if (isFloat) {
    if (bits == 32) {
      float f;
      const std::uint32_t u = Le32(p);
      // The bits are assembled from little-endian bytes and then copied into the float, so neither
      // the host's byte order nor the alignment of p matters.
      std::memcpy(&f, &u, 4);
      return f;
    }
    const std::uint64_t u = std::uint64_t{Le32(p)} | std::uint64_t{Le32(p + 4)} << 32;
    double d;
    std::memcpy(&d, &u, 8);
    return static_cast<float>(d);
  }
  switch (bits) {
    case 8:
      // WAV stores 8-bit samples unsigned with silence at 128: 0 gives -1, 128 gives 0 and 255
      // gives about 0.992. The wider integer formats are signed.
      return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
      return static_cast<std::int16_t>(Le16(p)) / 32768.0f;
    case 24: {
      // The three bytes go into the top of the word so that the shift back down extends the sign:
      // 00 00 80 becomes 0x80000000, then -8388608, which gives -1.
      std::int32_t v = static_cast<std::int32_t>(std::uint32_t{p[0]} << 8 | std::uint32_t{p[1]} << 16 |
                                                 std::uint32_t{p[2]} << 24) >>
                       8;
      return static_cast<float>(v) / 8388608.0f;
    }
    // Only 32-bit integers get here, because DecodeWav refuses other widths first.
    default:
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(Le32(p))) / 2147483648.0);
  }
}

struct OggReader {
  std::span<const std::uint8_t> data;
  std::size_t at = 0;

  static std::size_t Read(void* out, std::size_t size, std::size_t count, void* self) {
    auto* r = static_cast<OggReader*>(self);
    if (size == 0) return 0;
    // Hands out whole items only: with 10 bytes left and a size of 4 it copies 2 items and leaves
    // 2 bytes. At the end it returns 0, which reads as end of file.
    const std::size_t n = std::min(count, (r->data.size() - r->at) / size);
    std::memcpy(out, r->data.data() + r->at, n * size);
    r->at += n * size;
    return n;
  }
  static int Seek(void* self, ogg_int64_t offset, int whence) {
    auto* r = static_cast<OggReader*>(self);
    const auto size = static_cast<ogg_int64_t>(r->data.size());
    const ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->at) : size;
    // Bounding the offset first keeps the addition below from overflowing. A refused seek leaves
    // the position as it was.
    if (offset > size || offset < -size) return -1;
    const ogg_int64_t to = base + offset;
    // A position equal to size is valid; libvorbisfile seeks to the end to learn the stream's
    // length.
    if (to < 0 || to > size) return -1;
    r->at = static_cast<std::size_t>(to);
    return 0;
  }
  static long Tell(void* self) { return static_cast<long>(static_cast<OggReader*>(self)->at); }
};

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

// The float samples as the little-endian bytes a float WAV holds.
void PutFloats(std::uint8_t* p, std::span<const float> values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    std::uint32_t u;
    std::memcpy(&u, &values[i], 4);
    PutLe32(p + i * 4, u);
  }
}

constexpr std::size_t kWavHeader = 58;  // RIFF, fmt (18), fact, data headers

// `values` counts floats over all channels. For 100 stereo values the data size is 400, the RIFF
// size 450, the block size 8 and the fact chunk's frame count 50.
std::array<std::uint8_t, kWavHeader> WavHeader(int channels, int frequency, std::uint64_t values) {
  std::array<std::uint8_t, kWavHeader> h{};
  // The cap leaves room for the header, so the RIFF size computed below still fits in 32 bits.
  const auto bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(values * 4, 0xFFFFFFFFu - kWavHeader));
  std::memcpy(h.data(), "RIFF", 4);
  PutLe32(h.data() + 4, static_cast<std::uint32_t>(kWavHeader - 8) + bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  PutLe32(h.data() + 16, 18);
  PutLe16(h.data() + 20, 3);  // IEEE float
  PutLe16(h.data() + 22, static_cast<std::uint16_t>(channels));
  PutLe32(h.data() + 24, static_cast<std::uint32_t>(frequency));
  PutLe32(h.data() + 28, static_cast<std::uint32_t>(frequency * channels * 4));
  PutLe16(h.data() + 32, static_cast<std::uint16_t>(channels * 4));
  PutLe16(h.data() + 34, 32);
  PutLe16(h.data() + 36, 0);
  std::memcpy(h.data() + 38, "fact", 4);
  PutLe32(h.data() + 42, 4);
  PutLe32(h.data() + 46, static_cast<std::uint32_t>(values / static_cast<std::uint64_t>(channels)));
  std::memcpy(h.data() + 50, "data", 4);
  PutLe32(h.data() + 54, bytes);
  return h;
}

}  // namespace

DecodedAudio AudioCodec::DecodeWav(std::span<const std::uint8_t> data) {
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0)
    Bad("not a RIFF WAVE file");
  int format = -1, channels = 0, bits = 0, blockAlign = 0;
  std::int64_t frequency = 0;
  const std::uint8_t* samples = nullptr;
  std::size_t sampleBytes = 0;
  // The format chunk has to precede the data chunk, since the walk stops at the data. Other chunks
  // are skipped by their size.
  for (std::size_t at = 12; at + 8 <= data.size();) {
    const std::uint8_t* chunk = data.data() + at;
    const std::size_t size = Le32(chunk + 4);
    const std::size_t body = at + 8;
    const std::size_t avail = data.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > avail) Bad("a short format chunk");
      format = Le16(chunk + 8);
      channels = Le16(chunk + 10);
      frequency = Le32(chunk + 12);
      blockAlign = Le16(chunk + 20);
      bits = Le16(chunk + 22);
      if (format == 0xFFFE) {  // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
        if (size < 40) Bad("a short extensible format chunk");
        format = Le16(chunk + 8 + 24);
      }
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      samples = chunk + 8;
      // Writers that stream often leave the size at 0 or too big: take what is there.
      sampleBytes = size == 0 || size > avail ? avail : size;
      break;
    }
    // A chunk that claims more bytes than remain ends the walk; the checks below then report which
    // chunk was not found.
    if (size > avail) break;
    // Chunks are padded to an even length: one at 12 with 5 bytes of content has its body at 20,
    // and the next starts at 26.
    at = body + size + (size & 1);
  }
  if (format < 0) Bad("no format chunk");
  if (!samples) Bad("no data chunk");
  const bool isFloat = format == 3;
  if (format != 1 && !isFloat) Bad("WAV format " + std::to_string(format) + " (only PCM and float are read)");
  if (isFloat ? bits != 32 && bits != 64 : bits != 8 && bits != 16 && bits != 24 && bits != 32)
    Bad(std::to_string(bits) + "-bit samples");
  // Checks channels and rate before the frame count is known. With channels at least 1, the block
  // size test below also ensures that the division by blockAlign isn't by zero.
  CheckShape(channels, frequency, 0);
  const int bytesPerSample = bits / 8;
  if (blockAlign != bytesPerSample * channels) Bad("a block size that does not match the channels");
  // Rounds down, so a partial last frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
  const std::size_t frames = sampleBytes / static_cast<std::size_t>(blockAlign);
  CheckShape(channels, frequency, static_cast<std::int64_t>(frames));
  DecodedAudio out;
  out.channels = channels;
  out.frequency = static_cast<int>(frequency);
  out.interleaved.resize(frames * static_cast<std::size_t>(channels));
  for (std::size_t i = 0; i < out.interleaved.size(); ++i)
    out.interleaved[i] = Sample(samples + i * static_cast<std::size_t>(bytesPerSample), bits, isFloat);
  return out;
}

DecodedAudio AudioCodec::DecodeOggVorbis(std::span<const std::uint8_t> data) {
  OggReader reader{data};
  OggVorbis_File file;
  // There is no close callback because the reader only borrows the caller's bytes.
  const ov_callbacks callbacks{&OggReader::Read, &OggReader::Seek, nullptr, &OggReader::Tell};
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) Bad("not an Ogg Vorbis stream");
  // Declared only after the open succeeded, so ov_clear runs on each later way out, including the
  // exceptions from Bad.
  struct Closer {
    OggVorbis_File* f;
    ~Closer() { ov_clear(f); }
  } closer{&file};
  const vorbis_info* info = ov_info(&file, -1);
  if (!info) Bad("an Ogg Vorbis stream without its header");
  CheckShape(info->channels, info->rate, 0);
  const ogg_int64_t total = ov_pcm_total(&file, -1);
  // The stated total is checked before it is used to reserve memory. When it is unknown, the
  // vector simply grows while reading.
  if (total > 0) CheckShape(info->channels, info->rate, total);
  DecodedAudio out;
  out.channels = info->channels;
  out.frequency = static_cast<int>(info->rate);
  if (total > 0) out.interleaved.reserve(static_cast<std::size_t>(total) * static_cast<std::size_t>(info->channels));
  for (;;) {
    float** pcm = nullptr;
    int section = 0;
    const long n = ov_read_float(&file, &pcm, 4096, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the stream: the samples after it still count
    if (n < 0) Bad("a damaged Ogg Vorbis stream");
    // A chained stream can change its shape from one section to the next, but the result has a
    // single channel count and rate, so a change is refused.
    const vorbis_info* now = ov_info(&file, section);
    if (!now || now->channels != out.channels || now->rate != out.frequency)
      Bad("an Ogg Vorbis stream whose channels or rate change");
    // Counts what was really decoded, since the total may have been unknown or too low.
    if (static_cast<std::int64_t>(out.interleaved.size()) + n * out.channels > AudioClip::kMaxValues)
      Bad("more samples than a clip may hold");
    // The library returns one array per channel; this weaves them into frames, so stereo comes out
    // as left, right, left, right.
    for (long i = 0; i < n; ++i)
      for (int c = 0; c < out.channels; ++c) out.interleaved.push_back(pcm[c][i]);
  }
  return out;
}

// Builds the whole file in memory: 4 values take 58 + 16 = 74 bytes.
std::vector<std::uint8_t> AudioCodec::EncodeWav(std::span<const float> interleaved, int channels, int frequency) {
  const auto header = WavHeader(channels, frequency, interleaved.size());
  std::vector<std::uint8_t> out(header.begin(), header.end());
  out.resize(kWavHeader + interleaved.size() * 4);
  PutFloats(out.data() + kWavHeader, interleaved);
  return out;
}

WavFileWriter::WavFileWriter(const std::string& path, int channels, int frequency)
    : path_(path), file_(std::fopen(path.c_str(), "wb")), channels_(channels), frequency_(frequency) {
  if (!file_) throw core::IoError(path + ": cannot be written (" + std::strerror(errno) + ")");
  // Holds the place of the final header with a data size of 0. DecodeWav takes that size to mean
  // everything that follows, so it can read the samples even if Close never ran.
  const auto header = WavHeader(channels_, frequency_, 0);
  if (std::fwrite(header.data(), 1, header.size(), file_) != header.size())
    throw core::IoError(path + ": cannot be written");
}

WavFileWriter::~WavFileWriter() {
  // A destructor must not throw, so a failure here is lost; call Close directly to learn of it.
  try {
    Close();
  } catch (...) {
  }
}

void WavFileWriter::Write(std::span<const float> interleaved) {
  if (!file_) throw core::IoError(path_ + ": already closed");
  std::vector<std::uint8_t> bytes(interleaved.size() * 4);
  PutFloats(bytes.data(), interleaved);
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) throw core::IoError(path_ + ": cannot be written");
  // Counted only after the full write succeeded; Close derives the header's sizes from this.
  values_ += interleaved.size();
}

void WavFileWriter::Close() {
  if (!file_) return;
  std::FILE* f = file_;
  // Cleared before anything can fail, so a second Close or the destructor does nothing and the
  // file isn't closed twice.
  file_ = nullptr;
  const auto header = WavHeader(channels_, frequency_, values_);
  const bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), f) == header.size();
  // fclose stands first in the condition so that it runs even when rewriting the header failed.
  // Its own result matters too, as buffered data may only be written then.
  if (std::fclose(f) != 0 || !ok) throw core::IoError(path_ + ": cannot be written");
}

}  // namespace moon::engine
