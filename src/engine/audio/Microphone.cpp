/*
 * Simulates input devices by playing stored samples into an AudioClip as time passes. AddDevice
 * supplies a device's feed, Start attaches a fresh clip and resets its progress, and each Advance
 * makes Record write the frames that have come due. All of this state sits in one device list
 * behind one mutex, which the public calls hold while they touch it. The caller of Start shares
 * the clip with the device, so it keeps the recorded sound after the device lets go.
 */
#include "engine/audio/Microphone.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/Exception.h"
#include "core/FileBytes.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioCodec.h"

namespace moon::engine {

namespace {

struct Device {
  std::string name;
  std::vector<float> feed;
  int feedFrequency = 0;
  // The recording, if any.
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  double elapsed = 0;        // seconds recorded
  std::int64_t written = 0;  // sample frames written so far
};

struct Devices {
  std::mutex mutex;
  std::vector<Device> list;
};

// Never deleted, so late calls during exit still find the list and its mutex.
Devices& All() {
  static Devices* devices = new Devices;
  return *devices;
}

// The caller must hold the mutex, and the returned reference is good only until the list changes.
Device& Find(std::vector<Device>& list, const std::optional<std::string>& name) {
  if (!name || name->empty()) {
    if (list.empty()) throw core::ArgumentError("Microphone: there is no recording device");
    return list.front();
  }
  for (Device& d : list)
    if (d.name == *name) return d;
  throw core::ArgumentError("Microphone: no device named '" + *name + "'");
}

// The feed at time t (seconds), linearly interpolated; silence past its end.
float FeedAt(const Device& d, double t) {
  // At position 2.25 the result is sample 2 plus a quarter of the step to sample 3. The last
  // sample fades towards 0.
  const double at = t * d.feedFrequency;
  const auto i = static_cast<std::int64_t>(std::floor(at));
  const auto n = static_cast<std::int64_t>(d.feed.size());
  if (i < 0 || i >= n) return 0.0f;
  const float a = d.feed[static_cast<std::size_t>(i)];
  const float b = i + 1 < n ? d.feed[static_cast<std::size_t>(i + 1)] : 0.0f;
  return a + static_cast<float>(at - static_cast<double>(i)) * (b - a);
}

void Record(Device& d, double seconds) {
  AudioClip& clip = *d.clip;
  const int rate = clip.frequency();
  const std::int64_t total = clip.samples();
  d.elapsed += seconds;
  // The small addition keeps a product that lands just under a whole number from losing a frame.
  // Counting from the total elapsed time also keeps fractions of a frame from one call to the
  // next.
  std::int64_t due = static_cast<std::int64_t>(std::floor(d.elapsed * rate + 1e-9));
  // Without loop, nothing is written past the clip's end.
  if (!d.loop) due = std::min(due, total);
  std::vector<float> chunk;
  chunk.reserve(static_cast<std::size_t>(std::min<std::int64_t>(due - d.written, total)));
  const std::int64_t first = d.written;
  // If one step spans more than the clip, only the newest clip length is kept: with 8000 frames
  // and 20000 due from 0, writing starts at frame 12000. The frame number is never wrapped here,
  // so a second lap hears the feed further on, not from its start.
  for (std::int64_t s = std::max(first, due - total); s < due; ++s)
    chunk.push_back(FeedAt(d, static_cast<double>(s) / rate));
  // Frame 12000 of an 8000-frame clip lands at position 4000.
  if (!chunk.empty()) clip.SetData(chunk, static_cast<int>(std::max(first, due - total) % total));
  d.written = due;
  // Has to come last, since dropping the device's hold may destroy the clip that the reference
  // above points to.
  if (!d.loop && due >= total) d.clip.reset();  // full: the recording ends
}

}  // namespace

std::vector<std::string> Microphone::devices() {
  Devices& all = All();
  std::lock_guard lock(all.mutex);
  std::vector<std::string> names;
  for (const Device& d : all.list) names.push_back(d.name);
  return names;
}

std::shared_ptr<AudioClip> Microphone::Start(const std::optional<std::string>& deviceName, bool loop, int lengthSec,
                                             int frequency) {
  if (lengthSec < 1 || lengthSec > 3600)
    throw core::ArgumentError("Microphone: a recording lasts 1 to 3600 s, not " + std::to_string(lengthSec));
  if (frequency < 1 || frequency > AudioClip::kMaxFrequency)
    throw core::ArgumentError("Microphone: a rate of " + std::to_string(frequency) + " Hz cannot be recorded");
  Devices& all = All();
  std::lock_guard lock(all.mutex);
  Device& d = Find(all.list, deviceName);
  // The range checks keep this product within int: 3600 s at 192000 Hz is 691200000 frames. A clip
  // from an earlier recording is let go here and stays as far as it got.
  d.clip = AudioClip::Create("Microphone", lengthSec * frequency, 1, frequency, false);
  d.loop = loop;
  // The feed is read by elapsed time, so each recording hears it from the beginning.
  d.elapsed = 0;
  d.written = 0;
  return d.clip;
}

void Microphone::End(const std::optional<std::string>& deviceName) {
  Devices& all = All();
  std::lock_guard lock(all.mutex);
  Find(all.list, deviceName).clip.reset();
}

bool Microphone::IsRecording(const std::optional<std::string>& deviceName) {
  Devices& all = All();
  std::lock_guard lock(all.mutex);
  return Find(all.list, deviceName).clip != nullptr;
}

int Microphone::GetPosition(const std::optional<std::string>& deviceName) {
  Devices& all = All();
  std::lock_guard lock(all.mutex);
  const Device& d = Find(all.list, deviceName);
  if (!d.clip) return 0;
  // written counts across laps, so the remainder gives the place in the clip: 10000 frames into
  // 8000 is 2000.
  return static_cast<int>(d.written % d.clip->samples());
}

void Microphone::AddDevice(const std::string& name, std::vector<float> samples, int frequency) {
  if (name.empty()) throw core::ArgumentError("Microphone: a device needs a name");
  if (frequency < 1 || frequency > AudioClip::kMaxFrequency)
    throw core::ArgumentError("Microphone: a feed at " + std::to_string(frequency) + " Hz");
  Devices& all = All();
  std::lock_guard lock(all.mutex);
  // The replacement goes to the end of the list, which can change which device is first and so the
  // default.
  std::erase_if(all.list, [&](const Device& d) { return d.name == name; });
  Device d;
  d.name = name;
  d.feed = std::move(samples);
  d.feedFrequency = frequency;
  all.list.push_back(std::move(d));
}

void Microphone::AddDeviceFromWav(const std::string& name, const std::string& path) {
  const std::vector<std::uint8_t> bytes = core::ReadFileBytes(path, "microphone WAV file");
  DecodedAudio wav = AudioCodec::DecodeWav(bytes);
  const auto channels = static_cast<std::size_t>(wav.channels);
  std::vector<float> mono(wav.interleaved.size() / channels);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    float sum = 0;
    for (std::size_t c = 0; c < channels; ++c) sum += wav.interleaved[i * channels + c];
    // A stereo frame of 0.2 and 0.6 becomes 0.4.
    mono[i] = sum / static_cast<float>(channels);
  }
  // AddDevice takes the mutex itself, so it is not held while the file is read and decoded.
  AddDevice(name, std::move(mono), wav.frequency);
}

void Microphone::RemoveAllDevices() {
  Devices& all = All();
  std::lock_guard lock(all.mutex);
  all.list.clear();
}

void Microphone::Advance(double seconds) {
  Devices& all = All();
  std::lock_guard lock(all.mutex);
  // Idle devices are skipped, so their feeds do not run on between recordings.
  for (Device& d : all.list)
    if (d.clip) Record(d, seconds);
}

}  // namespace moon::engine
