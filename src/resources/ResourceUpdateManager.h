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
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/DelayedCall.h"
#include "engine/coroutine/Routine.h"
#include "engine/scene/MonoBehaviour.h"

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

  using Callback = std::function<void()>;
  using ResultCallback = std::function<void(bool accepted)>;
  using UrlOpener = std::function<void(const std::string& url)>;

  UpdatePanel panel;

  // The singleton; made with an object of its own when there is none.
  static std::shared_ptr<ResourceUpdateManager> Instance();

  // Server root the maps live under and the version folders hang from.
  static void SetServerBase(std::string base);
  static const std::string& ServerBase();
  // Server base + version path + "/".
  static std::string BaseUrl();
  // BaseUrl + file folder + name + "?" + stamp.
  static std::string BuildUrl(std::string_view name);
  // Current local time as an OLE Automation date, as text.
  static std::string Stamp();
  // The name joined under the persistent data folder; ArgumentError for a
  // name that would leave it.
  static std::filesystem::path LocalPath(std::string_view name);
  // "file://" + the streaming-assets folder joined with the name.
  static std::string StreamingUrl(std::string_view name);
  // A streaming-assets file's text, read through a web request; the empty
  // text (with the error logged) when it cannot be read. Never throws.
  static std::string ReadTextFile(std::string_view name);
  // Starts the routine now on the global coroutine runner.
  static std::shared_ptr<app::DelayedCall> RunDelayed(engine::Routine routine);
  // 32 upper-case hexadecimal digits.
  static std::string Md5Hex(std::span<const std::uint8_t> bytes);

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
  static void SetProgress(float value);
  static void SetVersionChangedCallback(Callback callback);
  // How the store redirect opens its URL (only http and https reach it).
  static void SetUrlOpener(UrlOpener opener);
};

}  // namespace moon::res
