/*
 * Brings the local files up to date with a web server and keeps the state, progress and failures
 * of that work. A version check sets the version path that URLs contain when the application has
 * no page URL, so it has to finish before downloads start. CheckAndDownload works through a plain
 * checksum list, while PrepareResources runs the first-run copy, the script list sync and the
 * asset list sync in turn, handing files to DownloadJobQueue. The static functions share one
 * process-wide State, and the list steps report failure through the update state, which later
 * steps read before they start.
 */
#include "resources/ResourceUpdateManager.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "app/CoroutineRunner.h"
#include "app/LoaderTextsProvider.h"
#include "app/StringConstants.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "core/FileBytes.h"
#include "core/Md5.h"
#include "core/PathGuard.h"
#include "core/Variant.h"
#include "engine/assets/Resources.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/scene/GameObject.h"
#include "engine/time/Time.h"
#include "engine/web/WWW.h"
#include "engine/web/WebRequest.h"
#include "resources/DownloadJobQueue.h"

namespace moon::res {

MOON_DEFINE_TYPE(ResourceUpdateManager, "", engine::MonoBehaviour, Sealed)

namespace fs = std::filesystem;
using engine::Debug;

namespace {

// A request that shows no end within this many seconds is started again, at
// most kMaxAttempts times.
constexpr double kAttemptSeconds = 30.0;
// With 30 seconds for each attempt, a server that never answers is given up after about 100 * 30 =
// 3000 seconds, or 50 minutes.
constexpr int kMaxAttempts = 100;

struct State {
  std::shared_ptr<ResourceUpdateManager> instance;
  std::string serverBase = "http://127.0.0.1/";
  std::string versionPath;
  std::string assetUrlPrefix;
  bool updateFinished = false;
  float progress = 0.0f;
  std::uint8_t updateState = 0;
  UpdateFigures figures;
  // The file request in flight, for the bytes it has received.
  std::shared_ptr<FetchHolder> current;
  ResourceUpdateManager::Callback versionChanged;
  ResourceUpdateManager::UrlOpener opener = [](const std::string& url) { Debug::Log("Open URL: " + url); };
  std::vector<std::string> failed;
  std::function<int()> reachability;
};

State& S() {
  static State state;
  return state;
}

std::string Trim(std::string_view text) {
  const char* ws = " \t\r\n\v\f";
  size_t first = text.find_first_not_of(ws);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(ws);
  return std::string(text.substr(first, last - first + 1));
}

// The result has at least one part, as an empty text gives one empty string, so callers may read
// element 0 without a size check. "a|b|" gives "a", "b" and an empty last part.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// A key-value document: an array of {"key", "value"} objects, in order.
std::vector<std::pair<std::string, std::string>> ParseMap(const std::string& text) {
  // Duplicates and their order are kept, so each caller decides which one wins. Text that is not
  // JSON, or an item without both members, throws out of this function.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& item : nlohmann::json::parse(text).get<std::vector<nlohmann::json>>())
    pairs.emplace_back(item.at(ResourceUpdateManager::kMapKey).get<std::string>(),
                       item.at(ResourceUpdateManager::kMapValue).get<std::string>());
  return pairs;
}

bool IsWebUrl(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

// The attempt stopwatch runs on the engine's real time: the wall clock in
// the player, a clock the caller steps in tests.
double Seconds(double since) { return engine::Time::realtimeSinceStartupAsDouble() - since; }

std::string UpperHex(const core::Md5::Digest& digest) {
  std::string hex = core::Md5::ToHex(digest);
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Starts `makeUrl()` into the holder and polls it at every fixed update; an
// attempt that shows no end within kAttemptSeconds is dropped and started
// again, kMaxAttempts times at most. The holder ends with the request that
// ended, or null.
engine::Routine RequestWithRetries(std::function<std::string()> makeUrl, std::shared_ptr<FetchHolder> holder) {
  // The URL is asked for again on each attempt, so a maker that adds a fresh stamp gives each
  // attempt its own URL.
  for (int attempts = 0; attempts < kMaxAttempts; ++attempts) {
    holder->request = std::make_shared<engine::WWW>(makeUrl());
    Debug::Log("Request: " + holder->request->url());
    const double started = engine::Time::realtimeSinceStartupAsDouble();
    while (!holder->request->isDone() && Seconds(started) <= kAttemptSeconds) co_yield engine::WaitForFixedUpdate();
    // Done includes done with an error: only silence is retried, and the caller has to look at
    // error() itself.
    if (holder->request->isDone()) co_return;
    Debug::LogError("Request timed out: " + holder->request->url() + " after " + core::FormatNumber(Seconds(started)) +
                    " s");
    // Dropping the request here is what leaves the holder null after the last attempt, which
    // callers take as no answer.
    holder->request.reset();
  }
}

// One request waited on from the calling thread, bounded; a POST when there
// is a body.
std::shared_ptr<engine::WWW> ReadSync(std::string url, std::optional<std::vector<std::uint8_t>> body = std::nullopt) {
  // Without a scheme the transport would guess one and look the text up as
  // a host name.
  if (url.find("://") == std::string::npos) throw core::ArgumentError("not a URL: " + url);
  engine::WebRequest request;
  request.url = std::move(url);
  if (body) request.method = "POST";
  request.body = std::move(body);
  request.totalTimeout = std::chrono::seconds(ResourceUpdateManager::kSyncReadSeconds);
  auto www = std::make_shared<engine::WWW>(std::move(request));
  // Blocks the calling thread in slices of 100 ms. The loop has no limit of its own; totalTimeout
  // above is what bounds a request that hangs.
  while (!www->WaitUntilDone(std::chrono::milliseconds(100))) {
  }
  return www;
}

// A server file read synchronously: under the asset URL prefix first (when
// set), where only a present result counts (`present`), then plainly.
// `take` turns a request that ended without error into the result.
template <class T>
std::optional<T> LoadSync(std::string_view name, bool inFolder, T (*take)(const engine::WWW&),
                          bool (*present)(const T&)) {
  using RUM = ResourceUpdateManager;
  const std::string& prefix = S().assetUrlPrefix;
  if (!prefix.empty()) {
    auto www = ReadSync(RUM::BuildFileUrl(prefix + RUM::kPrefixSeparator + std::string(name), inFolder));
    if (!www->error()) {
      T result = take(*www);
      if (present(result)) return result;
    }
  }
  // Reached without a prefix, after an error under it, or when its result did not count as
  // present. The result here is not tested with `present`, so an empty file yields an empty value
  // and not none.
  auto www = ReadSync(RUM::BuildFileUrl(name, inFolder));
  if (www->error()) return std::nullopt;
  return take(*www);
}

// Waits on a request at every fixed update.
engine::Routine Await(std::shared_ptr<engine::WWW> request) {
  while (!request->isDone()) co_yield engine::WaitForFixedUpdate();
}

void ShowPanel(const std::string& a, const std::string& b, const std::string& c, std::function<void()> confirm) {
  auto manager = ResourceUpdateManager::Instance();
  if (manager->updatePanel) manager->updatePanel->SetActive(true);
  UpdatePanel& panel = manager->panel;
  panel.active = true;
  panel.labelA = a;
  panel.labelB = b;
  panel.labelC = c;
  panel.listeners.clear();
  panel.listeners[UpdatePanel::kConfirm] = std::move(confirm);
}

void HideAndQuit() {
  auto manager = ResourceUpdateManager::Instance();
  if (manager->updatePanel) manager->updatePanel->SetActive(false);
  manager->panel.active = false;
  engine::Application::Quit();
}

// Removes the downloads an earlier run left unchecked (killed mid-way).
void RemoveLeftovers(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  // Paths are collected first and removed afterwards, because deleting files while a directory
  // iterator walks them leaves open what it visits next.
  std::vector<fs::path> stale;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && it->path().filename().string().ends_with(ResourceUpdateManager::kPartSuffix))
      stale.push_back(it->path());
  for (const auto& path : stale) fs::remove(path, ec);
}

struct Download {
  std::string name;
  std::string url;
  fs::path path;
  std::string expected;
};

}  // namespace

void UpdatePanel::Raise(int event) {
  auto it = listeners.find(event);
  if (it == listeners.end()) return;
  auto listener = it->second;  // may replace the listeners
  listener();
}

// Creates the manager on first use and again once the old one is destroyed. The state sink is
// registered on the creating path alone; an instance set through SetInstance is returned as it is.
std::shared_ptr<ResourceUpdateManager> ResourceUpdateManager::Instance() {
  auto& instance = S().instance;
  if (!instance || instance->IsDestroyed()) {
    instance = engine::GameObject::Create("ResourceUpdateManager")->AddComponent<ResourceUpdateManager>();
    // A download that fails for good shows in the update state.
    DownloadJobQueue::SetStateSink(&SetUpdateState);
  }
  return instance;
}

float ResourceUpdateManager::GetDownloadProgress() { return DownloadJobQueue::ByteProgress(); }

std::pair<float, float> ResourceUpdateManager::GetDownloadFigures() {
  if (!DownloadJobQueue::IsIdle()) return {0.0f, 0.0f};
  return {DownloadJobQueue::ItemProgress(), DownloadJobQueue::ItemTotal()};
}

// URLs are made by plain concatenation, so the base has to end in a slash: "host/game" is stored
// as "host/game/". An empty base stays empty.
void ResourceUpdateManager::SetServerBase(std::string base) {
  if (!base.empty() && base.back() != '/') base += '/';
  S().serverBase = std::move(base);
}
const std::string& ResourceUpdateManager::ServerBase() { return S().serverBase; }
void ResourceUpdateManager::SetInstance(std::shared_ptr<ResourceUpdateManager> manager) {
  S().instance = std::move(manager);
}

std::uint8_t ResourceUpdateManager::GetUpdateState() { return S().updateState; }

void ResourceUpdateManager::SetUpdateState(std::uint8_t state) {
  Debug::LogWarning("Update state: " + std::to_string(state));
  S().updateState = state;
}

// When the application has a page URL, files come from that page's folder and the version path is
// not used: "host/app/index.html" gives "host/app/". Otherwise the version path must be set first,
// or the result ends in two slashes.
std::string ResourceUpdateManager::BaseUrl() {
  const std::string page = engine::Application::absoluteURL();
  if (!page.empty()) return page.substr(0, page.rfind('/') + 1);
  return S().serverBase + S().versionPath + "/";
}

std::string ResourceUpdateManager::VersionFolder() { return S().versionPath + "/"; }

// The current time as days since 1899-12-30, fraction included; noon on 2024-01-01 is 45292.5.
// Added as a query, it makes the URL change over time, so a cache keyed by URL does not answer
// with an older copy.
std::string ResourceUpdateManager::Stamp() {
  constexpr std::int64_t kOleEpoch = 599264352000000000;  // 1899-12-30 in ticks
  auto ticks = core::DateTime::Now().ticks - kOleEpoch;
  return core::FormatNumber(static_cast<double>(ticks) / static_cast<double>(core::DateTime::kTicksPerDay));
}

std::string ResourceUpdateManager::BuildUrl(std::string_view name) {
  return BaseUrl() + kFileFolder + std::string(name) + "?" + Stamp();
}
std::string ResourceUpdateManager::BuildUrlB(std::string_view name) {
  return BaseUrl() + kFolderB + std::string(name) + "?" + Stamp();
}
std::string ResourceUpdateManager::BuildUrlC(std::string_view name) {
  return BaseUrl() + kFolderC + std::string(name) + "?" + Stamp();
}

std::string ResourceUpdateManager::BuildAssetUrl(std::string_view name, std::string_view prefix) {
  if (prefix.empty()) return BaseUrl() + kAssetFolder + std::string(name) + "?" + Stamp();
  return BaseUrl() + kPrefixFolder + std::string(prefix) + kPrefixSeparator + std::string(name) + "?" + Stamp();
}

std::string ResourceUpdateManager::BuildFileUrl(std::string_view name, bool inFolder) {
  return BaseUrl() + (inFolder ? kPrefixFolder : "") + std::string(name) + "?" + Stamp();
}

std::string ResourceUpdateManager::BundleUrl(std::string_view bundleName) {
  // Looked for where the asset list sync installs it.
  const fs::path local = LocalPath(std::string(bundleName) + kLocalSuffix);
  std::error_code ec;
  if (fs::is_regular_file(local, ec)) return "file://" + local.string();
  return BuildAssetUrl(std::string(bundleName) + kRemoteSuffix);
}

// Local reads, writes and deletes by name resolve here. Names are trimmed before the join, and one
// that would leave the data folder throws core::ArgumentError, which the download code catches to
// skip that one file.
fs::path ResourceUpdateManager::LocalPath(std::string_view name) {
  return core::PathGuard::Join(engine::Application::persistentDataPath(), Trim(name));
}

// A missing file reads as an empty text, which ParseList turns into none; that is how the sync
// steps recognise a fresh install.
std::string ResourceUpdateManager::ReadLocalText(std::string_view name) {
  const fs::path path = LocalPath(name);
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  const std::vector<std::uint8_t> bytes = core::ReadFileBytes(path.string(), "local text file");
  return std::string(bytes.begin(), bytes.end());
}

void ResourceUpdateManager::WriteLocalText(std::string_view name, std::string_view text) {
  // An empty text leaves an existing file untouched; DeleteLocal is the way to remove one.
  if (text.empty()) return;
  core::ReplaceFileBytes(LocalPath(name), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()},
                         kPartSuffix);
}

void ResourceUpdateManager::DeleteLocal(std::string_view name) {
  const fs::path path = LocalPath(name);
  std::error_code ec;
  if (fs::exists(path, ec)) fs::remove(path);
}

std::string ResourceUpdateManager::StreamingUrl(std::string_view name) {
  return "file://" + (fs::path(engine::Application::streamingAssetsPath()) / std::string(name)).string();
}

// Request errors and standard exceptions both come back as an empty text, so FirstRunCopy sees an
// unreadable packaged list as no list. The call blocks until the request has ended.
std::string ResourceUpdateManager::ReadTextFile(std::string_view name) {
  const std::string url = Trim(StreamingUrl(name));
  Debug::LogError("Read text file: " + url);
  try {
    const auto request = ReadSync(url);
    std::string text;
    if (auto error = request->error()) {
      Debug::LogError("Read text file failed: " + url + " | " + *error);
      return text;
    }
    const auto& bytes = request->bytes();
    text.assign(bytes.begin(), bytes.end());
    Debug::LogError("Read text file: " + text);
    return text;
  } catch (const std::exception& error) {
    Debug::LogError(std::string("Read text file failed: ") + error.what());
    return {};
  }
}

std::string ResourceUpdateManager::WebGetText(const std::string& url) {
  auto www = ReadSync(url);
  return www->error() ? std::string() : www->text();
}

std::string ResourceUpdateManager::WebPostText(const std::string& url, std::vector<std::uint8_t> body) {
  auto www = ReadSync(url, std::move(body));
  return www->error() ? std::string() : www->text();
}

// An empty text under the prefix does not count as present, so the plain file is tried after it.
// LoadBytesSync differs: there an answer without error is taken even when it has no bytes.
std::optional<std::string> ResourceUpdateManager::LoadTextSync(std::string_view name, bool inFolder) {
  return LoadSync<std::string>(
      name, inFolder, [](const engine::WWW& www) { return www.text(); },
      [](const std::string& text) { return !text.empty(); });
}

std::optional<std::vector<std::uint8_t>> ResourceUpdateManager::LoadBytesSync(std::string_view name, bool inFolder) {
  return LoadSync<std::vector<std::uint8_t>>(
      name, inFolder, [](const engine::WWW& www) { return www.bytes(); },
      [](const std::vector<std::uint8_t>&) { return true; });
}

engine::Routine ResourceUpdateManager::FetchList(std::shared_ptr<FetchHolder> holder, std::string name,
                                                 std::string prefix) {
  const std::string url = BuildAssetUrl(name, prefix);
  // Named, not temporaries of the yield: g++ 12 destroys those twice.
  std::function<std::string()> makeUrl = [url] { return url; };
  engine::Routine attempts = RequestWithRetries(makeUrl, holder);
  co_yield std::move(attempts);
  Debug::Log("List fetched: " + name);
}

std::shared_ptr<app::DelayedCall> ResourceUpdateManager::RunDelayed(engine::Routine routine) {
  return app::CoroutineRunner::Start(std::move(routine).ToEnumerator());
}

std::string ResourceUpdateManager::Md5Hex(std::span<const std::uint8_t> bytes) {
  return UpperHex(core::Md5::Hash(bytes));
}

bool ResourceUpdateManager::IsUpdateFinished() { return S().updateFinished; }
void ResourceUpdateManager::SetUpdateFinished(bool value) { S().updateFinished = value; }
const std::string& ResourceUpdateManager::GetVersionPath() { return S().versionPath; }
void ResourceUpdateManager::SetVersionPath(std::string path) { S().versionPath = std::move(path); }
const std::string& ResourceUpdateManager::AssetUrlPrefix() { return S().assetUrlPrefix; }
float ResourceUpdateManager::GetProgress() { return S().progress; }
void ResourceUpdateManager::SetProgress(float value) { S().progress = value; }
void ResourceUpdateManager::SetVersionChangedCallback(Callback callback) { S().versionChanged = std::move(callback); }
const ResourceUpdateManager::Callback& ResourceUpdateManager::VersionChangedCallback() { return S().versionChanged; }

UpdateFigures ResourceUpdateManager::GetUpdateFigures() {
  UpdateFigures figures = S().figures;
  // The bytes of finished files plus those of the request in flight: 2000 done and 300 under way
  // give 2300. CheckAndDownload clears current before it adds a file's bytes, so no file is
  // counted twice.
  if (S().current && S().current->request) figures.bytesReceived += S().current->request->bytesDownloaded();
  return figures;
}
void ResourceUpdateManager::SetUrlOpener(UrlOpener opener) { S().opener = std::move(opener); }
const std::vector<std::string>& ResourceUpdateManager::FailedFiles() { return S().failed; }

// The path is cleared so that VersionCheck accepts whatever version the server names; with a path
// set, a different one would end in the version-changed callback. Clearing both preparation flags
// lets PrepareResources run its steps again.
void ResourceUpdateManager::StartUpdate() {
  SetUpdateState(0);
  S().versionPath.clear();
  preparationRunning = false;
  resourcesReady = false;
  StartVersionCheck(nullptr);
}

void ResourceUpdateManager::StartVersionCheck(ResultCallback callback) {
  Instance()->StartCoroutine(VersionCheck(std::move(callback)));
}

// The callback gets true only once the version path is stored, and false when the version map
// cannot be fetched or the version differs from the current one. On the route to the store panel
// it is not called.
engine::Routine ResourceUpdateManager::VersionCheck(ResultCallback callback) {
  S().updateFinished = false;
  auto request = std::make_shared<engine::WWW>(S().serverBase + kVersionMap + "?" + Stamp());
  Debug::Log("Version check: " + request->url());
  co_yield Await(request);
  auto texts = app::LoaderTextsProvider::Create();
  if (auto error = request->error()) {
    Debug::LogError("Version check failed: " + request->url() + " | " + *error);
    ShowPanel(texts->text1, texts->text2, texts->text5, HideAndQuit);
    if (callback) callback(false);
    co_return;
  }
  std::map<std::string, std::string> versions;
  for (auto& [key, value] : ParseMap(request->text())) versions[key] = value;
  request.reset();
  auto found = versions.find(app::StringConstants::GetA());
  if (found == versions.end()) {
    co_yield Instance()->StartCoroutine(ShowStoreRedirect());
    co_return;
  }
  const std::string value = found->second;
  Debug::LogWarning("Version path from server: " + value);
  co_yield Instance()->StartCoroutine(FetchAssetUrlPrefix());
  const std::string current = S().versionPath;
  if (!current.empty()) {
    Debug::LogWarning("Current version path: " + current);
    // A changed version keeps the old path and leaves updateFinished false; what follows is up to
    // the listener. A current "v1" and a server "v2" end here, while equal paths go on and finish
    // the check.
    if (current != value) {
      if (S().versionChanged) S().versionChanged();
      if (callback) callback(false);
      co_return;
    }
  }
  // The state is complete before the callback runs, so the callback can build URLs from the new
  // path at once.
  S().versionPath = value;
  S().updateFinished = true;
  if (callback) callback(true);
}

engine::Routine ResourceUpdateManager::FetchAssetUrlPrefix() {
  auto request = std::make_shared<engine::WWW>(S().serverBase + kAssetPrefixMap + "?" + Stamp());
  co_yield Await(request);
  // On an error an earlier prefix stays in force; if none was set, files are read without one.
  if (request->error()) co_return;
  for (auto& [key, value] : ParseMap(request->text())) {
    if (key == kPlatformName) {
      S().assetUrlPrefix = value;
      break;
    }
  }
}

engine::Routine ResourceUpdateManager::ShowStoreRedirect() {
  // The default stands when the store map cannot be fetched, has no entry for the platform or
  // holds only refused addresses for it.
  std::string store = kDefaultStoreUrl;
  auto request = std::make_shared<engine::WWW>(S().serverBase + kStoreMap + "?" + Stamp());
  co_yield Await(request);
  if (!request->error()) {
    for (auto& [key, value] : ParseMap(request->text())) {
      if (key != kPlatformName) continue;
      // Only a web address is handed to the opener; anything else could
      // start a local program or open a local file.
      if (IsWebUrl(value))
        store = value;
      else
        Debug::LogError("Store URL refused (not http or https): " + value);
    }
  }
  request.reset();
  auto texts = app::LoaderTextsProvider::Create();
  // The address is captured by value because this routine has ended by the time the button is
  // pressed. The opener is looked up at that moment, so one set later still applies.
  ShowPanel(texts->text1, texts->text3, texts->text5, [store] { S().opener(store); });
}

// Downloads the files whose checksum differs from the list, one after another. The callback runs
// at the end even if files failed, so FailedFiles() tells whether the set is complete. When the
// list itself cannot be fetched, the panel is shown and the callback is not called.
engine::Routine ResourceUpdateManager::CheckAndDownload(Callback callback) {
  S().progress = 0.0f;
  S().figures = {};
  S().failed.clear();
  const double startTime = engine::Time::realtimeSinceStartupAsDouble();
  const fs::path root = engine::Application::persistentDataPath();
  // Has to run before this run's first download, whose part files carry the same suffix and would
  // be removed too.
  RemoveLeftovers(root);
  auto list = std::make_shared<engine::WWW>(BuildUrl(kListName));
  Debug::Log("File list: " + list->url());
  co_yield list;
  if (auto error = list->error()) {
    auto texts = app::LoaderTextsProvider::Create();
    ShowPanel(texts->text1, texts->text4, texts->text5, HideAndQuit);
    Debug::LogError("File list failed: " + list->url() + " | " + *error);
    co_return;
  }
  const std::string text = list->text();
  list.reset();

  std::vector<Download> downloads;
  std::set<std::string> seen;
  for (const std::string& line : Split(text, '\n')) {
    if (Trim(line).empty()) continue;
    std::vector<std::string> fields = Split(line, '|');
    const std::string& name = fields[0];
    fs::path path;
    try {
      path = LocalPath(name);
    } catch (const core::ArgumentError& error) {
      Debug::LogError("File name refused: " + name + " | " + error.what());
      S().failed.push_back(name);
      continue;
    }
    if (fields.size() < 2) {
      // Without a checksum a download could not be checked before install.
      Debug::LogError("File list line without checksum: " + name);
      S().failed.push_back(name);
      continue;
    }
    const std::string expected = Trim(fields[1]);
    fs::create_directories(path.parent_path());
    // A file that already matches is left out, so a run that was cut short picks up with the files
    // still missing.
    if (fs::exists(path) && UpperHex(core::Md5::HashFile(path.string())) == expected) continue;
    if (seen.insert(name).second) downloads.push_back({name, BuildUrl(name), path, expected});
  }

  float finished = 0.0f;
  S().figures = UpdateFigures{0, static_cast<int>(downloads.size()), 0};
  for (const Download& file : downloads) {
    Debug::Log("Download: " + file.url);
    auto holder = std::make_shared<FetchHolder>();
    S().current = holder;
    const std::string url = file.url;
    std::function<std::string()> makeUrl = [url] { return url + "?" + Stamp(); };
    engine::Routine attempts = RequestWithRetries(makeUrl, holder);
    co_yield std::move(attempts);
    S().current.reset();
    const std::shared_ptr<engine::WWW> request = std::move(holder->request);
    finished += 1.0f;
    // Failed files count as finished too: of 4 files, the first one brings the value to 0.25
    // whatever its outcome. The divisor cannot be zero, as the loop body runs only when there is a
    // download.
    S().progress = finished / static_cast<float>(downloads.size());
    ++S().figures.filesDone;
    if (request) S().figures.bytesReceived += request->bytesDownloaded();
    std::string failure;
    if (!request)
      failure = "no answer";
    else if (auto error = request->error())
      failure = *error;
    else if (Md5Hex(request->bytes()) != file.expected)
      failure = "checksum mismatch";
    // A failed file is noted and the loop goes on; its old local copy, if there is one, stays as
    // it was.
    if (!failure.empty()) {
      Debug::LogError("Download failed: " + file.url + " | " + failure);
      S().failed.push_back(file.name);
      continue;
    }
    // Checked bytes are written beside the target and renamed over it, so
    // the old file stays whole until the new one is.
    core::ReplaceFileBytes(file.path, request->bytes(), kPartSuffix);
  }
  co_yield engine::WaitForEndOfFrame();
  if (!S().failed.empty()) {
    std::string names;
    for (const auto& name : S().failed) names += (names.empty() ? "" : ", ") + name;
    Debug::LogWarning("Files not installed: " + names);
  }
  Debug::LogWarning("Update check took " +
                    core::FormatNumber(engine::Time::realtimeSinceStartupAsDouble() - startTime) + " s");
  if (callback) callback();
}

// ---- first-run copy, list runs and the preparation run ----

namespace {

using RUM = ResourceUpdateManager;

// None stands for an empty text and for one that does not parse; only the second is logged. A
// damaged local list is therefore treated like a missing one.
std::optional<ResourceListTable> ParseList(const std::string& text, std::string_view what) {
  try {
    return ResourceListTable::FromJson(text);
  } catch (const std::exception& error) {
    Debug::LogError("List does not parse: " + std::string(what) + " | " + error.what());
    return std::nullopt;
  }
}

void WriteList(const ResourceListTable& table, std::string_view fileName) {
  RUM::WriteLocalText(fileName, table.ToJson());
}

// Any difference in stamp counts, not just a newer one, so a server that goes back to older files
// is followed. Local 7 against server 5 is a change, and so is a name the local list lacks.
bool IsChanged(const ResourceListTable& local, const ResourceListEntry& entry) {
  auto found = local.entries.find(entry.name);
  return found == local.entries.end() || found->second.stamp != entry.stamp;
}

bool IsChanged(const std::optional<ResourceListTable>& local, const ResourceListEntry& entry) {
  return !local || IsChanged(*local, entry);
}

// With mobileNetworkCheck off there is no question at all, even if alwaysAsk is set.
bool AskBeforeDownload() {
  return RUM::mobileNetworkCheck &&
         (RUM::InternetReachability() == RUM::kReachableViaCarrier || RUM::alwaysAsk);
}

// Holds the run while `pending` is set, when the total is worth asking for.
engine::Routine ConfirmDownload(bool ask, bool* pending) {
  // The shift turns bytes into whole MiB, rounded down, and the total has to exceed the threshold:
  // with a threshold of 10, a total of 10.9 MiB goes on without asking and 11 MiB waits. The wait
  // has no time limit; it ends when other code clears the flag.
  if (!ask || RUM::bytesToDownload <= 0 || RUM::confirmationThreshold >= (RUM::bytesToDownload >> 20)) co_return;
  *pending = true;
  while (*pending) co_yield engine::WaitForFixedUpdate();
}

// Frames until the job queue has ended; a failure shows as state 8.
engine::Routine DrainQueue() {
  while (!DownloadJobQueue::Process()) co_yield nullptr;
}

engine::Routine UnloadUnused() {
  co_yield engine::Resources::UnloadUnusedAssets();
}

// One background job for a list entry: the body goes to a temporary file
// and replaces the entry's local file once checked; the finished entry goes
// into the local list. A name that would leave the data folder is refused.
void StartEntryDownload(const ResourceListEntry& entry, const std::string& url, std::string listFile) {
  const std::string localName = entry.name + RUM::kLocalSuffix;
  std::string temporary;
  try {
    // The result is dropped; the call is there for its ArgumentError. With the download folder put
    // in front, a name starting with "../" could still resolve inside the data folder, so checking
    // the temporary path does not cover the final one.
    RUM::LocalPath(localName);
    temporary = RUM::LocalPath(RUM::kDownloadFolder + localName + RUM::kPartSuffix).string();
  } catch (const core::ArgumentError& error) {
    Debug::LogError("List entry refused: " + entry.name + " | " + error.what());
    return;
  }
  const ResourceFileEntry file{localName, entry.size, {}};
  DownloadJobQueue::AddDownload(file, url, temporary, false,
                                [entry, listFile = std::move(listFile)](const ResourceFileEntry&) {
                                  auto manager = RUM::Instance();
                                  // Only a finished download updates the list. An entry that
                                  // failed keeps its old stamp or stays absent, so the next sync
                                  // sees it as changed and fetches it again.
                                  manager->localList.entries.insert_or_assign(entry.name, entry);
                                  if (RUM::saveListAfterEachDownload) WriteList(manager->localList, listFile);
                                });
}

// The script list's server name and URL for this local list.
std::string ScriptListUrl(const std::optional<ResourceListTable>& local) {
  // An absent list and one without version text take the same route. FirstRunCopy clears the text
  // in the list it stores, so the sync after it asks for the first-install list.
  if (!local || local->versionText.empty()) {
    Debug::LogWarning("Script list: first install");
    return RUM::BuildUrlC(RUM::kScriptListFirstInstall);
  }
  Debug::LogWarning("Script list: update");
  return RUM::BuildUrlB(RUM::kScriptListUpdate);
}

// The list in a request that ended; none (logged) for a failure or a list
// without entries.
std::optional<ResourceListTable> ServerList(const std::shared_ptr<engine::WWW>& request, const std::string& url) {
  std::optional<ResourceListTable> list;
  if (!request) {
    Debug::LogError("List not fetched: " + url + " | no answer");
  } else if (auto error = request->error()) {
    Debug::LogError("List not fetched: " + url + " | " + *error);
  } else {
    list = ParseList(request->text(), url);
  }
  if (request) request->Dispose();
  // An empty list counts as a failure, so an answer such as {} is not taken for a server with
  // nothing to update.
  if (list && list->entries.empty()) list.reset();
  return list;
}

// kListFetchFailed is not among the stopping states: after a failed script list the asset list
// sync still runs, and PrepareResources reports the failure at its end unless a later state has
// replaced it.
bool Stopped() {
  const std::uint8_t state = RUM::GetUpdateState();
  return state == RUM::kDownloadsFailed || state == RUM::kStoppedByScript;
}

std::optional<ResourceListTable> FetchedList(const std::shared_ptr<FetchHolder>& holder, const std::string& name,
                                             const std::string& prefix) {
  const std::string what = prefix.empty() ? name : prefix + RUM::kPrefixSeparator + name;
  std::optional<ResourceListTable> list = ServerList(holder->request, what);
  holder->request.reset();
  return list;
}

}  // namespace

int ResourceUpdateManager::InternetReachability() {
  return S().reachability ? S().reachability() : kReachableViaLocalArea;
}
void ResourceUpdateManager::SetReachabilityProvider(std::function<int()> provider) {
  S().reachability = std::move(provider);
}

std::optional<ResourceListTable> ResourceUpdateManager::ReadLocalList(std::string_view fileName) {
  return ParseList(ReadLocalText(fileName), fileName);
}

// Gives the file name without its folder and last extension: "ui/main.prefab" becomes "main" and
// "a.b.txt" becomes "a.b". A name without a dot, or with its only dot in front, gives an empty
// string. A slash at position 0 is not cut, so "/x.png" gives "/x".
std::string ResourceUpdateManager::ShortAssetName(std::string_view assetPath) {
  const size_t slash = assetPath.rfind('/');
  std::string_view file = (slash == std::string_view::npos || slash == 0) ? assetPath : assetPath.substr(slash + 1);
  const size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(file.substr(0, dot));
}

engine::Routine ResourceUpdateManager::FirstRunCopy() {
  if (Stopped()) co_return;
  // The stored script list is the mark that the copy has been done, which is why it is written
  // only after the queue has drained without failure. A list that does not parse makes the copy
  // run again.
  if (ReadLocalList(kScriptListFile)) co_return;
  Debug::LogWarning("First run: copying the packaged files");
  const std::string listName = std::string(kPackagedFolder) + kScriptListFile;
  Debug::LogWarning("Packaged list: " + listName);
  std::optional<ResourceListTable> packaged = ParseList(ReadTextFile(listName), listName);
  if (!packaged) {
    Debug::LogError("No packaged list; nothing copied");
    co_return;
  }
  Instance();  // the queue's failures reach the update state through it
  for (const auto& [name, entry] : packaged->entries) {
    DownloadJobQueue::EnqueueArchiveUrl(StreamingUrl(std::string(kPackagedFolder) + name + kLocalSuffix));
    co_yield nullptr;
  }
  engine::Routine drain = DrainQueue();
  co_yield std::move(drain);
  if (GetUpdateState() == kDownloadsFailed) {
    // Written now, the list would mark the copy done with files missing.
    Debug::LogError("First run copy failed; the packaged list is not kept");
    co_return;
  }
  packaged->versionText.clear();
  WriteList(*packaged, kScriptListFile);
  engine::Routine unload = UnloadUnused();
  co_yield std::move(unload);
}

engine::Routine ResourceUpdateManager::SyncScriptList() {
  Debug::LogWarning("Script list sync");
  if (Stopped()) co_return;
  auto manager = Instance();
  std::optional<ResourceListTable> local = ReadLocalList(kScriptListFile);
  // This member is shared with SyncAssetList and with the callback of finished downloads, so the
  // two syncs must not overlap. Starting from an empty table makes all server entries count as
  // changed.
  manager->localList = local.value_or(ResourceListTable{});
  std::function<std::string()> makeUrl = [local] { return ScriptListUrl(local); };
  auto holder = std::make_shared<FetchHolder>();
  engine::Routine attempts = RequestWithRetries(makeUrl, holder);
  co_yield std::move(attempts);
  const std::string url = holder->request ? holder->request->url() : ScriptListUrl(local);
  Debug::Log("Script list: " + url);
  std::optional<ResourceListTable> server = ServerList(holder->request, url);
  holder->request.reset();
  if (!server) {
    Debug::LogError("No script list from the server");
    SetUpdateState(kListFetchFailed);
    co_return;
  }
  const bool ask = AskBeforeDownload();
  bytesToDownload = 0;
  for (const auto& [name, entry] : server->entries)
    if (IsChanged(manager->localList, entry)) bytesToDownload += entry.size;
  engine::Routine confirm = ConfirmDownload(ask, &scriptConfirmationPending);
  co_yield std::move(confirm);
  for (const auto& [name, entry] : server->entries) {
    if (!IsChanged(manager->localList, entry)) continue;
    StartEntryDownload(entry, BuildFileUrl(entry.name + kLocalSuffix, false), kScriptListFile);
    co_yield nullptr;
  }
  engine::Routine drain = DrainQueue();
  co_yield std::move(drain);
  // Written even after failed downloads: the list holds finished entries and the old ones, so what
  // failed still differs from the server next time.
  WriteList(manager->localList, kScriptListFile);
  engine::Routine unload = UnloadUnused();
  co_yield std::move(unload);
}

engine::Routine ResourceUpdateManager::SyncAssetList() {
  Debug::LogWarning("Asset list sync");
  if (Stopped()) co_return;
  auto manager = Instance();
  manager->localList = ReadLocalList(kAssetListFile).value_or(ResourceListTable{});
  auto holder = std::make_shared<FetchHolder>();
  const std::string listName = kAssetListName;
  engine::Routine fetch = FetchList(holder, listName, "");
  co_yield std::move(fetch);
  std::optional<ResourceListTable> server = FetchedList(holder, kAssetListName, "");
  if (!server) {
    Debug::LogError("No asset list from the server");
    SetUpdateState(kListFetchFailed);
    co_return;
  }
  ResourceListTable second;
  const std::string prefix = AssetUrlPrefix();
  if (!prefix.empty()) {
    engine::Routine fetchPrefixed = FetchList(holder, listName, prefix);
    co_yield std::move(fetchPrefixed);
    if (auto list = FetchedList(holder, kAssetListName, prefix)) second = std::move(*list);
  }
  const bool ask = AskBeforeDownload();
  bytesToDownload = 0;
  ResourceListTable mainChanges, secondChanges;
  for (const auto& [name, entry] : server->entries) {
    if (!IsChanged(manager->localList, entry)) continue;
    mainChanges.entries.insert_or_assign(name, entry);
    bytesToDownload += entry.size;
  }
  // The prefixed list overrides the main one name by name.
  for (const auto& [name, entry] : second.entries) {
    // Say the main list has changed A of 100 bytes and B of 50, a total of 150. If the prefixed
    // list has A with 80 bytes and a new stamp, the total becomes 150 - 100 + 80 = 130 and A is
    // fetched with the prefix. If its stamp equals the local one, A is fetched from neither and
    // the total is 50.
    if (auto found = mainChanges.entries.find(name); found != mainChanges.entries.end()) {
      bytesToDownload -= found->second.size;
      mainChanges.entries.erase(found);
    }
    if (!IsChanged(manager->localList, entry)) continue;
    secondChanges.entries.insert_or_assign(name, entry);
    bytesToDownload += entry.size;
  }
  engine::Routine confirm = ConfirmDownload(ask, &assetConfirmationPending);
  co_yield std::move(confirm);
  Debug::Log("Asset downloads");
  // Both change tables were filled before the first job started, so callbacks that alter localList
  // during the yields do not affect which files are fetched.
  for (const auto& [name, entry] : mainChanges.entries) {
    Debug::Log("Asset: " + name);
    StartEntryDownload(entry, BuildAssetUrl(name + kRemoteSuffix), kAssetListFile);
    co_yield nullptr;
  }
  for (const auto& [name, entry] : secondChanges.entries) {
    Debug::Log("Asset: " + name);
    StartEntryDownload(entry, BuildAssetUrl(name + kRemoteSuffix, prefix), kAssetListFile);
    co_yield nullptr;
  }
  engine::Routine drain = DrainQueue();
  co_yield std::move(drain);
  manager->localList.versionText = server->versionText;
  WriteList(manager->localList, kAssetListFile);
  engine::Routine unload = UnloadUnused();
  co_yield std::move(unload);
}

// Compares stamps and downloads nothing. The answer is true only when both lists were fetched and
// no entry differs; the first difference ends the check. A list that cannot be fetched answers
// false and also sets the update state, which the next preparation run resets.
engine::Routine ResourceUpdateManager::CheckListsUpToDate(ListCheckCallback callback) {
  Debug::LogWarning("List check");
  auto answer = [&callback](bool upToDate) {
    if (callback) callback(upToDate);
  };
  if (Stopped()) co_return answer(false);
  const std::optional<ResourceListTable> localScripts = ReadLocalList(kScriptListFile);
  auto request = std::make_shared<engine::WWW>(ScriptListUrl(localScripts));
  Debug::Log("Script list: " + request->url());
  co_yield Await(request);
  std::optional<ResourceListTable> scripts = ServerList(request, request->url());
  if (!scripts) {
    SetUpdateState(kListFetchFailed);
    co_return answer(false);
  }
  for (const auto& [name, entry] : scripts->entries)
    if (IsChanged(localScripts, entry)) co_return answer(false);
  const std::optional<ResourceListTable> localAssets = ReadLocalList(kAssetListFile);
  request = std::make_shared<engine::WWW>(BuildAssetUrl(kAssetListName));
  co_yield Await(request);
  std::optional<ResourceListTable> assets = ServerList(request, request->url());
  if (!assets) {
    SetUpdateState(kListFetchFailed);
    co_return answer(false);
  }
  for (const auto& [name, entry] : assets->entries)
    if (IsChanged(localAssets, entry)) co_return answer(false);
  answer(true);
}

void ResourceUpdateManager::StartListCheck(ListCheckCallback callback) {
  StartCoroutine(CheckListsUpToDate(std::move(callback)));
}

void ResourceUpdateManager::StartPreparation() {
  Instance();
  app::CoroutineRunner::Start(PrepareResources().ToEnumerator());
}

engine::Routine ResourceUpdateManager::PrepareResources() {
  if (preparationRunning) {
    // Another run owns the work; a failure of it lets the next request start afresh.
    for (;;) {
      // A run that succeeded leaves preparationRunning set, so a later call ends here at once.
      if (resourcesReady) co_return;
      if (GetUpdateState() != 0) {
        // The failed run does not clear this itself. The call that notices the failure does so and
        // ends without work, so the steps run with the call after it.
        preparationRunning = false;
        resourcesReady = false;
        co_return;
      }
      co_yield nullptr;
    }
  }
  Debug::LogWarning("Preparing resources");
  preparationRunning = true;
  auto manager = Instance();
  manager->localList.Clear();
  // An earlier run's failure is not this run's; a script's stop request is.
  if (GetUpdateState() == kListFetchFailed || GetUpdateState() == kDownloadsFailed) SetUpdateState(0);
  DownloadJobQueue::Reset();
  // The order matters: FirstRunCopy writes the script list that SyncScriptList reads, and
  // SyncAssetList leaves localList holding the assets indexed below. The loop does not break on
  // failure; each step checks Stopped() and returns at once after a failed download or a stop
  // request.
  for (engine::Routine (*step)() : {&FirstRunCopy, &SyncScriptList, &SyncAssetList}) {
    std::shared_ptr<app::DelayedCall> record = app::CoroutineRunner::Start(step().ToEnumerator());
    if (std::shared_ptr<engine::Coroutine> waited = record->engineCoroutine()) co_yield waited;
    while (!record->finished()) co_yield nullptr;
    if (record->errorMessage()) {
      // A step that threw has not done its work; the run must not end as ready.
      Debug::LogError("Preparation step failed: " + *record->errorMessage());
      SetUpdateState(kDownloadsFailed);
    }
  }
  manager->shortNameIndex.clear();
  for (const auto& [name, entry] : manager->localList.entries) {
    for (const std::string& path : entry.assetPaths) {
      // Folder and extension are gone here, so "ui/ok.png" and "icons/ok.prefab" both become "ok".
      // The first one indexed keeps the name, and as entries are walked in name order, that is the
      // same one on each run with the same list.
      const std::string shortName = ShortAssetName(path);
      if (shortName.ends_with(kExcludedShortNameSuffix)) continue;
      if (!manager->shortNameIndex.try_emplace(shortName, entry).second)
        Debug::LogError("Asset short name taken: " + path + " | " + shortName);
    }
  }
  const std::uint8_t state = GetUpdateState();
  // A pointer tells a state without a failure callback apart from a known failure whose callback
  // is empty: the first counts as ready, the second does not, although nothing is called for it.
  const Callback* failure = state == kListFetchFailed  ? &listFetchFailedCallback
                            : state == kDownloadsFailed ? &downloadsFailedCallback
                            : state == kStoppedByScript ? &stoppedCallback
                                                        : nullptr;
  if (!failure) {
    resourcesReady = true;
    co_return;
  }
  resourcesReady = false;
  if (*failure) (*failure)();
}

}  // namespace moon::res
