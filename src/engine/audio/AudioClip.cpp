/*
 * Holds a clip as one interleaved float array and copies samples in and out of it as a ring.
 * Create and Decode both end in the constructor, which enforces the shape limits, so a finished
 * clip has at least one frame; the modulo and the wraparound in GetData and SetData rely on that.
 * The mixer's copy is made on demand by Buffer and dropped by SetData.
 */
#include "engine/audio/AudioClip.h"

#include <cstring>

#include "core/Exception.h"
#include "engine/audio/AudioCodec.h"
#include "engine/audio/AudioMixer.h"

namespace moon::engine {

MOON_DEFINE_TYPE(AudioClip, "UnityEngine", EngineObject, Sealed)

namespace {

void CheckShape(int lengthSamples, int channels, int frequency) {
  if (lengthSamples < 1) throw core::ArgumentError("AudioClip: a clip needs at least one sample");
  if (channels < 1 || channels > AudioClip::kMaxChannels)
    throw core::ArgumentError("AudioClip: " + std::to_string(channels) + " channels (1 to 8 are allowed)");
  if (frequency < 1 || frequency > AudioClip::kMaxFrequency)
    throw core::ArgumentError("AudioClip: a frequency of " + std::to_string(frequency) + " Hz");
  // Widened to 64 bits because the product can overflow an int. Stereo may have 33,554,432 frames,
  // exactly kMaxValues values; one frame more is refused.
  if (static_cast<std::int64_t>(lengthSamples) * channels > AudioClip::kMaxValues)
    throw core::ArgumentError("AudioClip: " + std::to_string(lengthSamples) + " samples are more than a clip may hold");
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, int lengthSamples, int channels, int frequency,
                                             bool stream) {
  CheckShape(lengthSamples, channels, frequency);
  auto clip = std::make_shared<AudioClip>(
      std::move(name), channels, frequency,
      std::vector<float>(static_cast<std::size_t>(lengthSamples) * static_cast<std::size_t>(channels)));
  clip->stream_ = stream;
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::Decode(std::string name, std::span<const std::uint8_t> data) {
  DecodedAudio audio;
  if (data.size() >= 4 && std::memcmp(data.data(), "RIFF", 4) == 0)
    audio = AudioCodec::DecodeWav(data);
  else if (data.size() >= 4 && std::memcmp(data.data(), "OggS", 4) == 0)
    audio = AudioCodec::DecodeOggVorbis(data);
  else
    throw core::ArgumentError("AudioClip: '" + name + "' is neither WAV nor Ogg Vorbis data");
  if (audio.interleaved.empty()) throw core::ArgumentError("AudioClip: '" + name + "' holds no samples");
  return std::make_shared<AudioClip>(std::move(name), audio.channels, audio.frequency, std::move(audio.interleaved));
}

// samples_ is declared before data_, so the vector's size is read before the vector is moved away;
// keep that member order.
AudioClip::AudioClip(std::string name, int channels, int frequency, std::vector<float> interleaved)
    : EngineObject(std::move(name)),
      samples_(static_cast<int>(interleaved.size() / static_cast<std::size_t>(channels))),
      channels_(channels),
      frequency_(frequency),
      data_(std::move(interleaved)) {
  CheckShape(samples_, channels_, frequency_);
  // Drops an incomplete last frame: 7 stereo values give 3 frames, so 6 values stay. The
  // wraparound needs whole frames to keep the channels aligned.
  data_.resize(static_cast<std::size_t>(samples_) * static_cast<std::size_t>(channels_));
}

AudioClip::~AudioClip() = default;

bool AudioClip::GetData(std::span<float> data, int offsetSamples) const {
  if (offsetSamples < 0) throw core::ArgumentError("AudioClip.GetData: a negative offset");
  // In a stereo clip of 4 frames, offset 5 wraps to frame 1, so copying starts at value 2. A span
  // longer than the clip repeats it.
  std::size_t at = static_cast<std::size_t>(offsetSamples % samples_) * static_cast<std::size_t>(channels_);
  for (float& v : data) {
    v = data_[at];
    if (++at == data_.size()) at = 0;
  }
  return true;
}

bool AudioClip::SetData(std::span<const float> data, int offsetSamples) {
  if (offsetSamples < 0) throw core::ArgumentError("AudioClip.SetData: a negative offset");
  std::size_t at = static_cast<std::size_t>(offsetSamples % samples_) * static_cast<std::size_t>(channels_);
  for (float v : data) {
    data_[at] = v;
    if (++at == data_.size()) at = 0;
  }
  // Lets go of the outdated mixer copy, so the next Buffer call uploads the changed samples.
  buffer_.reset();
  return true;
}

std::shared_ptr<const AudioBuffer> AudioClip::Buffer() const {
  if (!buffer_) buffer_ = AudioMixer::Get().Upload(data_, channels_, frequency_);
  return buffer_;
}

}  // namespace moon::engine
