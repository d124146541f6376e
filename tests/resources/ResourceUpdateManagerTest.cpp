// The update check against a loopback server: what is fetched, what is kept
// when a download goes wrong, names that would leave the data folder; and the
// version check with its store redirect.
#include "resources/ResourceUpdateManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "LoopbackHttpServer.h"
#include "app/LoaderTextsProvider.h"
#include "app/StringConstants.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/LogCapture.h"
#include "support/FileText.h"

namespace moon::res {
namespace {

namespace fs = std::filesystem;
using moon::test::HttpRequest;
using moon::test::HttpResponse;
using RUM = ResourceUpdateManager;
using moon::test::LogCapture;

std::string Md5Of(const std::string& text) {
  return RUM::Md5Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}


enum class Fault { None, WrongBytes, DropMidBody, ServerError };

class ResourceUpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string persistent = "--persistent-data-path=" + folder_.Path("data");
    const char* argv[] = {"moonport", persistent.c_str()};
    engine::Application::Configure(2, argv);
    player_ = std::make_unique<engine::Player>(clock_);
    RUM::SetServerBase(server_.Url("/"));
    RUM::SetVersionPath("v1");
    server_.Handle("/v1/files/files.txt", [this](const HttpRequest&) {
      std::lock_guard lock(mutex_);
      std::string list = extraLines_;
      for (const auto& [name, content] : listed_) list += name + "|" + Md5Of(content) + "\r\n";
      return HttpResponse{200, "OK", {}, list};
    });
  }
  void TearDown() override { player_.reset(); }

  // Lists the file with `content`'s checksum; the server answers as `fault` says.
  void Publish(const std::string& name, const std::string& content, Fault fault = Fault::None) {
    std::lock_guard lock(mutex_);
    listed_[name] = content;
    faults_[name] = fault;
    server_.Handle("/v1/files/" + name, [this, name](const HttpRequest&) {
      std::lock_guard lock(mutex_);
      ++hits_[name];
      const std::string& body = listed_[name];
      switch (faults_[name]) {
        case Fault::WrongBytes: return HttpResponse{200, "OK", {}, "not the listed bytes"};
        case Fault::DropMidBody: return HttpResponse{200, "OK", {}, body, body.size() / 2};
        case Fault::ServerError: return HttpResponse{500, "Internal Server Error", {}, "oops"};
        case Fault::None: break;
      }
      return HttpResponse{200, "OK", {}, body};
    });
  }
  int Hits(const std::string& name) {
    std::lock_guard lock(mutex_);
    return hits_[name];
  }
  int TotalFileHits() {
    std::lock_guard lock(mutex_);
    int total = 0;
    for (const auto& [name, count] : hits_) total += count;
    return total;
  }

  // Steps frames until `done` or a generous real-time bound.
  bool StepUntil(const std::function<bool()>& done) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < bound) {
      clock_.Advance(0.025);
      player_->Step();
    }
    return done();
  }
  // Runs one update check to its end; false when the callback never ran.
  bool RunCheck() {
    bool called = false;
    RUM::Instance()->StartCoroutine(RUM::CheckAndDownload([&] { called = true; }));
    return StepUntil([&] { return called; });
  }
  fs::path Local(const std::string& name) const { return folder_.root() / "data" / name; }

  lua::test::TempFolder folder_;
  engine::ManualClock clock_;
  std::unique_ptr<engine::Player> player_;
  moon::test::LoopbackHttpServer server_;
  std::mutex mutex_;
  std::map<std::string, std::string> listed_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, int> hits_;
  std::string extraLines_;
};

TEST_F(ResourceUpdateManagerTest, Md5HexIsUpperCase) {
  EXPECT_EQ("D41D8CD98F00B204E9800998ECF8427E", Md5Of(""));
  EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", Md5Of("abc"));
}

TEST_F(ResourceUpdateManagerTest, FetchesMissingAndChangedFilesOnly) {
  Publish("main.lua", "print('main')");
  Publish("data/levels/one.txt", "level one");
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ("print('main')", moon::test::ReadFileText(Local("main.lua")));
  EXPECT_EQ("level one", moon::test::ReadFileText(Local("data/levels/one.txt")));
  EXPECT_EQ(1, Hits("main.lua"));
  EXPECT_EQ(1, Hits("data/levels/one.txt"));
  EXPECT_FLOAT_EQ(1.0f, RUM::GetProgress());

  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(2, TotalFileHits()) << "a second start downloads nothing";
  EXPECT_FLOAT_EQ(0.0f, RUM::GetProgress());

  Publish("main.lua", "print('main v2')");
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(2, Hits("main.lua"));
  EXPECT_EQ(1, Hits("data/levels/one.txt"));
  EXPECT_EQ("print('main v2')", moon::test::ReadFileText(Local("main.lua")));
  EXPECT_TRUE(RUM::FailedFiles().empty());
}

