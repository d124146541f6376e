// The audio manager: clips loaded from a bundle through the load queue and
// cached, heard in the mixer's output with their loop flag, parent and start
// time; music fades, the three switches, the destroy clean-up, the loader
// callback's checks, and the script face.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/bindings/AppBindings.h"
#include "bindings/Binder.h"
#include "components/AudioManager.h"
#include "components/bindings/ComponentsBindings.h"
#include "core/Exception.h"
#include "engine/assets/AssetBundleFormat.h"
#include "engine/assets/TextAsset.h"
#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioCodec.h"
#include "engine/audio/AudioMixer.h"
#include "lua/runtime/LuaVm.h"
#include "components/support/AudioFixture.h"

namespace moon::components {
namespace {

using engine::AudioClip;
using engine::AudioMixer;
using A = AudioManager;
using test::Bytes;
using test::Clip;
using test::kRate;
using test::Wav;

using AudioManagerTest = test::AudioFixture;

// Drives the audio manager by two routes: plays by id, which load a clip from a served bundle over
// several frames, and direct calls to OnClipLoaded, which skip the loader and start a sound at
// once. Results are read from the lists of playing items, from their sources, and from counts of
// mixed samples at a given level. Clips therefore hold constant levels, so a sample's value tells
// which sound, volume or sum produced it. The manager's state is static, so the order of calls
// within a test matters.
TEST_F(AudioManagerTest, AnEffectLoadedFromABundlePlaysUnderItsParentFromItsStartTimeThenGoes) {
  // 0.25 s at 0.25, then 0.25 s at 0.75: from 0.25 s only the second half is heard.
  ServeClip(7, Wav({0.25f, 0.75f}, kRate / 4));
  auto parent = engine::GameObject::Create("speaker")->transform();
  // A position away from the origin makes the later check of a zero local position tell parenting
  // apart from copying a world position.
  parent->SetPosition({5, 0, 0});
  A::Play(7, false, parent, 0.25f);
  EXPECT_TRUE(A::PlayingEffects(7).empty()) << "loading is asynchronous";
  ASSERT_TRUE(StepUntil([] { return !A::PlayingEffects(7).empty(); }));
  // The item and its object are held here because the list drops them when the clip ends, and the
  // destroyed state is checked after that.
  const auto item = A::PlayingEffects(7)[0];
  const auto go = item->gameObject();
  EXPECT_EQ(go->name(), std::string(A::kEffectObjectPrefix) + A::kObjectSeparator + "7");
  EXPECT_EQ(go->transform()->parent(), parent);
  EXPECT_EQ(go->transform()->localPosition(), engine::Vector3::zero());
  EXPECT_EQ(item->id(), 7);
  EXPECT_FALSE(item->source()->loop());
  EXPECT_FALSE(item->source()->mute());
  EXPECT_EQ(item->source()->volume(), 1.0f);
  const long start = Mixed();
  Frames(40);  // 0.67 s: past the clip's end
  // The second half lasts kRate / 4 samples; the tolerance is two frames of samples, since
  // starting and stopping fall on frame steps.
  EXPECT_NEAR(CountAt(0.75f, start), kRate / 4, 2 * kRate / 60);
  EXPECT_EQ(CountAt(0.25f, start), 0);
  EXPECT_TRUE(go->IsDestroyed()) << "destroyed after the clip's length";
  EXPECT_TRUE(A::PlayingEffects(7).empty());

  // Cached now: the next play starts at once, without a request.
  const int hits = Hits(ClipPath(7));
  // No parent is given, so the item must hang under the manager's root.
  A::PlayById(7);
  ASSERT_EQ(A::PlayingEffects(7).size(), 1u);
  EXPECT_EQ(A::PlayingEffects(7)[0]->gameObject()->transform()->parent(), A::Root()->transform());
  EXPECT_EQ(A::Root()->name(), "AudioManager");
  EXPECT_EQ(Hits(ClipPath(7)), hits);
}

TEST_F(AudioManagerTest, TwoPlaysWhileTheClipLoadsBothPlay) {
  // One second of sound, long enough for both items to be playing together when the mix is
  // sampled.
  ServeClip(3, Wav({0.5f}, kRate));
  A::PlayById(3);
  // Asked for again before the first request has finished: the second play must neither be dropped
  // nor merged into the first.
  A::PlayById(3);
  ASSERT_TRUE(StepUntil([] { return A::PlayingEffects(3).size() == 2; }));
  Frames(2);
  // Two sources of 0.5 on one mix.
  EXPECT_GT(CountAt(1.0f), 0);
}

TEST_F(AudioManagerTest, AClipThatCannotLoadPlaysNothing) {
  A::PlayById(4);  // in no bundle
  // The failure arrives asynchronously, so the log message marks the moment the load has ended.
  // Checking the empty list earlier would prove nothing.
  ASSERT_TRUE(StepUntil([this] {
    for (const auto& m : log_.messages)
      if (m.text.find("Asset not in any bundle: " + A::ClipName(4)) != std::string::npos) return true;
    return false;
  }));
  // Two more frames give a late start the chance to show itself.
  Frames(2);
  EXPECT_TRUE(A::PlayingEffects(4).empty());
}

TEST_F(AudioManagerTest, MusicLoopsAndFadesInAndANewMusicFadesTheOldOneOut) {
  ServeClip(9, Wav({0.5f}, kRate / 10));  // 0.1 s, looped
  A::PlayMusic(9);
  ASSERT_TRUE(StepUntil([] { return !A::PlayingMusic().empty(); }));
  // Kept so that later checks can tell this very item from a replacement with the same id.
  const auto first = A::PlayingMusic()[0];
  EXPECT_EQ(first->gameObject()->name(), std::string(A::kMusicObjectPrefix) + A::kObjectSeparator + "9");
  EXPECT_TRUE(first->source()->loop());
  EXPECT_LT(first->source()->volume(), 0.1f) << "starts near silence";
  Frames(60);  // one second of frame time: the fade reached 0.8 and stopped
  EXPECT_GE(first->source()->volume(), A::kMusicVolume);
  // The fade may pass its target by one step of 1/60 at most; 1e-4 covers float rounding.
  EXPECT_LT(first->source()->volume(), A::kMusicVolume + 1.0f / 60 + 1e-4f);
  // Only the last quarter second is counted, when the volume has had time to settle.
  const long late = Mixed() - kRate / 4;
  // A sample is the clip's 0.5 times the source's volume, about 0.4 here. Requiring 0.2 s out of
  // the 0.25 s window leaves room for samples mixed before the fade ended.
  EXPECT_GT(CountAt(0.5f * first->source()->volume(), late), kRate / 5) << "still heard long after 0.1 s";

  A::PlayMusic(9);
  EXPECT_EQ(A::PlayingMusic(), (std::vector<std::shared_ptr<A>>{first})) << "the same music is not started again";

  // PlayMusic ignores a music that is already playing, while Play with the music flag starts a new
  // item even for the same id.
  A::Play(9, true, nullptr, 0.0f);  // cached: at once
  const auto second = A::PlayingMusic();
  // The new music is the only one listed from the moment it starts, although the old one still has
  // to fade out; that one is followed through `first`.
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first);
  Frames(60);
  EXPECT_TRUE(first->IsDestroyed()) << "faded out and destroyed";
  EXPECT_FALSE(second[0]->IsDestroyed());
  EXPECT_GE(second[0]->source()->volume(), A::kMusicVolume);
}

// OnClipLoaded runs twice with no frame between, so the first music has had no fade step when the
// second replaces it.
TEST_F(AudioManagerTest, TwoMusicsInOneFrameLeaveTheSecondPlaying) {
  auto clip = Clip(0.5f, 1);
  A::OnClipLoaded("", clip, A::Arguments(1, true, nullptr, 0));
  const auto first = A::PlayingMusic()[0];
  A::OnClipLoaded("", clip, A::Arguments(2, true, nullptr, 0));
  ASSERT_EQ(A::PlayingMusic().size(), 1u);
  EXPECT_EQ(A::PlayingMusic()[0]->id(), 2);
  Frames(2);
  EXPECT_TRUE(first->IsDestroyed()) << "its volume was still 0: the fade out ends at once";
}

TEST_F(AudioManagerTest, SwitchesMuteWhatPlaysAndLaterSoundsOfTheirKindOnly) {
  // Two seconds of sound outlast the few frames stepped here, so no item ends by itself during the
  // test.
  auto clip = Clip(0.5f, 2);
  A::SetSoundEnabled(false);
  A::OnClipLoaded("", clip, A::Arguments(5, false, nullptr, 0));
  A::OnClipLoaded("", clip, A::Arguments(A::kVoiceSoundId, false, nullptr, 0));
  const auto effect = A::PlayingEffects(5)[0];
  const auto voice = A::PlayingEffects(A::kVoiceSoundId)[0];
  EXPECT_TRUE(effect->source()->mute());
  EXPECT_FALSE(voice->source()->mute()) << "the voice follows its own switch";
  Frames(2);
  // Two frames of samples at exactly 0.5. An audible effect would add its own 0.5 and lift the sum
  // to 1.0, leaving fewer samples at this level.
  EXPECT_EQ(CountAt(0.5f), 2 * kRate / 60) << "only the voice is heard";
  // Started while sound effects are switched off: music must not take their mute.
  A::OnClipLoaded("", clip, A::Arguments(6, true, nullptr, 0));
  const auto music = A::PlayingMusic()[0];
  EXPECT_FALSE(music->source()->mute());

  A::SetSoundEnabled(true);
  EXPECT_FALSE(effect->source()->mute());
  EXPECT_TRUE(effect->source()->isPlaying()) << "a switch never stops a sound";
  A::SetVoiceEnabled(false);
  EXPECT_TRUE(voice->source()->mute());
  EXPECT_FALSE(effect->source()->mute());
  A::SetMusicEnabled(false);
  EXPECT_TRUE(music->source()->mute());
  // A voice started after the switch went off must begin muted, so the loop checks it together
  // with any voice still playing.
  A::OnClipLoaded("", clip, A::Arguments(A::kVoiceSoundId, false, nullptr, 0));
  for (const auto& v : A::PlayingEffects(A::kVoiceSoundId)) EXPECT_TRUE(v->source()->mute());
}

TEST_F(AudioManagerTest, ADestroyedItemLeavesItsSetAndADestroyedParentFallsBackToTheRoot) {
  auto clip = Clip(0.5f, 2);
  auto gone = engine::GameObject::Create("gone")->transform();
  // The shared pointer keeps the C++ object alive after the engine destroys it, so the parent
  // passed below is not null but destroyed.
  engine::EngineObject::DestroyImmediate(gone->gameObject());
  A::OnClipLoaded("", clip, A::Arguments(8, false, gone, 0));
  const auto item = A::PlayingEffects(8)[0];
  EXPECT_EQ(item->gameObject()->transform()->parent(), A::Root()->transform());
  engine::EngineObject::DestroyImmediate(item->gameObject());
  EXPECT_TRUE(A::PlayingEffects(8).empty());

  // Destroying the root must not leave the manager holding a dead object; the next call to Root
  // has to create another.
  engine::EngineObject::DestroyImmediate(A::Root());
  auto root = A::Root();
  EXPECT_FALSE(root->IsDestroyed()) << "a new root";
}

TEST_F(AudioManagerTest, FadeInOnALoudItemEndsAtItsFirstStep) {
  A::OnClipLoaded("", Clip(0.5f, 2), A::Arguments(5, false, nullptr, 0));
  const auto item = A::PlayingEffects(5)[0];
  // 0.9 is already above the music volume a fade in aims for. The exact comparison below shows
  // that the fade neither restarts from silence nor pulls the volume down to its target.
  item->source()->SetVolume(0.9f);
  item->StartFadeIn();
  Frames(3);
  EXPECT_EQ(item->source()->volume(), 0.9f);
}

TEST_F(AudioManagerTest, TheLoaderCallbackChecksItsArgumentsAndAsset) {
  auto clip = Clip(0.5f, 1);
  // Arguments packs four values: id, music flag, parent and start time. With three, reading the
  // last one runs past the end.
  auto three = std::make_shared<core::Array<core::Variant>>(core::TypeOf<core::Object>(), 3);
  EXPECT_THROW(A::OnClipLoaded("", clip, three), core::ArgumentOutOfRangeError);
  EXPECT_THROW(A::OnClipLoaded("", std::make_shared<engine::TextAsset>("t", std::make_shared<const Bytes>(Bytes{1})), A::Arguments(1, false, nullptr, 0)),
               core::InvalidCastError);
  // A null asset and a destroyed clip are ignored without an error, unlike an asset of the wrong
  // type.
  A::OnClipLoaded("", nullptr, A::Arguments(1, false, nullptr, 0));
  engine::EngineObject::DestroyImmediate(clip);
  A::OnClipLoaded("", clip, A::Arguments(1, false, nullptr, 0));
  // Covers the three calls above that used id 1, including the one that threw.
  EXPECT_TRUE(A::PlayingEffects(1).empty());
}

TEST_F(AudioManagerTest, ScriptsPlayByIdAndReadTheItems) {
  // The library folder is set before the VM is built, and the app and component classes are
  // registered once the VM has started.
  lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
  lua::LuaVm vm;
  bindings::Binder::Bind(vm);
  vm.Start();
  app::BindApp(vm.GetRegistrar());
  BindComponents(vm.GetRegistrar());
  // These two direct calls also fill the clip cache, so the script's plays start at once and can
  // be counted without stepping frames.
  A::OnClipLoaded("", Clip(0.5f, 2), A::Arguments(7, false, nullptr, 0));  // cached
  A::OnClipLoaded("", Clip(0.5f, 2), A::Arguments(8, true, nullptr, 0));
  vm.DoString(R"(
    local parent = UnityEngine.GameObject.New('lua parent').transform
    AudioManager.Play(65536 + 7.9)         -- truncated, then the low 16 bits: 7
    AudioManager.Play(7, parent)
    AudioManager.PlayMusic(8)              -- plays already: nothing
    AudioManager.SetSoundEnabled(false)
    assert(AudioManager.VoiceSampleRate == 8000)
    assert(AudioManager.Root.name == 'AudioManager')
    local ok = pcall(AudioManager.Play, 'seven')
    assert(not ok)
    AudioManager.Play(2 ^ 40 - 65536 * 3 + 7)  -- 7 again
    AudioManager.Play(-65536 * 2 - 65529)     -- -196601: its low 16 bits are 7
    assert(not pcall(AudioManager.Play, 0 / 0))
  )");
  const auto effects = A::PlayingEffects(7);
  // One effect from the direct call and four from the script: 65543.9, 7 with a parent, the large
  // positive number and -196601. The last becomes 7 because -196601 + 3 * 65536 = 7. The string
  // and NaN raise errors and start nothing.
  EXPECT_EQ(effects.size(), 5u);
  EXPECT_EQ(A::PlayingMusic().size(), 1u);
  EXPECT_FALSE(A::soundOn());
  // Includes the items started after the script switched sound off.
  for (const auto& e : effects) EXPECT_TRUE(e->source()->mute());
  vm.SetGlobalPath("item", core::Variant(A::PlayingMusic()[0]));
  vm.DoString(R"(
    assert(item.id == 8)
    assert(item.source.loop)
    assert(item == item and item ~= AudioManager.Root)
    item:StartFadeOut()
  )");
  // The script's fade out has to run over frames; the item leaves the music list when it is
  // destroyed.
  Frames(60);
  EXPECT_TRUE(A::PlayingMusic().empty());
}

}  // namespace
}  // namespace moon::components
