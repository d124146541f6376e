// Microphone: recording into a clip from an input device. There is no
// sound card here, so devices are fed: a test or the player adds a device
// that hears given samples (or a WAV file's), then silence. A recording
// advances with real time at the end of each frame, resampled from the
// feed's rate to the clip's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace moon::engine {

class AudioClip;

class Microphone {
 public:
  Microphone() = delete;

  static std::vector<std::string> devices();
  // Starts recording `deviceName` (none or "" for the first device) into
  // a new clip of lengthSec seconds at `frequency` Hz, mono; a loop
  // recording wraps around, another stops at the clip's end. Starting a
  // device that records restarts it. An unknown device, no device, or a
  // length or rate out of range (1 to 3600 s, 1 to 192000 Hz) is an ArgumentError.
  static std::shared_ptr<AudioClip> Start(const std::optional<std::string>& deviceName, bool loop, int lengthSec,
                                          int frequency);
  static void End(const std::optional<std::string>& deviceName);
  static bool IsRecording(const std::optional<std::string>& deviceName);
  // The sample frame the recording writes next; 0 when not recording.
  static int GetPosition(const std::optional<std::string>& deviceName);

  // A device that hears `samples` (mono, at `frequency` Hz) once, then
  // silence. A name already present is replaced (ending its recording).
  static void AddDevice(const std::string& name, std::vector<float> samples, int frequency);
  // The same from a WAV file, its channels averaged; ArgumentError or
  // IoError when the file cannot be read as WAV.
  static void AddDeviceFromWav(const std::string& name, const std::string& path);
  static void RemoveAllDevices();

  // The mixer, once per frame: `seconds` of real time passed.
  static void Advance(double seconds);
};

}  // namespace moon::engine
