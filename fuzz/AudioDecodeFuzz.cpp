// Fuzzes the WAV and Ogg Vorbis decoders behind AudioClip.Decode (clips in
// downloaded bundles are outside input): any input decodes or is refused
// with an ArgumentError; whatever decodes has a playable shape within the
// clip limits, and a decoded WAV written again decodes to the same samples.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "FuzzCheck.h"
#include "core/Exception.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioCodec.h"

namespace {

using moon::engine::AudioClip;
using moon::engine::AudioCodec;
using moon::engine::DecodedAudio;
using moon::fuzz::Check;

void CheckShape(const DecodedAudio& a) {
  Check(a.channels >= 1 && a.channels <= AudioClip::kMaxChannels, "channels within the clip limit");
  Check(a.frequency >= 1 && a.frequency <= AudioClip::kMaxFrequency, "a rate within the clip limit");
  Check(a.interleaved.size() % static_cast<std::size_t>(a.channels) == 0, "whole sample frames");
  Check(static_cast<std::int64_t>(a.interleaved.size()) <= AudioClip::kMaxValues, "no more values than a clip holds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  try {
    const DecodedAudio wav = AudioCodec::DecodeWav(bytes);
    CheckShape(wav);
    const DecodedAudio back = AudioCodec::DecodeWav(AudioCodec::EncodeWav(wav.interleaved, wav.channels, wav.frequency));
    Check(back.channels == wav.channels && back.frequency == wav.frequency &&
              back.interleaved.size() == wav.interleaved.size() &&
              (wav.interleaved.empty() ||
               std::memcmp(back.interleaved.data(), wav.interleaved.data(), wav.interleaved.size() * sizeof(float)) == 0),
          "a WAV round trip keeps the samples");
  } catch (const moon::core::ArgumentError&) {
  }
  try {
    CheckShape(AudioCodec::DecodeOggVorbis(bytes));
  } catch (const moon::core::ArgumentError&) {
  }
  return 0;
}
