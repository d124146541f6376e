/*
 * Plays one main voice and any number of one-shot voices, each an OpenAL source plus a shared hold
 * on its samples. Setters store the value and apply it at once to the live voices. The paused_
 * flag tells a pause asked for by the caller from one caused by a pitch at or below 0; both leave
 * the OpenAL source in its paused state. Finished one-shots are not noticed when they end: they
 * are cleared away at the next PlayOneShot, or by Stop or destruction.
 */
#include "engine/audio/AudioSource.h"

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Exception.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(AudioSource, "UnityEngine", Behaviour, Sealed)

namespace {

void CheckNumber(float v, const char* what) {
  if (std::isnan(v)) throw core::ArgumentError(std::string("AudioSource.") + what + " cannot be NaN");
}

ALint State(unsigned source) {
  ALint state = AL_STOPPED;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

}  // namespace

AudioSource::~AudioSource() {
  Release(main_);
  for (Voice& v : oneShots_) Release(v);
}

// The source goes first and the reset then drops the buffer, which may be its last owner; the
// other way round OpenAL would still have the buffer in use. Harmless on a voice without a source.
void AudioSource::Release(Voice& v) {
  // After the process's exit began the mixer is gone and so are its sources.
  if (v.source != 0 && AudioMixer::IsOpen()) AudioMixer::Get().DeleteSource(v.source);
  v = Voice{};
}

void AudioSource::ApplyGain(const Voice& v) const {
  // Volume 0.5 with scale 4 gives a gain of 2. Mute leaves volume_ as it is, so unmuting restores
  // the level.
  if (v.source != 0) alSourcef(v.source, AL_GAIN, mute_ ? 0.0f : volume_ * v.scale);
}

void AudioSource::ApplyPitch(const Voice& v) const {
  if (v.source == 0) return;
  if (pitch_ > 0.0f) {
    alSourcef(v.source, AL_PITCH, pitch_);
    // Resumes a voice held by the pitch alone; one paused by the caller waits for UnPause.
    if (!paused_ && State(v.source) == AL_PAUSED) alSourcePlay(v.source);
  } else if (State(v.source) == AL_PLAYING) {
    alSourcePause(v.source);  // held still until the pitch is positive again
  }
}

bool AudioSource::VoicePlaying(const Voice& v) const {
  if (v.source == 0) return false;
  const ALint state = State(v.source);
  // A voice held by a pitch at or below 0 still counts as playing.
  return state == AL_PLAYING || (state == AL_PAUSED && !paused_);
}

// Does nothing while paused, when VoicePlaying is false even for voices that UnPause must resume.
void AudioSource::ReapOneShots() {
  for (Voice& v : oneShots_)
    if (!paused_ && !VoicePlaying(v)) Release(v);
  std::erase_if(oneShots_, [](const Voice& v) { return v.source == 0; });
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
  if (clip == clip_) return;
  // Only the main voice is released; one-shots play on.
  if (main_.source != 0) Release(main_);
  clip_ = std::move(clip);
  startTime_ = 0;
}

void AudioSource::SetVolume(float volume) {
  CheckNumber(volume, "volume");
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  ApplyGain(main_);
  for (const Voice& v : oneShots_) ApplyGain(v);
}

void AudioSource::SetPitch(float pitch) {
  CheckNumber(pitch, "pitch");
  pitch_ = std::clamp(pitch, -3.0f, 3.0f);
  ApplyPitch(main_);
  for (const Voice& v : oneShots_) ApplyPitch(v);
}

void AudioSource::SetLoop(bool loop) {
  loop_ = loop;
  if (main_.source != 0) alSourcei(main_.source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

void AudioSource::SetMute(bool mute) {
  mute_ = mute;
  ApplyGain(main_);
  for (const Voice& v : oneShots_) ApplyGain(v);
}

float AudioSource::time() const {
  if (main_.source != 0 && (paused_ || VoicePlaying(main_))) {
    ALint offset = 0;
    alGetSourcei(main_.source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts frames at the clip's own rate, whatever the pitch: 22050 at 44100 Hz is
    // 0.5 s.
    return static_cast<float>(offset) / static_cast<float>(main_.buffer->frequency());
  }
  return startTime_;
}

void AudioSource::SetTime(float seconds) {
  CheckNumber(seconds, "time");
  const float length = clip_ ? clip_->length() : 0.0f;
  // Without a clip the length is 0, so even a time of 0 is rejected.
  if (seconds < 0.0f || seconds >= length)
    throw core::ArgumentError("AudioSource.time: " + std::to_string(seconds) + " s lies outside the clip (" +
                              std::to_string(length) + " s)");
  if (main_.source != 0 && (paused_ || VoicePlaying(main_))) {
    const auto frame = static_cast<ALint>(std::floor(seconds * static_cast<float>(main_.buffer->frequency())));
    // Keeps the offset on an existing frame when float rounding reaches the end.
    alSourcei(main_.source, AL_SAMPLE_OFFSET, std::min(frame, main_.buffer->frames() - 1));
    return;
  }
  startTime_ = seconds;
}

bool AudioSource::isPlaying() const {
  if (paused_) return false;
  if (VoicePlaying(main_)) return true;
  return std::any_of(oneShots_.begin(), oneShots_.end(), [this](const Voice& v) { return VoicePlaying(v); });
}

void AudioSource::Play() {
  if (!clip_) {
    Debug::LogWarning("AudioSource.Play: the source on '" + (gameObject() ? gameObject()->name() : "") +
                      "' has no clip");
    return;
  }
  if (!isActiveAndEnabled()) {
    Debug::LogWarning("AudioSource.Play: cannot play a disabled audio source");
    return;
  }
  AudioMixer& mixer = AudioMixer::Get();
  auto buffer = clip_->Buffer();
  if (main_.source == 0) main_.source = mixer.NewSource();
  // OpenAL refuses a new buffer on a source that is playing or paused, so it is stopped first.
  alSourceStop(main_.source);
  alSourcei(main_.source, AL_BUFFER, static_cast<ALint>(buffer->id()));
  // Drops the previous buffer, which the source no longer refers to by now.
  main_.buffer = std::move(buffer);
  paused_ = false;
  alSourcei(main_.source, AL_LOOPING, loop_ ? AL_TRUE : AL_FALSE);
  ApplyGain(main_);
  const auto start = static_cast<ALint>(std::floor(startTime_ * static_cast<float>(main_.buffer->frequency())));
  // Used up by this play, so the next one starts at 0 unless SetTime is called again.
  startTime_ = 0;
  alSourcePlay(main_.source);
  if (start > 0) alSourcei(main_.source, AL_SAMPLE_OFFSET, std::min(start, main_.buffer->frames() - 1));
  // Comes after the start because a pitch at or below 0 has to pause a source that is already
  // playing.
  ApplyPitch(main_);
}

void AudioSource::PlayOneShot(const std::shared_ptr<AudioClip>& clip, float volumeScale) {
  CheckNumber(volumeScale, "PlayOneShot volume");
  if (!clip) throw core::ArgumentError("AudioSource.PlayOneShot needs a clip");
  if (volumeScale < 0) throw core::ArgumentError("AudioSource.PlayOneShot: a negative volume scale");
  if (!isActiveAndEnabled()) {
    Debug::LogWarning("AudioSource.PlayOneShot: cannot play a disabled audio source");
    return;
  }
  // Frees finished sources first, as OpenAL can only supply so many.
  ReapOneShots();
  Voice v;
  v.buffer = clip->Buffer();
  v.source = AudioMixer::Get().NewSource();
  v.scale = volumeScale;
  alSourcei(v.source, AL_BUFFER, static_cast<ALint>(v.buffer->id()));
  ApplyGain(v);
  alSourcePlay(v.source);
  // A paused source's new one-shot waits for UnPause.
  if (paused_) alSourcePause(v.source);
  ApplyPitch(v);
  oneShots_.push_back(std::move(v));
}

void AudioSource::Stop() {
  // The main voice keeps its source and buffer for the next Play, while one-shots are deleted.
  if (main_.source != 0) alSourceStop(main_.source);
  for (Voice& v : oneShots_) Release(v);
  oneShots_.clear();
  paused_ = false;
  startTime_ = 0;
}

void AudioSource::Pause() {
  // Makes a second Pause, or one with nothing playing, leave paused_ alone.
  if (!isPlaying()) return;
  paused_ = true;
  if (main_.source != 0 && State(main_.source) == AL_PLAYING) alSourcePause(main_.source);
  for (const Voice& v : oneShots_)
    if (State(v.source) == AL_PLAYING) alSourcePause(v.source);
}

void AudioSource::UnPause() {
  if (!paused_) return;
  paused_ = false;
  // The voices stay held by the pitch; with paused_ now false, a later positive pitch starts them.
  if (pitch_ <= 0.0f) return;
  if (main_.source != 0 && State(main_.source) == AL_PAUSED) alSourcePlay(main_.source);
  for (const Voice& v : oneShots_)
    if (State(v.source) == AL_PAUSED) alSourcePlay(v.source);
}

void AudioSource::OnDisable() { Stop(); }

}  // namespace moon::engine
