// Sources playing generated tones through the loopback mixer, checked
// sample by sample in the mixed output; the listener, the microphone feed,
// and the audio components as the factory copies them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioCodec.h"
#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/Microphone.h"
#include "engine/runtime/Player.h"
#include "engine/scene/ComponentFactory.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;

namespace {

// The division leaves no remainder, so n steps of 1/60 s give exactly n * kFrame sample frames and
// tests can address the mix by frame number.
constexpr int kFrame = 735;  // sample frames in 1/60 s at 44100 Hz

// 441 Hz at 0.5: a period of exactly 100 samples.
float Tone(long i) { return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0)); }

// Made at the mixer's own rate, so at pitch 1 clip samples and mixed samples correspond one to
// one. A second channel is the first one inverted: swapped channels show as a wrong sign, and
// channels averaged together cancel to silence.
std::shared_ptr<AudioClip> ToneClip(int samples, int channels = 1) {
  auto clip = AudioClip::Create("tone", samples, channels, AudioMixer::kSampleRate, false);
  std::vector<float> data(static_cast<std::size_t>(samples * channels));
  for (int i = 0; i < samples; ++i)
    for (int c = 0; c < channels; ++c) data[static_cast<std::size_t>(i * channels + c)] = Tone(i) * (c == 0 ? 1.0f : -1.0f);
  clip->SetData(data, 0);
  return clip;
}

// A player at 60 frames a second whose mix is kept.
class AudioFixture : public ::testing::Test {
 protected:
  AudioFixture() : player_(clock_) {
    // The mix arrives as interleaved left and right samples and is appended, so mix_ holds
    // everything heard since the start or the last clear.
    AudioMixer::SetOutput([this](std::span<const float> mix) { mix_.insert(mix_.end(), mix.begin(), mix.end()); });
  }
  // Output, listener volume and pause are static and outlive the test. Left in place, the callback
  // would write into a destroyed fixture, and the next test would inherit the listener's settings.
  ~AudioFixture() override {
    AudioMixer::SetOutput(nullptr);
    AudioListener::SetVolume(1);
    AudioListener::SetPause(false);
  }

  // The clock moves before each step because a step mixes as much audio as time has passed since
  // the one before.
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      clock_.Advance(1.0 / 60.0);
      player_.Step();
    }
  }
  // Each call makes a new object and returns only its component; a test that needs the object gets
  // it back through gameObject().
  std::shared_ptr<AudioSource> Source() { return GameObject::Create("speaker")->AddComponent<AudioSource>(); }

  // Frame i lies at 2i for left and 2i + 1 for right. There is no range check, so callers keep i
  // below Mixed().
  float Left(long i) const { return mix_[static_cast<std::size_t>(2 * i)]; }
  float Right(long i) const { return mix_[static_cast<std::size_t>(2 * i + 1)]; }
  long Mixed() const { return static_cast<long>(mix_.size() / 2); }

  // Both channels of sample frames [from, to) against expected(i).
  void ExpectMix(long from, long to, const std::function<float(long)>& expected, float tolerance = 1e-5f) {
    // Guards the indexing below. A failed ASSERT leaves only this function, and the calling test
    // carries on.
    ASSERT_LE(to, Mixed());
    int wrong = 0;
    // Stops after five bad samples, so that one wrong gain does not print thousands of failures.
    for (long i = from; i < to && wrong < 5; ++i) {
      if (std::fabs(Left(i) - expected(i)) > tolerance || std::fabs(Right(i) - expected(i)) > tolerance) {
        ADD_FAILURE() << "sample " << i << ": " << Left(i) << " / " << Right(i) << ", expected " << expected(i);
        ++wrong;
      }
    }
  }

  // Declared before player_, which is constructed from it and must also be destroyed first.
  ManualClock clock_;
  Player player_;
  std::vector<float> mix_;
};

TEST_F(AudioFixture, EachFrameMixesItsShareOfRealTime) {
  Frames(3);
  EXPECT_EQ(Mixed(), 3 * kFrame);
  clock_.Advance(0.5);  // a slow frame is heard in full
  player_.Step();
  // Half a second at 44100 Hz is 22050 sample frames, all delivered by the one step.
  EXPECT_EQ(Mixed(), 3 * kFrame + 22050);
  // With no source at all the output still receives zeros, so a position in the mix always stands
  // for elapsed time.
  ExpectMix(0, Mixed(), [](long) { return 0.0f; });
}

