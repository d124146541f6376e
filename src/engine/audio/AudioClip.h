// AudioClip: sound samples in memory, interleaved by channel, at a sample
// rate. Made empty by Create and filled with SetData, or decoded from WAV
// or Ogg Vorbis data as asset bundles carry them. "Samples" counts sample
// frames (one value per channel each), as the engine does.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/EngineObject.h"

namespace moon::engine {

class AudioBuffer;

class AudioClip final : public EngineObject {
  MOON_OBJECT(AudioClip)

 public:
  static constexpr int kMaxChannels = 8;
  static constexpr int kMaxFrequency = 192000;
  // Caps what a clip may hold (values, all channels): 64 Mi floats, 256 MB.
  static constexpr std::int64_t kMaxValues = std::int64_t{1} << 26;

  // A silent clip. Samples and frequency must be > 0, channels 1 to 8, and
  // the whole within kMaxValues; otherwise an ArgumentError. Streamed clips
  // are filled the same way (the flag is kept, nothing else changes).
  static std::shared_ptr<AudioClip> Create(std::string name, int lengthSamples, int channels, int frequency,
                                           bool stream);
  // Decoded from a RIFF WAVE file (PCM 8/16/24/32-bit, float 32/64-bit) or
  // an Ogg Vorbis stream, by the data's signature; anything else, or
  // malformed data, is an ArgumentError naming what is wrong.
  static std::shared_ptr<AudioClip> Decode(std::string name, std::span<const std::uint8_t> data);

  AudioClip(std::string name, int channels, int frequency, std::vector<float> interleaved);
  ~AudioClip() override;

  int samples() const { return samples_; }
  int channels() const { return channels_; }
  int frequency() const { return frequency_; }
  // In seconds.
  float length() const { return static_cast<float>(samples_) / static_cast<float>(frequency_); }
  bool stream() const { return stream_; }

  // Copies data.size() values from sample frame `offsetSamples` on into
  // `data`, wrapping around the clip's end. A negative offset is an
  // ArgumentError; an offset past the end wraps too. True, as the engine's
  // decoded clips always are.
  bool GetData(std::span<float> data, int offsetSamples) const;
  // The reverse, wrapping likewise. Sources already playing the clip keep
  // the samples they started with; the next Play hears the new ones.
  bool SetData(std::span<const float> data, int offsetSamples);

  const std::vector<float>& interleaved() const { return data_; }

  // The clip's samples in the mixer's form, made again after SetData.
  std::shared_ptr<const AudioBuffer> Buffer() const;

 private:
  int samples_;
  int channels_;
  int frequency_;
  bool stream_ = false;
  std::vector<float> data_;
  mutable std::shared_ptr<const AudioBuffer> buffer_;
};

}  // namespace moon::engine
