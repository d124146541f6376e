// AudioMixer: OpenAL Soft on its loopback device, so no sound card is
// needed: the mix of every playing source is rendered into memory, stereo
// float at 44100 Hz. The player renders each frame's share of real time at
// the end of the frame and hands it to the output (the --audio-out file,
// or a test). Opened on first use and kept for the process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace moon::engine {

// Samples uploaded to OpenAL (always stereo: a mono clip plays on both
// channels at full level, as a 2D sound does). Freed with its last owner.
class AudioBuffer {
 public:
  AudioBuffer(unsigned id, int frames, int frequency) : id_(id), frames_(frames), frequency_(frequency) {}
  ~AudioBuffer();
  AudioBuffer(const AudioBuffer&) = delete;
  AudioBuffer& operator=(const AudioBuffer&) = delete;
  unsigned id() const { return id_; }
  int frames() const { return frames_; }
  int frequency() const { return frequency_; }

 private:
  unsigned id_;
  int frames_;
  int frequency_;
};

class AudioMixer {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr int kChannels = 2;

  // The open mixer; opens the loopback device on first use (an
  // InvalidOperationError when OpenAL cannot).
  static AudioMixer& Get();
  static bool IsOpen();

  // Renders out.size() / 2 sample frames of the mix; silence, with every
  // source holding its place, while the listener is paused.
  void Render(std::span<float> out);

  // Where the mix of each frame goes; none stops it.
  using Output = std::function<void(std::span<const float>)>;
  static void SetOutput(Output output);

  // The player, at the end of frame `frameCount` (a count lower than the
  // last one seen starts a new run): renders the mix up to `realTime`
  // seconds since the run started (sound does not wait for slow frames)
  // and advances the microphones. Without output and with nothing ever
  // played, nothing is rendered.
  static void EndFrame(int frameCount, double realTime);

  // For the audio components, main thread.
  std::shared_ptr<const AudioBuffer> Upload(std::span<const float> interleaved, int channels, int frequency);
  unsigned NewSource();
  void DeleteSource(unsigned source);
  void SetListenerGain(float gain);

 private:
  AudioMixer();
  ~AudioMixer();
  friend class AudioBuffer;
  void DeleteBuffer(unsigned buffer);
  static void CloseAtExit();

  void* device_ = nullptr;
  void* context_ = nullptr;
  std::vector<float> scratch_;
};

}  // namespace moon::engine
