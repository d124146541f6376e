// A player, the application's folders in a scratch folder and a loopback
// server the update manager's runs fetch from, with request counts: the
// fixture of the preparation and asset load tests.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "app/CoroutineRunner.h"
#include "app/MainThreadDispatcher.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/DownloadJobQueue.h"
#include "resources/FileCache.h"
#include "resources/ResourceUpdateManager.h"
#include "support/AppFolders.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/PackedBodies.h"

namespace moon::res::fixture {

namespace fs = std::filesystem;
using moon::test::HttpRequest;
using moon::test::HttpResponse;
using moon::test::ArchiveOf;
using moon::test::Compressed;

// Makes the parent folders first, since an ofstream does not create them. Binary mode keeps
// archive bytes as they are, and an existing file is replaced.
inline void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The size is what the list will announce: the served entries pass the compressed length, the
// packaged ones the unpacked length.
inline ResourceListEntry Entry(const std::string& name, std::int64_t stamp, std::int64_t size,
                        std::vector<std::string> assets = {}) {
  return ResourceListEntry(name, "", stamp, size, 0, std::move(assets), {});
}

class ResourceServerFixture : public ::testing::Test {
 protected:
  using RUM = ResourceUpdateManager;

  // The manager's settings are static and outlive a test, so each one used here is put back to a
  // known value before Instance() is called.
  void SetUp() override {
    moon::test::UseAppFolders(folder_.Path("data"), folder_.Path("streaming"));
    player_ = std::make_unique<engine::Player>(clock_);
    RUM::SetServerBase(server_.Url("/"));
    RUM::SetVersionPath("v1");
    RUM::SetUpdateState(0);
    RUM::preparationRunning = RUM::resourcesReady = false;
    RUM::mobileNetworkCheck = RUM::alwaysAsk = false;
    RUM::confirmationThreshold = 0;
    RUM::scriptConfirmationPending = RUM::assetConfirmationPending = false;
    // The codes tell a test which callback ran. The lambdas hold `this`, so TearDown has to clear
    // them before the fixture goes.
    RUM::listFetchFailedCallback = [this] { failures_.push_back(7); };
    RUM::downloadsFailedCallback = [this] { failures_.push_back(8); };
    RUM::stoppedCallback = [this] { failures_.push_back(9); };
    RUM::SetReachabilityProvider(nullptr);
    DownloadJobQueue::Reset();
    DownloadJobQueue::SetStallTimeout(std::chrono::seconds(30));
    RUM::Instance();
  }
  void TearDown() override {
    DownloadJobQueue::Reset();
    server_.Release();
    RUM::listFetchFailedCallback = RUM::downloadsFailedCallback = RUM::stoppedCallback = nullptr;
    RUM::SetReachabilityProvider(nullptr);
    FileCache::ReleaseInstance();
    player_.reset();
    app::MainThreadDispatcher::ResetForTests();
  }

