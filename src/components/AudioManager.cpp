/*
 * Plays music and sound effects, giving each sound its own game object that carries an
 * AudioManager and an audio source. Play packs its arguments, fetches the clip from the cache or
 * the resource loader, and ends in OnClipLoaded either way, which builds the object and files it
 * in a shared set. Looping sounds count as music and cross-fade through the Fade coroutine; the
 * others are effects that are destroyed after the clip's length. The shared state also holds the
 * music, sound and voice switches, which mute sounds already playing and decide how new ones
 * start. OnDestroy takes an item out of the sets again.
 */
#include "components/AudioManager.h"

#include <map>
#include <set>
#include <vector>

#include "core/Exception.h"
#include "core/VariantCast.h"
#include "engine/audio/AudioClip.h"
#include "engine/coroutine/Routine.h"
#include "engine/time/Time.h"
#include "resources/ResourceUpdateManager.h"

namespace moon::components {

MOON_DEFINE_TYPE(AudioManager, "", engine::MonoBehaviour, Sealed)

namespace {

using Item = std::shared_ptr<AudioManager>;

// Shared by all AudioManager instances. The sets own their items, so an entry can outlive the
// engine object's destruction until OnDestroy erases it; readers therefore filter with Live.
struct State {
  std::shared_ptr<engine::GameObject> root;
  std::map<std::uint16_t, std::shared_ptr<engine::AudioClip>> clipCache;
  std::set<Item> musicSet;
  std::map<std::uint16_t, std::set<Item>> effectSets;
  bool musicOn = true;
  bool soundOn = true;
  bool voiceOn = true;
};

// Built on first use, which avoids depending on the initialization order of other static objects.
State& S() {
  static State state;
  return state;
}

// A non-null pointer is not enough: an engine object can be destroyed while shared pointers to it
// remain.
bool Live(const Item& item) { return item && !item->IsDestroyed(); }

void Mute(const Item& item, bool mute) {
  if (Live(item) && item->source() && !item->source()->IsDestroyed()) item->source()->SetMute(mute);
}

// One unit of volume per second of frame time, up to kMusicVolume (in) or
// down to 0 (out, which then destroys the item). The item is held weakly: a
// fade never keeps a sound alive.
engine::Routine Fade(std::weak_ptr<AudioManager> weak, bool in) {
  float volume = 0.0f;
  for (bool first = true;; first = false) {
    Item item = weak.lock();
    if (!Live(item)) co_return;
    engine::AudioSource* source = item->source() && !item->source()->IsDestroyed() ? item->source().get() : nullptr;
    // Only the first pass reads the source; after that the local value drives the fade. A fade-out
    // therefore starts from the current level, even if the fade-in had not finished.
    if (first && source) volume = source->volume();
    // The limit is tested before the next step, so the last step may overshoot. Fading out from
    // 0.5 with 0.2 s frames gives 0.3, 0.1 and -0.1, and the following pass destroys the object.
    if (!source || (in ? volume >= AudioManager::kMusicVolume : volume <= 0.0f)) {
      if (!in) engine::EngineObject::Destroy(item->gameObject());
      co_return;
    }
    volume += in ? engine::Time::deltaTime() : -engine::Time::deltaTime();
    source->SetVolume(volume);
    // Locals of a coroutine survive the yield, so the strong reference is dropped first; source is
    // looked up afresh on the next pass.
    item.reset();
    co_yield nullptr;
  }
}

}  // namespace

// The slot order (id, loop, parent, start time) is a contract with OnClipLoaded, which reads the
// same indices. A null parent is stored as an empty variant.
res::LoadArguments AudioManager::Arguments(std::uint16_t id, bool loop, std::shared_ptr<engine::Transform> parent,
                                           float startTime) {
  auto args = std::make_shared<core::Array<core::Variant>>(core::TypeOf<core::Object>(), 4);
  args->At(0) = core::Variant(id);
  args->At(1) = core::Variant(loop);
  args->At(2) = parent ? core::Variant(std::move(parent)) : core::Variant();
  args->At(3) = core::Variant(startTime);
  return args;
}

void AudioManager::Play(std::uint16_t id, bool loop, std::shared_ptr<engine::Transform> parent, float startTime) {
  res::LoadArguments args = Arguments(id, loop, std::move(parent), startTime);
  const std::string name = ClipName(id);
  // A cached clip is played before Play returns; otherwise playback starts when the loader calls
  // back.
  if (auto it = S().clipCache.find(id); it != S().clipCache.end()) {
    OnClipLoaded(name, it->second, args);
    return;
  }
  res::ResourceUpdateManager::LoadAsset(name, "", res::AssetLoadedCallback(&AudioManager::OnClipLoaded),
                                        std::move(args));
}

// Does nothing if this track is already live in musicSet. A track that is fading out has left the
// set, so asking for it again starts a new item.
void AudioManager::PlayMusic(std::uint16_t id) {
  for (const Item& item : S().musicSet)
    if (Live(item) && item->id() == id) return;
  Play(id, true, nullptr, 0.0f);
}

// Mutes instead of stopping, so the music keeps its place. The stored flag also applies to tracks
// created later.
void AudioManager::SetMusicEnabled(bool on) {
  S().musicOn = on;
  for (const Item& item : S().musicSet) Mute(item, !on);
}

void AudioManager::SetSoundEnabled(bool on) {
  S().soundOn = on;
  // Voice items sit in effectSets under kVoiceSoundId but obey their own switch, so they are
  // skipped here.
  for (auto& [id, set] : S().effectSets)
    if (id != kVoiceSoundId)
      for (const Item& item : set) Mute(item, !on);
}

void AudioManager::SetVoiceEnabled(bool on) {
  S().voiceOn = on;
  if (auto it = S().effectSets.find(kVoiceSoundId); it != S().effectSets.end())
    for (const Item& item : it->second) Mute(item, !on);
}

bool AudioManager::musicOn() { return S().musicOn; }
bool AudioManager::soundOn() { return S().soundOn; }
bool AudioManager::voiceOn() { return S().voiceOn; }

// Created on demand and again after being destroyed, so callers should not hold on to an old root.
std::shared_ptr<engine::GameObject> AudioManager::Root() {
  auto& root = S().root;
  if (!root || root->IsDestroyed()) root = engine::GameObject::Create(core::TypeOf<AudioManager>().Name());
  return root;
}

void AudioManager::OnClipLoaded(const std::string&, const std::shared_ptr<engine::EngineObject>& asset,
                                const res::LoadArguments& arguments) {
  if (!arguments || arguments->Length() < 4)
    throw core::ArgumentOutOfRangeError("AudioManager.OnClipLoaded needs 4 arguments");
  const auto id = core::FromVariant<std::uint16_t>(arguments->At(0));
  const bool loop = core::FromVariant<bool>(arguments->At(1));
  auto parent = core::FromVariant<std::shared_ptr<engine::Transform>>(arguments->At(2));
  const float startTime = core::FromVariant<float>(arguments->At(3));
  auto clip = std::dynamic_pointer_cast<engine::AudioClip>(asset);
  // A wrong asset type throws, whereas a null asset or destroyed clip falls through to the quiet
  // return below.
  if (asset && !clip)
    throw core::InvalidCastError("AudioManager.OnClipLoaded: " + asset->GetType().Name() + " is not an AudioClip");
  if (!clip || clip->IsDestroyed()) return;

  // Keeps an existing entry: if two loads of one id finish, the first clip stays cached.
  S().clipCache.try_emplace(id, clip);
  auto go = engine::GameObject::Create(std::string(loop ? kMusicObjectPrefix : kEffectObjectPrefix) +
                                       kObjectSeparator + std::to_string(id));
  engine::Transform& t = go->transformRef();
  // Parenting comes first so that the local position and scale set next are relative to the new
  // parent.
  t.SetParent(parent && !parent->IsDestroyed() ? parent : Root()->transform(), false);
  t.SetLocalPosition(engine::Vector3::zero());
  t.SetLocalScale(engine::Vector3::one());

  Item item = go->AddComponent<AudioManager>();
  // The id must match the effectSets key used below, because OnDestroy finds the set through it.
  item->SetId(id);
  item->SetSource(go->AddComponent<engine::AudioSource>());
  bool mute = loop ? !S().musicOn : !S().soundOn;
  // The voice id overrides the choice made from loop. Mute is applied before Play(), so a disabled
  // sound is never heard.
  if (id == kVoiceSoundId) mute = !S().voiceOn;
  item->source()->SetMute(mute);
  item->source()->SetClip(clip);
  item->source()->SetLoop(loop);
  item->source()->SetTime(startTime);
  item->source()->Play();

  if (loop) {
    std::set<Item> fading;
    // Swapping empties musicSet, leaving the new item as its only entry, and lets the loop walk a
    // local set that OnDestroy cannot alter.
    fading.swap(S().musicSet);
    for (const Item& old : fading)
      if (Live(old)) old->StartFadeOut();
    S().musicSet.insert(item);
    // Fade takes its starting level from the source, so the zero has to be set before StartFadeIn.
    item->source()->SetVolume(0.0f);
    item->StartFadeIn();
  } else {
    S().effectSets[id].insert(item);
    item->source()->SetVolume(1.0f);
    // Delayed destruction is what ends a one-shot effect; OnDestroy then removes it from
    // effectSets.
    engine::EngineObject::Destroy(go, clip->length());
  }
}

// Returns a snapshot without tracks that are fading out, since those have already left musicSet.
std::vector<std::shared_ptr<AudioManager>> AudioManager::PlayingMusic() {
  std::vector<Item> out;
  for (const Item& item : S().musicSet)
    if (Live(item)) out.push_back(item);
  return out;
}

std::vector<std::shared_ptr<AudioManager>> AudioManager::PlayingEffects(std::uint16_t id) {
  std::vector<Item> out;
  if (auto it = S().effectSets.find(id); it != S().effectSets.end())
    for (const Item& item : it->second)
      if (Live(item)) out.push_back(item);
  return out;
}

// Drops the cache, sets and root reference and turns all three switches back on; it does not
// itself destroy any game object.
void AudioManager::ResetForTests() { S() = State(); }

void AudioManager::StartFadeIn() {
  res::ResourceUpdateManager::RunDelayed(Fade(std::static_pointer_cast<AudioManager>(shared_from_this()), true));
}

void AudioManager::StartFadeOut() {
  res::ResourceUpdateManager::RunDelayed(Fade(std::static_pointer_cast<AudioManager>(shared_from_this()), false));
}

// An item is in one of the two collections, and erasing it from the other has no effect. The sets
// compare pointers, so a shared pointer to this object finds the entry.
void AudioManager::OnDestroy() {
  auto self = std::static_pointer_cast<AudioManager>(shared_from_this());
  S().musicSet.erase(self);
  if (auto it = S().effectSets.find(id_); it != S().effectSets.end()) it->second.erase(self);
}

}  // namespace moon::components