TEST_F(ResourceUpdateManagerTest, SameNameTwiceIsFetchedOnce) {
  Publish("a.lua", "a");
  extraLines_ = "a.lua|" + Md5Of("a") + "\n\n   \n";
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(1, Hits("a.lua"));
}

TEST_F(ResourceUpdateManagerTest, FailedDownloadKeepsTheOldFileOrNone) {
  for (Fault fault : {Fault::WrongBytes, Fault::DropMidBody, Fault::ServerError}) {
    SCOPED_TRACE(static_cast<int>(fault));
    fs::remove_all(Local(""));
    Publish("kept.lua", "old");
    ASSERT_TRUE(RunCheck());
    Publish("kept.lua", "the new version of the file", fault);
    Publish("fresh.lua", "never seen before", fault);
    Publish("fine.lua", "fine");
    LogCapture log;
    ASSERT_TRUE(RunCheck()) << "the run completes";
    EXPECT_EQ("old", moon::test::ReadFileText(Local("kept.lua")));
    EXPECT_FALSE(fs::exists(Local("fresh.lua")));
    EXPECT_EQ("fine", moon::test::ReadFileText(Local("fine.lua")));
    EXPECT_EQ((std::vector<std::string>{"fresh.lua", "kept.lua"}), RUM::FailedFiles());
    EXPECT_FLOAT_EQ(1.0f, RUM::GetProgress());
    bool named = false;
    for (const auto& m : log.messages) named |= m.text.find("kept.lua") != std::string::npos;
    EXPECT_TRUE(named);
    for (const auto& entry : fs::recursive_directory_iterator(Local("")))
      EXPECT_FALSE(entry.path().string().ends_with(RUM::kPartSuffix)) << entry.path();
    std::lock_guard lock(mutex_);
    listed_.clear();
  }
}

TEST_F(ResourceUpdateManagerTest, LeftoverPartialDownloadIsRemovedAtStart) {
  Publish("a.lua", "a");
  fs::create_directories(Local("sub"));
  std::ofstream(Local(std::string("sub/b.lua") + RUM::kPartSuffix)) << "half";
  ASSERT_TRUE(RunCheck());
  EXPECT_FALSE(fs::exists(Local(std::string("sub/b.lua") + RUM::kPartSuffix)));
}

TEST_F(ResourceUpdateManagerTest, NamesLeavingTheDataFolderAreRefused) {
  const fs::path outside = folder_.root() / "outside.txt";
  std::ofstream(outside) << "mine";
  fs::create_directories(Local(""));
  fs::create_symlink(folder_.root(), Local("link"));
  Publish("ok.lua", "ok");
  Publish("../outside.txt", "overwritten");
  extraLines_ = outside.string() + "|" + Md5Of("overwritten") + "\nlink/outside.txt|" + Md5Of("overwritten") + "\n";
  LogCapture log;
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ("mine", moon::test::ReadFileText(outside));
  EXPECT_EQ("ok", moon::test::ReadFileText(Local("ok.lua")));
  EXPECT_EQ(1, TotalFileHits()) << "nothing is requested for a refused name";
  EXPECT_EQ(3u, RUM::FailedFiles().size());
}

TEST_F(ResourceUpdateManagerTest, UnreachableListShowsThePanelAndQuitsOnConfirm) {
  RUM::SetVersionPath("missing");
  bool called = false;
  LogCapture log;
  auto routine = RUM::Instance()->StartCoroutine(RUM::CheckAndDownload([&] { called = true; }));
  ASSERT_TRUE(StepUntil([&] { return routine->isDone(); }));
  EXPECT_FALSE(called);
  auto texts = app::LoaderTextsProvider::Create();
  UpdatePanel& panel = RUM::Instance()->panel;
  EXPECT_TRUE(panel.active);
  EXPECT_EQ((std::vector<std::string>{texts->text1, texts->text4, texts->text5}),
            (std::vector<std::string>{panel.labelA, panel.labelB, panel.labelC}));
  EXPECT_FALSE(engine::Application::IsQuitRequested());
  panel.Raise(UpdatePanel::kConfirm);
  EXPECT_FALSE(panel.active);
  EXPECT_TRUE(engine::Application::IsQuitRequested());
}

