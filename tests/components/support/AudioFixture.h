// The audio manager's test fixture: a player on a manual clock, the loopback
// resource server its clips load from (ServeClip puts a clip in a bundle of
// its own), and the mixer's output captured sample by sample.
#pragma once

#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "components/AudioManager.h"
#include "engine/assets/AssetBundleFormat.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioCodec.h"
#include "engine/audio/AudioMixer.h"
#include "support/ResourceServerFixture.h"

namespace moon::components::test {

using Bytes = std::vector<std::uint8_t>;

constexpr int kRate = engine::AudioMixer::kSampleRate;

// A mono WAV at the mixer's rate: each level held for `frames` samples.
inline Bytes Wav(const std::vector<float>& levels, int frames) {
  std::vector<float> samples;
  for (float level : levels) samples.insert(samples.end(), static_cast<std::size_t>(frames), level);
  return engine::AudioCodec::EncodeWav(samples, 1, kRate);
}

inline std::shared_ptr<engine::AudioClip> Clip(float level, float seconds) {
  return engine::AudioClip::Decode("clip", Wav({level}, static_cast<int>(seconds * kRate)));
}

class AudioFixture : public res::fixture::ResourceServerFixture {
 protected:
  void SetUp() override {
    ResourceServerFixture::SetUp();
    RUM::resourcesReady = true;
    AudioManager::ResetForTests();
    engine::AudioMixer::SetOutput([this](std::span<const float> mix) { mix_.insert(mix_.end(), mix.begin(), mix.end()); });
  }
  void TearDown() override {
    engine::AudioMixer::SetOutput(nullptr);
    AudioManager::ResetForTests();
    ResourceServerFixture::TearDown();
  }

  // The clip of `id` in a bundle of its own on the server.
  void ServeClip(std::uint16_t id, const Bytes& wav) {
    const std::string asset = AudioManager::ClipName(id);
    const std::string bundle = "sounds" + std::to_string(id);
    const engine::AssetBundleFormat::Entry entries[] = {{asset, wav, engine::AssetBundleFormat::Kind::Audio}};
    const Bytes image = engine::AssetBundleFormat::Encode(entries);
    Serve("/v1/assets/" + bundle + RUM::kRemoteSuffix, moon::test::Compressed(std::string(image.begin(), image.end())));
    res::ResourceListEntry entry(bundle, "", 1, 1, 0, {"Assets/Sounds/" + asset + ".wav"}, {});
    auto manager = RUM::Instance();
    manager->localList.entries.insert_or_assign(bundle, entry);
    manager->shortNameIndex.insert_or_assign(asset, entry);
  }
  std::string ClipPath(std::uint16_t id) { return "/v1/assets/sounds" + std::to_string(id) + RUM::kRemoteSuffix; }

  // Frames of exactly 1/60 s, so fades and the mix are counted in samples.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      clock_.Advance(1.0 / 60.0);
      player_->Step();
    }
  }
  // Sample frames of the mix from `from` on whose both channels are `level`.
  long CountAt(float level, long from = 0) const {
    long count = 0;
    for (std::size_t i = static_cast<std::size_t>(2 * from); i + 1 < mix_.size(); i += 2)
      if (std::fabs(mix_[i] - level) < 2e-3f && std::fabs(mix_[i + 1] - level) < 2e-3f) ++count;
    return count;
  }
  long Mixed() const { return static_cast<long>(mix_.size() / 2); }

  std::vector<float> mix_;
};


}  // namespace moon::components::test
