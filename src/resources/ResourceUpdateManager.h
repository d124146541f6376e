// ResourceUpdateManager: keeps the client's resource files equal to the
// server's. Checks at start-up whether the server still accepts this build
// (and under which version path), then brings the files under the persistent
// data folder up to the server's file list. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <unordered_map>
#include <vector>

#include "app/DelayedCall.h"
#include "engine/coroutine/Routine.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/web/WWW.h"
#include "resources/ResourceListTable.h"
#include "resources/ResourceLoadRequest.h"

namespace moon::res {

// The message panel shown when a server check fails: three texts and the
// listeners of its event hub. Event 4 is the panel's confirmation.
struct UpdatePanel {
  static constexpr int kConfirm = 4;

  bool active = false;
  std::string labelA;
  std::string labelB;
  std::string labelC;
  std::map<int, std::function<void()>> listeners;

  void Raise(int event);
};

// A list request in flight: the request of the current attempt; after the
// fetch, the request that ended (perhaps with an error), or null when every
// attempt ran out of time.
struct FetchHolder {
  std::shared_ptr<engine::WWW> request;
};

// Where a running update check stands: files handled of those to fetch, and
// the bytes received for them so far (the current request's included).
struct UpdateFigures {
  int filesDone = 0;
  int filesTotal = 0;
  std::uint64_t bytesReceived = 0;
};

class ResourceUpdateManager final : public engine::MonoBehaviour {
  MOON_OBJECT(ResourceUpdateManager)

 public:
  static constexpr const char* kListName = "files.txt";
  static constexpr const char* kFileFolder = "files/";
  static constexpr const char* kVersionMap = "versions.json";
  static constexpr const char* kAssetPrefixMap = "assetprefix.json";
  // Members of each object of the three key-value maps.
  static constexpr const char* kMapKey = "key";
  static constexpr const char* kMapValue = "value";
  static constexpr const char* kStoreMap = "stores.json";
  static constexpr const char* kDefaultStoreUrl = "https://moonport.example/store";
  static constexpr const char* kPlatformName = "Android";
  // Suffix of a download not yet checked; never a name the server lists.
  static constexpr const char* kPartSuffix = ".moonpart~";
  // Server folders of the other URL forms, under BaseUrl.
  static constexpr const char* kFolderB = "lists/";
  static constexpr const char* kFolderC = "scripts/";
  static constexpr const char* kAssetFolder = "assets/";
  static constexpr const char* kPrefixFolder = "prefixed/";
  static constexpr const char* kPrefixSeparator = "/";
  // File name suffix of an asset bundle on the server.
  static constexpr const char* kRemoteSuffix = ".bundle";
  // Limit on one synchronous web read.
  static constexpr int kSyncReadSeconds = 30;
  // The local lists under the persistent data folder, and the server's.
  static constexpr const char* kScriptListFile = "scriptlist.json";
  static constexpr const char* kAssetListFile = "assetlist.json";
  // The server's script list for a client without one, and for an update.
  static constexpr const char* kScriptListFirstInstall = "scriptlist-full.json";
  static constexpr const char* kScriptListUpdate = "scriptlist.json";
  static constexpr const char* kAssetListName = "assetlist.json";
  // The packaged files, under the streaming-assets folder: their list is
  // kPackagedFolder + kScriptListFile, each entry an archive named
  // kPackagedFolder + entry name + kLocalSuffix.
  static constexpr const char* kPackagedFolder = "packaged/";
  // Appended to an entry's name for its local file (and a script's remote one).
  static constexpr const char* kLocalSuffix = "";
  // Where the download jobs write a body before it is checked and installed.
  static constexpr const char* kDownloadFolder = ".downloads/";
  // Assets whose short name ends so are left out of the short-name index.
  static constexpr const char* kExcludedShortNameSuffix = "_preview";
  // An asset list entry whose attribute text holds this loads without its
  // dependencies.
  static constexpr const char* kNoDependencyMarker = "nodeps";
  // The engine's reachability values.
  static constexpr int kNotReachable = 0;
  static constexpr int kReachableViaCarrier = 1;
  static constexpr int kReachableViaLocalArea = 2;

  // Update states other than 0 (nothing wrong).
  static constexpr std::uint8_t kListFetchFailed = 7;
  static constexpr std::uint8_t kDownloadsFailed = 8;
  static constexpr std::uint8_t kStoppedByScript = 9;

  using Callback = std::function<void()>;
  using ResultCallback = std::function<void(bool accepted)>;
  using UrlOpener = std::function<void(const std::string& url)>;
  using ListCheckCallback = std::function<void(bool upToDate)>;

  UpdatePanel panel;
  // The scene objects of the panel: the panel itself (activated when it is
  // shown), its three labels and its event hub.
  std::shared_ptr<engine::GameObject> updatePanel;
  std::shared_ptr<engine::GameObject> labelA;
  std::shared_ptr<engine::GameObject> labelB;
  std::shared_ptr<engine::GameObject> panelEventHub;
  std::shared_ptr<engine::GameObject> labelC;