class VersionCheckTest : public ResourceUpdateManagerTest {
 protected:
  // Runs the check inside a routine of its own, as a script would.
  static engine::Routine AwaitCheck(RUM::ResultCallback callback, bool* ended) {
    co_yield RUM::VersionCheck(std::move(callback));
    *ended = true;
  }
  void Serve(const std::string& path, std::string json) {
    server_.Handle(path, [json](const HttpRequest&) { return HttpResponse{200, "OK", {}, json}; });
  }
  std::optional<bool> Check() {
    std::optional<bool> result;
    bool ended = false;
    RUM::Instance()->StartCoroutine(AwaitCheck([&](bool accepted) { result = accepted; }, &ended));
    EXPECT_TRUE(StepUntil([&] { return ended; }));
    return result;
  }
  const std::string key_ = app::StringConstants::GetA();
};

TEST_F(VersionCheckTest, AcceptedBuildRecordsItsPathAndPrefix) {
  RUM::SetVersionPath("");
  Serve("/versions.json", R"([{"key":")" + key_ + R"(","value":"v1"},{"key":"other","value":"x"},{"key":")" + key_ +
                              R"(","value":"v2"}])");
  Serve("/assetprefix.json", R"([{"key":"Android","value":"first"},{"key":"Android","value":"second"}])");
  EXPECT_EQ(std::optional<bool>(true), Check());
  EXPECT_EQ("v2", RUM::GetVersionPath());
  EXPECT_EQ("first", RUM::AssetUrlPrefix());
  EXPECT_TRUE(RUM::IsUpdateFinished());

  EXPECT_EQ(std::optional<bool>(true), Check()) << "the same path again";
  bool changed = false;
  RUM::SetVersionChangedCallback([&] { changed = true; });
  Serve("/versions.json", R"([{"key":")" + key_ + R"(","value":"v3"}])");
  EXPECT_EQ(std::optional<bool>(false), Check());
  EXPECT_TRUE(changed);
  EXPECT_EQ("v2", RUM::GetVersionPath());
  RUM::SetVersionChangedCallback(nullptr);
}

TEST_F(VersionCheckTest, RefusedBuildRedirectsToAWebStoreOnly) {
  struct Case {
    std::optional<std::string> storeMap;  // none: the map is not served
    std::string opened;
  };
  const Case cases[] = {
      {R"([{"key":"Android","value":"https://a.example/"},{"key":"Android","value":"https://b.example/"}])",
       "https://b.example/"},
      {R"([{"key":"Android","value":"http://a.example/"},{"key":"Android","value":"file:///etc/passwd"}])",
       "http://a.example/"},
      {R"([{"key":"iOS","value":"https://ios.example/"}])", RUM::kDefaultStoreUrl},
      {std::nullopt, RUM::kDefaultStoreUrl},
  };
  Serve("/versions.json", R"([{"key":"another-build","value":"v1"}])");
  std::string opened;
  RUM::SetUrlOpener([&](const std::string& url) { opened = url; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    if (c.storeMap)
      Serve("/stores.json", *c.storeMap);
    else
      server_.Handle("/stores.json", [](const HttpRequest&) { return HttpResponse{404, "Not Found", {}, ""}; });
    LogCapture log;
    EXPECT_EQ(std::nullopt, Check()) << "no callback for a refused build";
    EXPECT_FALSE(RUM::IsUpdateFinished());
    auto texts = app::LoaderTextsProvider::Create();
    UpdatePanel& panel = RUM::Instance()->panel;
    EXPECT_TRUE(panel.active);
    EXPECT_EQ(texts->text3, panel.labelB);
    opened.clear();
    panel.Raise(UpdatePanel::kConfirm);
    EXPECT_EQ(c.opened, opened);
  }
  RUM::SetUrlOpener(nullptr);
}

TEST_F(VersionCheckTest, UnreachableVersionMapShowsTheQuitPanel) {
  LogCapture log;
  EXPECT_EQ(std::optional<bool>(false), Check());
  auto texts = app::LoaderTextsProvider::Create();
  EXPECT_EQ(texts->text2, RUM::Instance()->panel.labelB);
  EXPECT_FALSE(RUM::IsUpdateFinished());
}

}  // namespace
}  // namespace moon::res