TEST_F(AudioFixture, AToneComesOutAsSetUp) {
  // `play` receives a source whose clip is already set, and `expected` counts samples from the
  // start of its own case.
  struct Case {
    const char* name;
    int clipSamples;
    std::function<void(AudioSource&, const std::shared_ptr<AudioClip>&)> play;
    std::function<float(long)> expected;
  };
  // Each case hears 4 * 735 = 2940 samples. That is well inside the 44100-sample clips, even at
  // pitch 2, where the last index read is 5878, and long enough to run past the end of the
  // 1000-sample ones.
  const Case cases[] = {
      {"full volume, a mono clip on both channels", 44100, [](AudioSource& s, auto&) { s.Play(); }, Tone},
      {"half volume", 44100,
       [](AudioSource& s, auto&) {
         s.SetVolume(0.5f);
         s.Play();
       },
       [](long i) { return 0.5f * Tone(i); }},
      {"muted", 44100,
       [](AudioSource& s, auto&) {
         s.SetMute(true);
         s.Play();
       },
       [](long) { return 0.0f; }},
      {"pitch 2 plays every second sample", 44100,
       [](AudioSource& s, auto&) {
         s.SetPitch(2);
         s.Play();
       },
       [](long i) { return Tone(2 * i); }},
      {"a short clip ends", 1000, [](AudioSource& s, auto&) { s.Play(); },
       [](long i) { return i < 1000 ? Tone(i) : 0.0f; }},
      {"a looping short clip wraps", 1000,
       [](AudioSource& s, auto&) {
         // 1000 samples are ten whole periods, so the joined tone is continuous and any gap or
         // repeated sample at the wrap shows up.
         s.SetLoop(true);
         s.Play();
       },
       [](long i) { return Tone(i % 1000); }},
      {"a one-shot at 0.5 of the source's 0.8", 1000,
       [](AudioSource& s, const std::shared_ptr<AudioClip>& clip) {
         // The one-shot's scale multiplies the source's volume: 0.8 * 0.5 = 0.4.
         s.SetVolume(0.8f);
         s.PlayOneShot(clip, 0.5f);
       },
       [](long i) { return i < 1000 ? 0.4f * Tone(i) : 0.0f; }},
      {"one-shots layer on the clip", 1000,
       [](AudioSource& s, const std::shared_ptr<AudioClip>& clip) {
         // Both start on the same sample and add up, so the 0.5 tone doubles to a peak of 1.0.
         s.Play();
         s.PlayOneShot(clip);
       },
       [](long i) { return i < 1000 ? 2.0f * Tone(i) : 0.0f; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mix_.clear();
    auto source = Source();
    auto clip = ToneClip(c.clipSamples);
    source->SetClip(clip);
    c.play(*source, clip);
    // Taken after playback is requested but before any step, so it marks the first sample the
    // source can be heard in.
    const long start = Mixed();
    Frames(4);
    ExpectMix(start, start + 4 * kFrame, [&](long i) { return c.expected(i - start); });
    // A long clip has most of its length left after four frames and would otherwise sound on into
    // the next case.
    GameObject::DestroyImmediate(source->gameObject());
  }
}

TEST_F(AudioFixture, AStereoClipKeepsItsChannels) {
  auto source = Source();
  source->SetClip(ToneClip(44100, 2));
  source->Play();
  Frames(2);
  // None of these falls on a zero of the tone, where a channel and its inverse would look alike:
  // 25 is the peak, and 777 lies in the second mixed frame.
  for (long i : {1L, 25L, 777L}) {
    EXPECT_NEAR(Left(i), Tone(i), 1e-5f);
    EXPECT_NEAR(Right(i), -Tone(i), 1e-5f);
  }
}

TEST_F(AudioFixture, PauseHoldsThePlaceAndStopStartsOver) {
  auto source = Source();
  source->SetClip(ToneClip(44100));
  source->Play();
  Frames(2);
  EXPECT_TRUE(source->isPlaying());
  source->Pause();
  EXPECT_FALSE(source->isPlaying());
  EXPECT_NEAR(source->time(), 2.0 * kFrame / 44100.0, 1e-4);
  Frames(2);
  // Silence is expected from the first sample after Pause, with no tail of the tone.
  ExpectMix(2 * kFrame, 4 * kFrame, [](long) { return 0.0f; });
  source->UnPause();
  Frames(1);
  // The mix is two frames further on than the clip, hence i - 2 * kFrame. The clip resumes at
  // sample 1470, which is 70 samples into a period, so starting over by mistake would not match.
  ExpectMix(4 * kFrame, 5 * kFrame, [](long i) { return Tone(i - 2 * kFrame); });

  source->Stop();
  EXPECT_FALSE(source->isPlaying());
  EXPECT_EQ(source->time(), 0.0f);
  // After Stop the clip begins again at sample 0, whereas UnPause carried on from where it was.
  source->Play();
  Frames(1);
  ExpectMix(5 * kFrame, 6 * kFrame, [](long i) { return Tone(i - 5 * kFrame); });
}

TEST_F(AudioFixture, TimeStartsTheNextPlayAndMovesAPlayingOne) {
  auto source = Source();
  source->SetClip(ToneClip(44100));
  // Half a second is sample 22050, which falls on a half period. The tone there is the negative of
  // the tone at the start, so ignoring the set time would flip every sign.
  source->SetTime(0.5f);
  EXPECT_EQ(source->time(), 0.5f);
  source->Play();
  Frames(2);
  // Starting inside a clip fades in over the first frame; the second is exact.
  ExpectMix(kFrame, 2 * kFrame, [](long i) { return Tone(22050 + i); });
  EXPECT_NEAR(source->time(), 0.5 + 2.0 * kFrame / 44100.0, 1e-4);
  // The clip lasts exactly one second, and a time equal to its length is already out of range: the
  // valid times run from 0 up to but not including the length.
  EXPECT_THROW(source->SetTime(1.0f), moon::core::ArgumentError);
  EXPECT_THROW(source->SetTime(-0.1f), moon::core::ArgumentError);
}

TEST_F(AudioFixture, AFinishedClipStopsPlaying) {
  auto source = Source();
  source->SetClip(ToneClip(1000));
  source->Play();
  // The clip ends in the second frame. The one-shot lasts 3000 samples, so it still sounds after 3
  // frames (2205) and is over after 8 (5880).
  source->PlayOneShot(ToneClip(3000));
  EXPECT_TRUE(source->isPlaying());
  Frames(3);
  EXPECT_TRUE(source->isPlaying()) << "the one-shot still plays";
  Frames(5);
  EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioFixture, VolumeMuteAndClipChangesReachAPlayingSource) {
  auto source = Source();
  source->SetClip(ToneClip(44100));
  source->SetLoop(true);
  source->Play();
  Frames(1);
  source->SetVolume(0.25f);
  // Only the second of the two frames is checked, because the first contains the glide. The mute
  // below is treated in the same way.
  Frames(2);  // the change glides in over one frame
  ExpectMix(2 * kFrame, 3 * kFrame, [](long i) { return 0.25f * Tone(i); });
  source->SetMute(true);
  Frames(2);
  ExpectMix(4 * kFrame, 5 * kFrame, [](long) { return 0.0f; });
  source->SetClip(ToneClip(100));
  EXPECT_FALSE(source->isPlaying()) << "a new clip stops the old one";
}

TEST_F(AudioFixture, DisablingASourceStopsIt) {
  auto source = Source();
  source->SetClip(ToneClip(44100));
  source->Play();
  // No step follows before the check, so disabling has to take effect immediately and not at the
  // next frame.
  source->SetEnabled(false);
  EXPECT_FALSE(source->isPlaying());
  source->Play();  // refused with a warning
  EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioFixture, TheListenerScalesAndPausesTheWholeMix) {
  auto source = Source();
  source->SetClip(ToneClip(44100));
  source->Play();
  AudioListener::SetVolume(0.5f);
  Frames(2);
  ExpectMix(kFrame, 2 * kFrame, [](long i) { return 0.5f * Tone(i); });
  AudioListener::SetPause(true);
  Frames(2);
  // Pausing the listener silences the mix at once, so both frames are checked in full.
  ExpectMix(2 * kFrame, 4 * kFrame, [](long) { return 0.0f; });
  // The listener's pause holds the sources without changing their own state, unlike
  // AudioSource::Pause, after which isPlaying() is false.
  EXPECT_TRUE(source->isPlaying());
  AudioListener::SetPause(false);
  AudioListener::SetVolume(1);
  Frames(2);
  // The clip did not advance during the two paused frames, so the mix runs two frames ahead of it.
  // The frame before this range is skipped because the volume is changing back there.
  ExpectMix(5 * kFrame, 6 * kFrame, [](long i) { return Tone(i - 2 * kFrame); });
}

TEST(AudioClipTest, DataWrapsAroundTheClip) {
  auto clip = AudioClip::Create("c", 4, 2, 8000, false);
  EXPECT_EQ(clip->samples(), 4);
  EXPECT_FLOAT_EQ(clip->length(), 4.0f / 8000.0f);
  // Three frames of two channels, written from frame 3 of a four-frame clip.
  const std::vector<float> values = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(clip->SetData(values, 3));  // frames 3, 0, 1
  std::vector<float> all(8);
  clip->GetData(all, 0);
  // (1, 2) went to frame 3, then (3, 4) and (5, 6) wrapped to frames 0 and 1. Frame 2 was not
  // written and keeps its initial zeros.
  EXPECT_EQ(all, (std::vector<float>{3, 4, 5, 6, 0, 0, 1, 2}));
  std::vector<float> tail(4);
  clip->GetData(tail, 5);  // 5 wraps to frame 1
  EXPECT_EQ(tail, (std::vector<float>{5, 6, 0, 0}));
  // An offset past the end wraps, but a negative one is refused.
  EXPECT_THROW(clip->GetData(tail, -1), moon::core::ArgumentError);
}

TEST(AudioClipTest, CreateRefusesImpossibleShapes) {
  // The sixth shape is refused for its total size: 2^24 frames of 8 channels are 2^27 values, or
  // 512 MiB as floats.
  for (auto [samples, channels, frequency] :
       {std::tuple{0, 1, 44100}, std::tuple{10, 0, 44100}, std::tuple{10, 9, 44100}, std::tuple{10, 1, 0},
        std::tuple{10, 1, 192001}, std::tuple{1 << 24, 8, 44100}, std::tuple{-5, 1, 44100}}) {
    SCOPED_TRACE(std::to_string(samples) + " " + std::to_string(channels) + " " + std::to_string(frequency));
    EXPECT_THROW(AudioClip::Create("c", samples, channels, frequency, false), moon::core::ArgumentError);
  }
}

TEST_F(AudioFixture, TheMicrophoneRecordsItsFeedWithTime) {
  std::vector<float> feed(8000);
  // A ramp, so that each value tells which feed sample it came from.
  for (std::size_t i = 0; i < feed.size(); ++i) feed[i] = static_cast<float>(i) / 8000.0f;
  Microphone::AddDevice("feed", feed, 8000);
  EXPECT_EQ(Microphone::devices(), std::vector<std::string>{"feed"});
  // No device name picks the default, here the only device. The clip is one second at 4000 Hz,
  // half the feed's rate.
  auto clip = Microphone::Start(std::nullopt, false, 1, 4000);
  ASSERT_EQ(clip->samples(), 4000);
  EXPECT_TRUE(Microphone::IsRecording("feed"));
  Frames(6);  // 0.1 s
  // 0.1 s at the recording's 4000 Hz, not the feed's 8000.
  EXPECT_EQ(Microphone::GetPosition("feed"), 400);
  std::vector<float> got(400);
  clip->GetData(got, 0);
  // At half the feed's rate, clip sample i holds feed sample 2i.
  for (int i : {0, 1, 199, 399}) EXPECT_NEAR(got[static_cast<std::size_t>(i)], 2.0f * i / 8000.0f, 1e-6f) << i;
  Frames(60);  // past the clip's second: the recording ends, full
  EXPECT_FALSE(Microphone::IsRecording("feed"));
  // The position falls back to 0 once a recording has ended, so it cannot be used to tell how much
  // was recorded.
  EXPECT_EQ(Microphone::GetPosition("feed"), 0);
  clip->GetData(got, 3600);
  EXPECT_NEAR(got[399], 2.0f * 3999 / 8000.0f, 1e-6f);

  // Looping wraps, and a feed that ran out is heard as silence.
  auto loop = Microphone::Start("feed", true, 1, 8000);
  Frames(90);  // 1.5 s
  EXPECT_TRUE(Microphone::IsRecording(std::nullopt));
  // 1.5 s at 8000 Hz is 12000 samples, which wraps to 4000 in the 8000-sample clip.
  EXPECT_EQ(Microphone::GetPosition("feed"), 4000);
  loop->GetData(got, 0);
  // The one-second feed was used up in the first pass, so the second overwrote the clip's first
  // half with silence. Samples from 4000 on still hold the first pass, as the read at 4100 shows.
  EXPECT_EQ(got[10], 0.0f);
  loop->GetData(got, 4100);
  EXPECT_NEAR(got[0], 4100.0f / 8000.0f, 1e-6f);
  Microphone::End("feed");
  EXPECT_FALSE(Microphone::IsRecording("feed"));

  EXPECT_THROW(Microphone::Start("nobody", false, 1, 8000), moon::core::ArgumentError);
  EXPECT_THROW(Microphone::Start("feed", false, 0, 8000), moon::core::ArgumentError);
  // Devices are registered statically, so they must be removed for the next test. With none left
  // there is no default to fall back on.
  Microphone::RemoveAllDevices();
  EXPECT_THROW(Microphone::Start(std::nullopt, false, 1, 8000), moon::core::ArgumentError);
}

TEST_F(AudioFixture, AMicrophoneCanHearAWavFile) {
  const std::string path = ::testing::TempDir() + "/microphone-feed.wav";
  const std::vector<float> stereo = {0.2f, 0.4f, -1.0f, 0.0f, 0.5f, 0.5f};  // heard as the channels' mean
  // Written at 100 Hz and recorded at 100 Hz below, so each file frame becomes exactly one clip
  // sample.
  const auto bytes = AudioCodec::EncodeWav(stereo, 2, 100);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(file);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  Microphone::AddDeviceFromWav("file", path);
  auto clip = Microphone::Start("file", false, 1, 100);
  Frames(60);
  std::vector<float> got(4);
  clip->GetData(got, 0);
  EXPECT_NEAR(got[0], 0.3f, 1e-6f);
  EXPECT_NEAR(got[1], -0.5f, 1e-6f);
  EXPECT_NEAR(got[2], 0.5f, 1e-6f);
  // The file has only three frames; after them the clip holds silence.
  EXPECT_EQ(got[3], 0.0f);
  // Deleting the file also sets up the next check, which needs a path that does not exist.
  std::remove(path.c_str());
  EXPECT_THROW(Microphone::AddDeviceFromWav("missing", path), moon::core::IoError);
  Microphone::RemoveAllDevices();
}

TEST_F(AudioFixture, AudioComponentsAreMadeByNameAndCopiedWithTheirFields) {
  auto object = GameObject::Create("speaker");
  auto source = std::dynamic_pointer_cast<AudioSource>(ComponentFactory::Add(*object, "AudioSource"));
  ASSERT_TRUE(source);
  ASSERT_TRUE(ComponentFactory::Add(*object, "AudioListener"));
  auto clip = ToneClip(100);
  source->SetClip(clip);
  // These values all differ from what a new source plays with, so a field left out of the copy
  // would show its default.
  source->SetVolume(0.3f);
  source->SetPitch(1.5f);
  source->SetLoop(true);
  source->SetMute(true);
  auto copy = std::dynamic_pointer_cast<GameObject>(EngineObject::Instantiate(object));
  ASSERT_TRUE(copy);
  auto copied = copy->GetComponent<AudioSource>();
  ASSERT_TRUE(copied);
  // The copy refers to the same clip object; the sample data is not duplicated.
  EXPECT_EQ(copied->clip(), clip);
  EXPECT_FLOAT_EQ(copied->volume(), 0.3f);
  EXPECT_FLOAT_EQ(copied->pitch(), 1.5f);
  EXPECT_TRUE(copied->loop());
  EXPECT_TRUE(copied->mute());
}

}  // namespace