  // The list being worked on, asset short names to their entries, the
  // requested assets, the loaded bundles and the keep tags marked for release.
  ResourceListTable localList;
  std::unordered_map<std::string, ResourceListEntry> shortNameIndex;
  std::unordered_map<std::string, std::shared_ptr<ResourceLoadRequest>> loaderEntries;
  std::unordered_map<std::string, std::shared_ptr<ResourceLoadRequest>> bundleRecords;
  std::set<std::string> markedNames;

  // One reference read and written as a member function (the binding's form).
  template <std::shared_ptr<engine::GameObject> ResourceUpdateManager::*M>
  std::shared_ptr<engine::GameObject> Reference() const {
    return this->*M;
  }
  template <std::shared_ptr<engine::GameObject> ResourceUpdateManager::*M>
  void SetReference(std::shared_ptr<engine::GameObject> object) {
    this->*M = std::move(object);
  }

  // Shared with the list runs, which ask before large downloads.
  static inline bool scriptConfirmationPending = false;
  static inline bool assetConfirmationPending = false;
  static inline bool saveListAfterEachDownload = true;
  static inline std::int64_t bytesToDownload = 0;
  static inline bool mobileNetworkCheck = false;
  static inline bool alwaysAsk = false;
  // In MiB.
  static inline std::int64_t confirmationThreshold = 0;
  static inline bool preparationRunning = false;
  static inline bool resourcesReady = false;
  // Run when an update run ends in state 8, 7 or 9.
  static inline Callback downloadsFailedCallback;
  static inline Callback listFetchFailedCallback;
  static inline Callback stoppedCallback;

  // The singleton; made with an object of its own when there is none.
  static std::shared_ptr<ResourceUpdateManager> Instance();
  // Makes `manager` (a scene's, with its panel) the singleton.
  static void SetInstance(std::shared_ptr<ResourceUpdateManager> manager);

  static std::uint8_t GetUpdateState();
  // Logs every change as a warning.
  static void SetUpdateState(std::uint8_t state);

  // Server root the maps live under and the version folders hang from.
  static void SetServerBase(std::string base);
  static const std::string& ServerBase();
  // The page URL up to its last "/" when the game runs in a page; else
  // server base + version path + "/".
  static std::string BaseUrl();
  // Version path + "/".
  static std::string VersionFolder();
  // BaseUrl + file folder + name + "?" + stamp.
  static std::string BuildUrl(std::string_view name);
  // The same under the second and third folders.
  static std::string BuildUrlB(std::string_view name);
  static std::string BuildUrlC(std::string_view name);
  // Without a prefix: BaseUrl + asset folder + name + "?" + stamp; with one:
  // BaseUrl + prefix folder + prefix + separator + name + "?" + stamp.
  static std::string BuildAssetUrl(std::string_view name, std::string_view prefix = {});
  // BaseUrl (+ prefix folder when inFolder) + name + "?" + stamp.
  static std::string BuildFileUrl(std::string_view name, bool inFolder);
  // The bundle's local copy (name + kLocalSuffix, as the asset list sync
  // installs it) as a file URL when there is one, else its server URL
  // (name + kRemoteSuffix).
  static std::string BundleUrl(std::string_view bundleName);
  // Current local time as an OLE Automation date, as text.
  static std::string Stamp();
  // The name joined under the persistent data folder; ArgumentError for a
  // name that would leave it.
  static std::filesystem::path LocalPath(std::string_view name);
  // The local file's text; empty when there is none.
  static std::string ReadLocalText(std::string_view name);
  // Replaces the local file with the text; an empty text changes nothing.
  static void WriteLocalText(std::string_view name, std::string_view text);
  static void DeleteLocal(std::string_view name);
  // "file://" + the streaming-assets folder joined with the name.
  static std::string StreamingUrl(std::string_view name);
  // A streaming-assets file's text, read through a web request; the empty
  // text (with the error logged) when it cannot be read. Never throws.
  static std::string ReadTextFile(std::string_view name);
  // Synchronous web reads: each waits on the calling thread, at most
  // kSyncReadSeconds. The text forms give the empty text on an error.
  static std::string WebGetText(const std::string& url);
  static std::string WebPostText(const std::string& url, std::vector<std::uint8_t> body);
  // A file of the server (BuildFileUrl), tried first under the asset URL
  // prefix when there is one (a text must not be empty there); none when
  // the plain read fails too.
  static std::optional<std::string> LoadTextSync(std::string_view name, bool inFolder);
  static std::optional<std::vector<std::uint8_t>> LoadBytesSync(std::string_view name, bool inFolder);

  // Fetches BuildAssetUrl(name, prefix) into the holder, starting it again
  // after each attempt that shows no end within 30 seconds (100 at most).
  static engine::Routine FetchList(std::shared_ptr<FetchHolder> holder, std::string name, std::string prefix);

  // Starts the routine now on the global coroutine runner.
  static std::shared_ptr<app::DelayedCall> RunDelayed(engine::Routine routine);
  // 32 upper-case hexadecimal digits.
  static std::string Md5Hex(std::span<const std::uint8_t> bytes);

