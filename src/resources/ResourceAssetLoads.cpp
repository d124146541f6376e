// The update manager's asset loads: requests merged per name, loads from
// the asset bundles of the local asset list (dependencies first, each
// bundle once while its record lives), delivery to every waiting requester
// and the release of bundles once no load is pending.
//
// Every request is answered: a name no bundle holds, a bundle that cannot
// be loaded, a dependency cycle or an asset missing from its bundle finish
// the entry without an asset, and its requesters hear null. So no entry
// stays pending for ever and bundles are still released.
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "app/CoroutineRunner.h"
#include "engine/assets/Resources.h"
#include "engine/log/Debug.h"
#include "engine/web/WWW.h"
#include "engine/assets/TextAsset.h"
#include "resources/BinaryReader.h"
#include "resources/Lz4ChunkStream.h"
#include "resources/ResourceUpdateManager.h"

namespace moon::res {

using engine::Debug;
using RUM = ResourceUpdateManager;

namespace {

// Short names win over full entry names. The pointer leads into the manager's own maps, so it must
// not be kept across a wait during which the list may change.
const ResourceListEntry* FindEntry(const RUM& manager, const std::string& name) {
  if (auto it = manager.shortNameIndex.find(name); it != manager.shortNameIndex.end()) return &it->second;
  if (auto it = manager.localList.entries.find(name); it != manager.localList.entries.end()) return &it->second;
  return nullptr;
}

bool WithDependencies(const ResourceListEntry& entry) {
  return entry.attributeText.find(RUM::kNoDependencyMarker) == std::string::npos;
}

// The first bundle path that leads back into itself from `entry`, as
// "a -> b -> a"; empty when the dependencies form no cycle.
std::string FindCycle(const RUM& manager, const ResourceListEntry& entry, std::vector<std::string>& path) {
  // The path holds the entries from the start down to here, so meeting one again means a cycle.
  // The text begins at the start even when the cycle lies deeper: a needing b, b needing c and c
  // needing b gives "a -> b -> c -> b".
  if (std::find(path.begin(), path.end(), entry.name) != path.end()) {
    std::string text;
    for (const auto& name : path) text += name + " -> ";
    return text + entry.name;
  }
  // An entry with the marker has its dependencies left unloaded, so they cannot close a cycle
  // either.
  if (!WithDependencies(entry)) return {};
  path.push_back(entry.name);
  for (const std::string& dependency : entry.dependencies) {
    const ResourceListEntry* next = FindEntry(manager, dependency);
    // An unknown dependency cannot lead anywhere; it is logged when its own load is tried.
    if (!next) continue;
    std::string cycle = FindCycle(manager, *next, path);
    if (!cycle.empty()) return cycle;
  }
  // Taken off again so that an entry reached by two separate branches is not mistaken for a cycle.
  // When a cycle is found the path stays as it is, and the caller drops it.
  path.pop_back();
  return {};
}

// A bundle as the server holds it is an LZ4 chunk stream (the asset list
// sync fetches the same file); an installed copy is the plain image. Null,
// logged, for a body that is neither.
std::shared_ptr<engine::AssetBundle> BundleFromBody(const std::vector<std::uint8_t>& body, const std::string& bundle,
                                                    const std::string& asset) {
  try {
    // The size is tested first so that memcmp does not read past a short body.
    const bool plain = body.size() >= sizeof engine::AssetBundleFormat::kMagic &&
                       std::memcmp(body.data(), engine::AssetBundleFormat::kMagic,
                                   sizeof engine::AssetBundleFormat::kMagic) == 0;
    if (plain) return engine::AssetBundle::LoadFromMemory(body, bundle);
    return engine::AssetBundle::LoadFromMemory(Lz4ChunkDecompress(body), bundle);
  } catch (const std::exception& e) {
    Debug::LogError("Asset bundle not loaded: " + asset + " | " + e.what());
    return nullptr;
  }
}

// Runs a routine as a coroutine of its own and ends when that one has. It waits on the engine's
// coroutine if there is one, then looks at the record once per resume until it reports finished.
engine::Routine RunAndWait(engine::Routine routine) {
  std::shared_ptr<app::DelayedCall> record = app::CoroutineRunner::Start(std::move(routine).ToEnumerator());
  if (std::shared_ptr<engine::Coroutine> waited = record->engineCoroutine()) co_yield waited;
  while (!record->finished()) co_yield nullptr;
}

void Answer(const std::string& name, const ResourceLoadRequest& entry) {
  // A destroyed asset counts as none.
  const std::shared_ptr<engine::EngineObject> asset = entry.asset && !entry.asset->IsDestroyed() ? entry.asset : nullptr;
  // Each call has its own catch, so a requester that throws does not keep the later ones from
  // their answer.
  for (const ResourceLoadRequest::Waiting& waiting : entry.callbacks) {
    try {
      if (waiting.callback) {
        waiting.callback(name, asset, waiting.arguments);
      } else if (waiting.function) {
        const core::Variant args[] = {core::Variant(name), core::Variant(asset), core::Variant(waiting.arguments)};
        waiting.function->Invoke(std::span<const core::Variant>(args));
      }
    } catch (const std::exception& e) {
      Debug::LogError("Asset callback failed: " + name + " | " + e.what());
    }
  }
}

}  // namespace

void RUM::LoadAsset(const std::string& name, const std::string& keepTag, AssetLoadedCallback callback,
                    LoadArguments arguments) {
  Instance()->LoadAssetInternal(name, keepTag, std::move(callback), std::move(arguments));
}

void RUM::LoadAsset(const std::string& name, const std::string& keepTag, std::shared_ptr<lua::LuaFunctionRef> function,
                    LoadArguments arguments) {
  Instance()->LoadAssetInternal(name, keepTag, std::move(function), std::move(arguments));
}

void RUM::LoadTextAsset(const std::string& name, std::shared_ptr<lua::LuaFunctionRef> function) {
  // The Lua function goes along as the first argument, and DeliverTextAsset takes it out again
  // when the asset arrives.
  LoadAsset(name, "", AssetLoadedCallback(&DeliverTextAsset), ArgumentsHolding(std::move(function)));
}

void RUM::ReadTextAsset(const std::string& path, std::shared_ptr<lua::LuaFunctionRef> function) {
  DeliverTextAsset(path, engine::Resources::Load(path), ArgumentsHolding(std::move(function)));
}

void RUM::DeliverTextAsset(const std::string& name, const std::shared_ptr<engine::EngineObject>& asset,
                           const LoadArguments& arguments) {
  // Without a live asset the function is not called at all, unlike a plain asset request, whose
  // requester hears null.
  if (!asset || asset->IsDestroyed() || !arguments) return;
  // On the LoadTextAsset path Answer catches and logs this and the error below; from ReadTextAsset
  // they reach the caller.
  if (arguments->Length() == 0) throw core::ArgumentOutOfRangeError("Index was outside the bounds of the array.");
  auto function = std::dynamic_pointer_cast<lua::LuaFunctionRef>(arguments->At(0).AsObject());
  if (!function) return;
  auto text = std::dynamic_pointer_cast<engine::TextAsset>(asset);
  if (!text) throw core::NullReferenceError("'" + name + "' is no text asset");
  auto reader = std::make_shared<BinaryReader>(std::make_shared<const std::vector<std::uint8_t>>(text->bytes()));
  Debug::Log("Text asset: " + name + " read");
  try {
    const core::Variant args[] = {core::Variant(reader)};
    function->Invoke(std::span<const core::Variant>(args));
  } catch (const std::exception& e) {
    Debug::LogError("Text asset: " + name + " read failed | " + e.what());
  }
  // Reached after a failed call too. The function has to read what it needs while it runs, since
  // the reader is closed once it returns.
  reader->Close();
}

bool RUM::MarkName(const std::string& tag) {
  // The mark waits here until PumpLoads gets as far as its bundle pass, which uses and then clears
  // all marks.
  Instance()->markedNames.insert(tag);
  return true;
}

std::shared_ptr<engine::EngineObject> RUM::LoadResource(std::string_view path) {
  return engine::Resources::Load(path, core::TypeOf<engine::EngineObject>());
}

// Moves each request one step per call: a new one is started, a finished one is removed and
// answered. An entry started here is answered in a later call at the earliest. Bundles are looked
// at only when no request is left.
void RUM::PumpLoads() {
  if (!loaderEntries.empty()) {
    // Names are copied and looked up again because callbacks and started loads can change
    // loaderEntries during the loop.
    std::vector<std::string> names;
    for (const auto& [name, entry] : loaderEntries) names.push_back(name);
    for (const std::string& name : names) {
      auto it = loaderEntries.find(name);
      if (it == loaderEntries.end()) continue;
      std::shared_ptr<ResourceLoadRequest> entry = it->second;
      if (entry->state == ResourceLoadRequest::kNotStarted) {
        // Set before the start, so the next call does not start the same load twice.
        entry->state = ResourceLoadRequest::kLoading;
        app::CoroutineRunner::Start(LoadAssetFromBundle(name, entry->keepTag.value_or(""), false).ToEnumerator());
      } else if (entry->state == ResourceLoadRequest::kFinished) {
        // Removed first: a callback may ask for the same name again.
        loaderEntries.erase(it);
        Answer(name, *entry);
      }
    }
  }
  // Requests added by the callbacks above count as well, and they put off the release, as they may
  // need the same bundles.
  if (!loaderEntries.empty() || bundleRecords.empty()) return;
  std::vector<std::string> bundles;
  for (const auto& [name, record] : bundleRecords) bundles.push_back(name);
  for (const std::string& name : bundles) {
    auto it = bundleRecords.find(name);
    if (it == bundleRecords.end()) continue;
    const std::shared_ptr<ResourceLoadRequest> record = it->second;
    // A bundle still loading belongs to a dependency run that outlived its
    // asset; it is released once it has finished.
    if (record->state == ResourceLoadRequest::kLoading) continue;
    // A record with a tag stays until that tag is marked; one without a tag goes in the first pass
    // that gets here.
    if (record->keepTag && !markedNames.contains(*record->keepTag)) continue;
    if (record->bundle && !record->bundle->IsDestroyed()) record->bundle->Unload(false);
    bundleRecords.erase(it);
  }
  // A mark serves one pass; a record that outlasts it needs its tag marked again.
  markedNames.clear();
}

// Loads one asset, or with isDependency just the bundle behind a name. The strings are taken by
// value because the coroutine outlives the call that made it. Every early exit of an asset load
// goes through finish, which sets the state PumpLoads waits for; for a dependency finish does
// nothing, and the end of the routine is the signal.
engine::Routine RUM::LoadAssetFromBundle(std::string name, std::string keepTag, bool isDependency) {
  std::shared_ptr<RUM> manager = Instance();
  auto finish = [&manager, &name, isDependency](std::shared_ptr<engine::EngineObject> asset) {
    if (isDependency) return;
    auto it = manager->loaderEntries.find(name);
    // The entry may have been removed during a wait; the result then has no one to go to.
    if (it == manager->loaderEntries.end()) return;
    it->second->state = ResourceLoadRequest::kFinished;
    it->second->asset = std::move(asset);
  };
  if (!resourcesReady) {
    engine::Routine prepare = RunAndWait(PrepareResources());
    co_yield std::move(prepare);
  }
  // Looked up only after the preparation, which this load has waited for.
  const ResourceListEntry* found = FindEntry(*manager, name);
  if (!found) {
    Debug::LogError("Asset not in any bundle: " + name);
    co_return finish(nullptr);
  }
  // A copy: the list may change while this load waits.
  const ResourceListEntry entry = *found;
  co_yield nullptr;
  for (const std::string& dependency : entry.dependencies) {
    if (dependency == name) {
      Debug::LogError("Asset depends on itself: " + name + " | " + dependency);
      co_return finish(nullptr);
    }
  }
  // Done once at the top, as the search covers the whole tree. It must precede the dependency
  // loads: a bundle's record is made only after its dependencies, so in a cycle nothing would stop
  // the routines from starting one another endlessly.
  if (!isDependency) {
    std::vector<std::string> path;
    if (std::string cycle = FindCycle(*manager, entry, path); !cycle.empty()) {
      Debug::LogError("Asset bundle dependency cycle: " + name + " | " + cycle);
      co_return finish(nullptr);
    }
  }
  if (WithDependencies(entry)) {
    // Loaded one after another under the requester's keep tag. A dependency that fails logs its
    // error and ends, and the asset is still tried.
    for (const std::string& dependency : entry.dependencies) {
      engine::Routine load = RunAndWait(LoadAssetFromBundle(dependency, keepTag, true));
      co_yield std::move(load);
    }
  }

  // Keyed by bundle name, so two assets in one bundle share a record and its download.
  std::shared_ptr<ResourceLoadRequest>& slot = manager->bundleRecords[entry.name];
  // An existing record keeps the tag it was made with; the tag of a later request does not replace
  // it.
  if (!slot) slot = std::make_shared<ResourceLoadRequest>(name, keepTag);
  // The shared pointer is copied because the reference into the map must not be relied on across
  // the waits below.
  const std::shared_ptr<ResourceLoadRequest> record = slot;
  bool loadedHere = false;
  if (record->state == ResourceLoadRequest::kNotStarted) {
    // Set before the first wait, so another load of this bundle takes the waiting branch instead
    // of fetching it again.
    record->state = ResourceLoadRequest::kLoading;
    loadedHere = true;
    std::shared_ptr<engine::WWW> request;
    try {
      request = std::make_shared<engine::WWW>(BundleUrl(entry.name));
    } catch (const std::exception& e) {
      Debug::LogError("Asset bundle refused: " + name + " | " + e.what());
    }
    // The wait stands outside the try block's handler, where co_yield is not allowed; a refused
    // address leaves request null and skips to the end state.
    if (request) {
      Debug::Log("Asset bundle for " + name + ": " + request->url());
      co_yield request;
      if (auto error = request->error()) {
        Debug::LogError("Asset bundle not loaded: " + name + " | " + *error);
      } else {
        record->bundle = BundleFromBody(request->bytes(), entry.name, name);
      }
      request->Dispose();
    }
    // Also set when there is no bundle, or the loads waiting below would never end. A failed
    // record stays until a release pass, and requests before then get no asset without a new
    // download.
    record->state = ResourceLoadRequest::kFinished;
  } else {
    while (record->state != ResourceLoadRequest::kFinished) co_yield nullptr;
  }

  if (isDependency) {
    // Only the run that fetched the bundle loads its contents; runs that found the record leave
    // that out.
    if (loadedHere && record->bundle) {
      std::shared_ptr<engine::AssetBundleRequest> all = record->bundle->LoadAllAssetsAsync();
      co_yield all;
    }
    co_return;
  }
  if (!record->bundle || record->bundle->IsDestroyed()) co_return finish(nullptr);
  std::shared_ptr<engine::AssetBundleRequest> load = record->bundle->LoadAssetAsync(name);
  co_yield load;
  std::shared_ptr<engine::EngineObject> asset = load->asset();
  if (!asset) Debug::LogError("Asset not in its bundle: " + name);
  // Nobody is called from here; PumpLoads sees the finished state and delivers the asset or null.
  finish(std::move(asset));
}

}  // namespace moon::res