  // Serves `body` at `path`, counting requests; 404 while `missing` holds the path.
  void Serve(const std::string& path, const std::string& body) {
    // The handler keeps its own copies of the path and body, because callers pass temporaries such
    // as "/v1/" + name.
    server_.Handle(path, [this, path, body](const HttpRequest&) {
      std::lock_guard lock(mutex_);
      // Counted before the look at missing_, so a request answered with 404 is a hit too.
      ++hits_[path];
      if (missing_.count(path)) return HttpResponse{404, "Not Found", {}, "missing", std::nullopt};
      return HttpResponse{200, "OK", {}, body, std::nullopt};
    });
  }
  // The handler reads the set on each request, so a path can go missing and come back between two
  // runs without being served anew.
  void SetMissing(const std::string& path, bool missing) {
    std::lock_guard lock(mutex_);
    if (missing)
      missing_.insert(path);
    else
      missing_.erase(path);
  }
  // A path nobody asked for gives 0. Prepare does not reset the counts, so after a second run
  // compare with the earlier value.
  int Hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // A script file served compressed, listed with the stamp.
  ResourceListEntry ServeScript(const std::string& name, std::int64_t stamp, const std::string& content) {
    // The entry carries the length of the compressed body, the bytes that travel, not that of the
    // content.
    const std::string body = Compressed(content);
    Serve("/v1/" + name, body);
    return Entry(name, stamp, static_cast<std::int64_t>(body.size()));
  }
  // Only the served path gets the remote suffix; the list entry keeps the bare name.
  ResourceListEntry ServeAsset(const std::string& name, std::int64_t stamp, const std::string& content,
                               std::vector<std::string> assets = {}) {
    const std::string body = Compressed(content);
    Serve("/v1/assets/" + name + RUM::kRemoteSuffix, body);
    return Entry(name, stamp, static_cast<std::int64_t>(body.size()), std::move(assets));
  }
  static std::string ListText(const std::string& version, const std::vector<ResourceListEntry>& entries) {
    ResourceListTable table;
    table.versionText = version;
    for (const auto& e : entries) table.Add(e.name, e);
    return table.ToJson();
  }
  void ServeScriptList(const std::vector<ResourceListEntry>& entries) {
    Serve("/v1/scripts/" + std::string(RUM::kScriptListFirstInstall), ListText("s1", entries));
  }
  void ServeAssetList(const std::vector<ResourceListEntry>& entries) {
    Serve("/v1/assets/" + std::string(RUM::kAssetListName), ListText("a1", entries));
  }
  // The packaged files: one archive per list entry, and their list.
  void Package(const std::map<std::string, std::string>& files) {
    std::vector<ResourceListEntry> entries;
    for (const auto& [name, content] : files) {
      // Each archive holds one file, under the same name as the archive itself.
      WriteFile(Streaming(std::string(RUM::kPackagedFolder) + name), ArchiveOf({{name, content}}));
      entries.push_back(Entry(name, 1, static_cast<std::int64_t>(content.size())));
    }
    WriteFile(Streaming(std::string(RUM::kPackagedFolder) + RUM::kScriptListFile), ListText("packaged", entries));
  }

  // Moves the manual clock by the real time since the last frame, then steps the player: a frame 5
  // ms after the previous one advances it by 0.005. The first frame counts from the fixture's
  // construction.
  void Frame() {
    const auto now = std::chrono::steady_clock::now();
    clock_.Advance(std::chrono::duration<double>(now - last_).count());
    last_ = now;
    player_->Step();
  }
  // Asks `done` before each frame, so a condition that already holds runs none. It gives up after
  // 30 real seconds, and the last call to `done` still counts a success reached in the final
  // frame.
  bool StepUntil(const std::function<bool()>& done) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < bound) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  // One preparation run to its end: ready, or a failure callback.
  bool Prepare() {
    // Results left from an earlier run would end StepUntil before its first frame.
    failures_.clear();
    RUM::preparationRunning = RUM::resourcesReady = false;
    RUM::StartPreparation();
    // True means the run ended, not that it succeeded: a failure callback ends it as well, so
    // tests still have to look at resourcesReady or failures_.
    return StepUntil([&] { return RUM::resourcesReady || !failures_.empty(); });
  }
  std::optional<ResourceListTable> LocalList(const char* file) { return RUM::ReadLocalList(file); }
  // Data and Streaming point into the two folders that SetUp hands to the application.
  fs::path Data(const std::string& name) const { return folder_.root() / "data" / name; }
  fs::path Streaming(const std::string& name) const { return folder_.root() / "streaming" / name; }

  test::LogCapture log_;
  lua::test::TempFolder folder_;
  // Declared before player_, which is built on it, so that it is destroyed later.
  engine::ManualClock clock_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
  std::unique_ptr<engine::Player> player_;
  moon::test::LoopbackHttpServer server_;
  // Guards hits_ and missing_, which the request handlers share with the test.
  std::mutex mutex_;
  std::map<std::string, int> hits_;
  std::set<std::string> missing_;
  // Codes in the order the callbacks ran; empty when none has run since Prepare last cleared it.
  std::vector<int> failures_;
};

}  // namespace moon::res::fixture