  // Copies the packaged files into the persistent data folder unless a local
  // script list shows it was done; the list is written only when every copy
  // succeeded, so a failed copy is tried again by the next run.
  static engine::Routine FirstRunCopy();
  // The first-run copy and both list runs, then the short-name index; ends
  // with resourcesReady set or with the failure callback of the state.
  static engine::Routine PrepareResources();
  // Starts PrepareResources on the global coroutine runner.
  static void StartPreparation();
  // Bring the local script list and asset list in line with the server's,
  // downloading the entries whose stamp changed.
  static engine::Routine SyncScriptList();
  static engine::Routine SyncAssetList();
  // Tells the callback whether both lists are up to date; downloads nothing.
  static engine::Routine CheckListsUpToDate(ListCheckCallback callback);
  void StartListCheck(ListCheckCallback callback);
  // The file part of an asset path without its extension; empty when the
  // file part has no "." after its first character.
  static std::string ShortAssetName(std::string_view assetPath);
  // A local list file; none when it is absent, empty or does not parse.
  static std::optional<ResourceListTable> ReadLocalList(std::string_view fileName);
  // The engine's network reachability (kNotReachable...); replaceable, as
  // the headless engine has no carrier network.
  static int InternetReachability();
  static void SetReachabilityProvider(std::function<int()> provider);

  // Queues a load of the asset by name; requests for one name share one
  // load. The callback (or Lua function, which hears name, asset and
  // arguments) runs on a later frame with the asset, or with null when it
  // cannot be loaded: every request is answered, so none stays pending. A
  // keep tag (empty for none) holds the asset's bundles until MarkName(tag).
  static void LoadAsset(const std::string& name, const std::string& keepTag, AssetLoadedCallback callback,
                        LoadArguments arguments);
  static void LoadAsset(const std::string& name, const std::string& keepTag,
                        std::shared_ptr<lua::LuaFunctionRef> function, LoadArguments arguments);
  template <class Callback>
  void LoadAssetInternal(const std::string& name, const std::string& keepTag, Callback callback,
                         LoadArguments arguments) {
    engine::Debug::Log("Load asset: " + name);
    auto& entry = loaderEntries[name];
    if (!entry) entry = std::make_shared<ResourceLoadRequest>(name, keepTag);
    entry->AddCallback(std::move(callback), std::move(arguments));
  }
  // The asset by name (LoadAsset, no keep tag), handed to the Lua function
  // as a BinaryReader over its bytes by DeliverTextAsset.
  static void LoadTextAsset(const std::string& name, std::shared_ptr<lua::LuaFunctionRef> function);
  // The same for a packaged resource, at once; a missing one calls nothing.
  static void ReadTextAsset(const std::string& path, std::shared_ptr<lua::LuaFunctionRef> function);
  // Calls the first argument, a Lua function, with a reader over the text
  // asset's bytes, closed afterwards; a Lua error is logged. Nothing happens
  // without an asset or arguments, or when the first argument is no Lua
  // function; an empty array is an ArgumentOutOfRangeError, an asset that is
  // no text asset a NullReferenceError.
  static void DeliverTextAsset(const std::string& name, const std::shared_ptr<engine::EngineObject>& asset,
                               const LoadArguments& arguments);
  // Lets the bundles kept under `tag` go at the next frame without loads.
  static bool MarkName(const std::string& tag);
  // A packaged resource by path (Resources, any type); null when absent.
  static std::shared_ptr<engine::EngineObject> LoadResource(std::string_view path);
  // The frame's work: starts new loads, answers finished ones and, when no
  // load is pending, releases the bundles nothing keeps.
  void PumpLoads();
  // Finds the bundle that holds `name`, loads its dependencies and the
  // bundle (once while its record lives), then the asset; a dependency run
  // loads only its bundle.
  static engine::Routine LoadAssetFromBundle(std::string name, std::string keepTag, bool isDependency);

  // Resets the state and starts the version check without a callback.
  static void StartUpdate();
  static void StartVersionCheck(ResultCallback callback);
  static engine::Routine VersionCheck(ResultCallback callback);
  static engine::Routine FetchAssetUrlPrefix();
  static engine::Routine ShowStoreRedirect();

  // The update check; `callback` runs once every listed file was handled.
  static engine::Routine CheckAndDownload(Callback callback);
  // Names the last update check could not install.
  static const std::vector<std::string>& FailedFiles();

  static bool IsUpdateFinished();
  static void SetUpdateFinished(bool value);
  static const std::string& GetVersionPath();
  static void SetVersionPath(std::string path);
  static const std::string& AssetUrlPrefix();
  static float GetProgress();
  // The download job queue's fraction of bytes received.
  static float GetDownloadProgress();
  // The queue's item fraction and item total once no job runs, else zeros.
  static std::pair<float, float> GetDownloadFigures();
  static void SetProgress(float value);
  static UpdateFigures GetUpdateFigures();
  static void SetVersionChangedCallback(Callback callback);
  static const Callback& VersionChangedCallback();
  // How the store redirect opens its URL (only http and https reach it).
  static void SetUrlOpener(UrlOpener opener);

 protected:
  void Update() override { PumpLoads(); }
};

}  // namespace moon::res
