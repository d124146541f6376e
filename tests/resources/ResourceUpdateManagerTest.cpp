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
#include <thread>

#include "LoopbackHttpServer.h"
#include "app/LoaderTextsProvider.h"
#include "app/StringConstants.h"
#include "core/Exception.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/AppFolders.h"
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


HttpResponse Ok(std::string body) {
  HttpResponse response;
  response.body = std::move(body);
  return response;
}

// How a published file goes wrong: a complete answer whose bytes do not match the listed checksum,
// a body cut off halfway, or a status 500. None serves the listed content.
enum class Fault { None, WrongBytes, DropMidBody, ServerError };

// Serves files.txt and the published files from one set of maps. Publish fills them on the test's
// thread, the server's handlers read them and count hits on another, and StepUntil drives the
// player so that the coroutines under test advance.
class ResourceUpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    moon::test::UseAppFolders(folder_.Path("data"));
    player_ = std::make_unique<engine::Player>(clock_);
    RUM::SetServerBase(server_.Url("/"));
    RUM::SetVersionPath("v1");
    server_.Handle("/v1/files/files.txt", [this](const HttpRequest&) {
      std::lock_guard lock(mutex_);
      // Built anew on each request, so a file published after SetUp is in the next list. The raw
      // extra lines come first, then name|MD5 lines ended with CR LF.
      std::string list = extraLines_;
      for (const auto& [name, content] : listed_) list += name + "|" + Md5Of(content) + "\r\n";
      return Ok(list);
    });
  }
  void TearDown() override { player_.reset(); }

  // Lists the file with `content`'s checksum; the server answers as `fault` says.
  void Publish(const std::string& name, const std::string& content, Fault fault = Fault::None) {
    // Held for the writes to the maps, which a request may be reading at the same time. A name
    // published again takes over the new content and fault but keeps its hit count.
    std::lock_guard lock(mutex_);
    listed_[name] = content;
    faults_[name] = fault;
    server_.Handle("/v1/files/" + name, [this, name](const HttpRequest&) {
      std::lock_guard lock(mutex_);
      ++hits_[name];
      const std::string& body = listed_[name];
      switch (faults_[name]) {
        case Fault::WrongBytes: return Ok("not the listed bytes");
        // Hands over the full body with half its size as the cut: of the 27 bytes of a new
        // kept.lua, 13.
        case Fault::DropMidBody: return HttpResponse{200, "OK", {}, body, body.size() / 2};
        case Fault::ServerError: return HttpResponse{500, "Internal Server Error", {}, "oops"};
        case Fault::None: break;
      }
      return Ok(body);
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

  // Steps frames until `done` or a generous real-time bound. The clock
  // follows the wall clock, so a request's time limit holds as in the player
  // however fast the frames spin.
  bool StepUntil(const std::function<bool()>& done) {
    using Wall = std::chrono::steady_clock;
    const auto bound = Wall::now() + std::chrono::seconds(20);
    auto last = Wall::now();
    while (!done() && Wall::now() < bound) {
      const auto now = Wall::now();
      clock_.Advance(std::chrono::duration<double>(now - last).count());
      last = now;
      player_->Step();
    }
    // Asked once more, so that a condition met by the last frame before the bound still counts.
    // done may therefore run again after it gave true and must not consume anything.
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
  // Guards the four members below, shared between the test and the server's handlers.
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
  const UpdateFigures figures = RUM::GetUpdateFigures();
  EXPECT_EQ(2, figures.filesDone);
  EXPECT_EQ(2, figures.filesTotal);
  // 13 bytes of print('main') and 9 of level one make 22.
  EXPECT_EQ(std::string("print('main')level one").size(), figures.bytesReceived);

  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(2, TotalFileHits()) << "a second start downloads nothing";
  // With nothing to fetch the figures start over at 0, and progress stays 0 instead of jumping to
  // 1.
  EXPECT_EQ(0, RUM::GetUpdateFigures().filesTotal);
  EXPECT_FLOAT_EQ(0.0f, RUM::GetProgress());

  Publish("main.lua", "print('main v2')");
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(2, Hits("main.lua"));
  EXPECT_EQ(1, Hits("data/levels/one.txt"));
  EXPECT_EQ("print('main v2')", moon::test::ReadFileText(Local("main.lua")));
  EXPECT_TRUE(RUM::FailedFiles().empty());
}

TEST_F(ResourceUpdateManagerTest, FiguresShowTheRunWhileItGoes) {
  Publish("one.lua", std::string(3000, '1'));
  Publish("two.lua", std::string(5000, '2'));
  bool called = false;
  RUM::Instance()->StartCoroutine(RUM::CheckAndDownload([&] { called = true; }));
  ASSERT_TRUE(StepUntil([] { return RUM::GetUpdateFigures().filesDone == 1; }));
  UpdateFigures midway = RUM::GetUpdateFigures();
  EXPECT_EQ(2, midway.filesTotal);
  // At least, not exactly: the first file's 3000 bytes are in, and part of the second may have
  // arrived as well.
  EXPECT_GE(midway.bytesReceived, 3000u);
  ASSERT_TRUE(StepUntil([&] { return called; }));
  EXPECT_EQ(8000u, RUM::GetUpdateFigures().bytesReceived);
}

TEST_F(ResourceUpdateManagerTest, SameNameTwiceIsFetchedOnce) {
  Publish("a.lua", "a");
  // Written by hand with LF, while the generated line for the same name ends in CR LF, so the two
  // must be seen as one name whatever the line end. The empty line and the one of spaces are to be
  // passed over.
  extraLines_ = "a.lua|" + Md5Of("a") + "\n\n   \n";
  ASSERT_TRUE(RunCheck());
  EXPECT_EQ(1, Hits("a.lua"));
}

TEST_F(ResourceUpdateManagerTest, FailedDownloadKeepsTheOldFileOrNone) {
  // For each fault a first run installs kept.lua in its old form, then a second meets the fault on
  // an existing file, on a new one and next to a file that downloads well.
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
    // Progress measures files dealt with, not files gained: it reaches 1 although two of the three
    // fail.
    EXPECT_FLOAT_EQ(1.0f, RUM::GetProgress());
    bool named = false;
    for (const auto& m : log.messages) named |= m.text.find("kept.lua") != std::string::npos;
    EXPECT_TRUE(named);
    // The bytes are collected in a file with the part suffix, and a failed download has to take it
    // away again.
    for (const auto& entry : fs::recursive_directory_iterator(Local("")))
      EXPECT_FALSE(entry.path().string().ends_with(RUM::kPartSuffix)) << entry.path();
    std::lock_guard lock(mutex_);
    // Otherwise fresh.lua would still be listed, with its fault, in the first run of the next
    // pass.
    listed_.clear();
  }
}

TEST_F(ResourceUpdateManagerTest, LeftoverPartialDownloadIsRemovedAtStart) {
  Publish("a.lua", "a");
  fs::create_directories(Local("sub"));
  // Not in the served list, so it goes through the clean-up at the start of a run and not through
  // a new download of the same file.
  std::ofstream(Local(std::string("sub/b.lua") + RUM::kPartSuffix)) << "half";
  ASSERT_TRUE(RunCheck());
  EXPECT_FALSE(fs::exists(Local(std::string("sub/b.lua") + RUM::kPartSuffix)));
}

TEST_F(ResourceUpdateManagerTest, NamesLeavingTheDataFolderAreRefused) {
  const fs::path outside = folder_.root() / "outside.txt";
  std::ofstream(outside) << "mine";
  fs::create_directories(Local(""));
  // A name such as link/outside.txt has no .. in it and is not absolute, yet ends outside through
  // this link; checking the text of a name would not catch it.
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
  // Waits for the routine and not the callback, since the callback does not run after a failed
  // list.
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

TEST_F(ResourceUpdateManagerTest, InstanceIsRemadeAfterItsObjectIsDestroyed) {
  auto first = RUM::Instance();
  EXPECT_EQ(first, RUM::Instance());
  engine::World::DestroyImmediate(first->gameObject());
  auto second = RUM::Instance();
  EXPECT_NE(first, second);
  EXPECT_EQ("ResourceUpdateManager", second->gameObject()->name());

  auto placed = engine::GameObject::Create("scene manager")->AddComponent<RUM>();
  RUM::SetInstance(placed);
  EXPECT_EQ(placed, RUM::Instance());
}

TEST_F(ResourceUpdateManagerTest, UrlForms) {
  const std::string base = server_.Url("/");
  RUM::SetVersionPath("");
  // The base already ends in a slash and the empty version path adds its own, so two slashes in a
  // row are expected here.
  EXPECT_EQ(base + "/", RUM::BaseUrl()) << "an empty version path still ends in /";
  EXPECT_EQ("/", RUM::VersionFolder());
  RUM::SetVersionPath("v1");
  EXPECT_EQ("v1/", RUM::VersionFolder());
  const std::string root = base + "v1/";
  struct Case {
    std::string url;
    std::string expected;  // before "?" and the stamp
  };
  // An empty prefix is the same as none: the plain assets folder. With hd the folder is
  // prefixed/hd/.
  const Case cases[] = {
      {RUM::BuildUrl("a.lua"), root + "files/a.lua"},
      {RUM::BuildUrlB("a.json"), root + "lists/a.json"},
      {RUM::BuildUrlC("a.json"), root + "scripts/a.json"},
      {RUM::BuildAssetUrl("ui.bundle"), root + "assets/ui.bundle"},
      {RUM::BuildAssetUrl("ui.bundle", ""), root + "assets/ui.bundle"},
      {RUM::BuildAssetUrl("ui.bundle", "hd"), root + "prefixed/hd/ui.bundle"},
      {RUM::BuildFileUrl("a.txt", true), root + "prefixed/a.txt"},
      {RUM::BuildFileUrl("a.txt", false), root + "a.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ASSERT_EQ(c.expected + "?", c.url.substr(0, c.expected.size() + 1));
    // An OLE date counts days, with the time of day as the fraction.
    EXPECT_GT(std::stod(c.url.substr(c.expected.size() + 1)), 40000.0) << "an OLE date";
  }

  // A page address takes precedence over the server base, is cut after its last slash before the
  // query, and gets no version folder.
  engine::Application::SetAbsoluteURL("https://game.example/play/index.html?x=1");
  EXPECT_EQ("https://game.example/play/", RUM::BaseUrl()) << "the page's folder, without the version path";
  // Cleared again, because the address is held outside the fixture and would change the URLs of
  // later tests.
  engine::Application::SetAbsoluteURL("");
}

TEST_F(ResourceUpdateManagerTest, StampsOfCallsMomentsApartDiffer) {
  const std::string first = RUM::BuildUrlB("a");
  // 20 ms is about 0.00000023 of a day, so a stamp printed with too few decimals would repeat.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(first, RUM::BuildUrlB("a"));
}

TEST_F(ResourceUpdateManagerTest, BundleUrlIsTheLocalCopyWhenThereIsOne) {
  const std::string remote = RUM::BundleUrl("ui/main");
  EXPECT_EQ(server_.Url("/v1/assets/ui/main.bundle?"), remote.substr(0, remote.find('?') + 1));
  // The local copy is where the asset list sync installs it: name + local suffix.
  fs::create_directories(Local("ui/main.bundle"));
  EXPECT_EQ(remote.substr(0, remote.find('?')), RUM::BundleUrl("ui/main").substr(0, remote.find('?')))
      << "a folder is no local copy";
  std::ofstream(Local(std::string("ui/main") + RUM::kLocalSuffix)) << "bundle";
  EXPECT_EQ("file://" + RUM::LocalPath(std::string("ui/main") + RUM::kLocalSuffix).string(), RUM::BundleUrl("ui/main"));
  EXPECT_THROW(RUM::BundleUrl("../../elsewhere"), core::ArgumentError);
}

TEST_F(ResourceUpdateManagerTest, LocalTextFiles) {
  fs::create_directories(Local(""));
  EXPECT_EQ("", RUM::ReadLocalText("list.json")) << "no file";
  // The blanks around the path are trimmed, so the read below finds the file by its bare name. The
  // two escaped bytes are one UTF-8 character that must survive the round trip.
  RUM::WriteLocalText(" list.json ", "{\"a\": \"\xC3\xA9\"}");
  EXPECT_EQ("{\"a\": \"\xC3\xA9\"}", RUM::ReadLocalText("list.json")) << "the trimmed path";
  RUM::WriteLocalText("list.json", "");
  EXPECT_EQ("{\"a\": \"\xC3\xA9\"}", RUM::ReadLocalText("list.json")) << "an empty text leaves the file";
  RUM::WriteLocalText("list.json", "second");
  EXPECT_EQ("second", RUM::ReadLocalText("list.json"));
  // One entry in the folder: neither a temporary file nor a second name with the blanks is left
  // behind.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(Local("")), fs::directory_iterator()));
  RUM::DeleteLocal("list.json");
  EXPECT_FALSE(fs::exists(Local("list.json")));
  EXPECT_NO_THROW(RUM::DeleteLocal("list.json")) << "nothing to delete";

  const fs::path outside = folder_.root() / "outside.txt";
  std::ofstream(outside) << "mine";
  // Writing, deleting and reading refuse a path outside the folder in the same way, by throwing
  // before the file is touched.
  EXPECT_THROW(RUM::WriteLocalText("../outside.txt", "x"), core::ArgumentError);
  EXPECT_THROW(RUM::DeleteLocal(outside.string()), core::ArgumentError);
  EXPECT_THROW(RUM::ReadLocalText("../outside.txt"), core::ArgumentError);
  EXPECT_EQ("mine", moon::test::ReadFileText(outside));
}

TEST_F(ResourceUpdateManagerTest, UpdateStateIsLoggedAndResetByStartUpdate) {
  LogCapture log;
  RUM::SetUpdateState(RUM::kStoppedByScript);
  EXPECT_EQ(RUM::kStoppedByScript, RUM::GetUpdateState());
  ASSERT_FALSE(log.messages.empty());
  EXPECT_EQ(engine::LogType::Warning, log.messages.back().type);
  EXPECT_NE(std::string::npos, log.messages.back().text.find("9"));
  RUM::preparationRunning = RUM::resourcesReady = true;
  // Both flags are set beforehand so that clearing them shows. No frame is stepped afterwards: the
  // values checked are in place when StartUpdate returns.
  RUM::StartUpdate();
  EXPECT_EQ(0, RUM::GetUpdateState());
  EXPECT_FALSE(RUM::preparationRunning);
  EXPECT_FALSE(RUM::resourcesReady);
  EXPECT_EQ("", RUM::GetVersionPath());
}

class FetchListTest : public ResourceUpdateManagerTest {
 protected:
  // Runs FetchList to its end; the number of requests the list drew.
  int Fetch(const std::shared_ptr<FetchHolder>& holder, const std::string& prefix, int status) {
    int hits = 0;
    const std::string path = prefix.empty() ? "/v1/assets/list.json" : "/v1/prefixed/" + prefix + "/list.json";
    server_.Handle(path, [&, status](const HttpRequest&) {
      std::lock_guard lock(mutex_);
      ++hits;
      HttpResponse response = Ok("[the list]");
      if (status != 200) response.status = status, response.reason = "Not Found";
      return response;
    });
    auto routine = RUM::Instance()->StartCoroutine(RUM::FetchList(holder, "list.json", prefix));
    EXPECT_TRUE(StepUntil([&] { return routine->isDone(); }));
    std::lock_guard lock(mutex_);
    return hits;
  }
};

TEST_F(FetchListTest, AFinishedRequestIsKeptAndAnErrorIsOneAttempt) {
  auto holder = std::make_shared<FetchHolder>();
  EXPECT_EQ(1, Fetch(holder, "", 200));
  ASSERT_TRUE(holder->request);
  EXPECT_FALSE(holder->request->error());
  EXPECT_EQ("[the list]", holder->request->text());

  auto failed = std::make_shared<FetchHolder>();
  LogCapture log;
  // An answer with an error status is final: one request, not the repeated tries that a silent
  // server gets.
  EXPECT_EQ(1, Fetch(failed, "hd", 404));
  ASSERT_TRUE(failed->request) << "the holder keeps the failed request";
  EXPECT_EQ("404 Not Found", failed->request->error().value_or(""));
}

TEST_F(FetchListTest, AServerThatNeverAnswersIsAskedAHundredTimesThenTheHolderIsEmpty) {
  server_.Handle("/v1/assets/silent.json", [this](const HttpRequest&) {
    server_.WaitForRelease(std::chrono::seconds(20));
    return Ok("too late");
  });
  auto holder = std::make_shared<FetchHolder>();
  LogCapture log;
  auto routine = RUM::Instance()->StartCoroutine(RUM::FetchList(holder, "silent.json", ""));
  for (int frame = 0; frame < 1000 && !routine->isDone(); ++frame) {
    // Each frame moves the clock 31 seconds on, which is past a request's time limit, so a hundred
    // tries run out in moments of real time. 1000 frames leave ten for each try.
    clock_.Advance(31.0);
    player_->Step();
  }
  // Before the assertion, which would leave the test on failure with the handlers still held.
  server_.Release();
  ASSERT_TRUE(routine->isDone());
  // The holder ends empty here, whereas after an error status it keeps the request; a caller can
  // tell the two apart by that.
  EXPECT_EQ(nullptr, holder->request);
  int timedOut = 0;
  for (const auto& m : log.messages) timedOut += m.text.find("timed out") != std::string::npos;
  EXPECT_EQ(100, timedOut);
}

TEST_F(ResourceUpdateManagerTest, SynchronousReads) {
  server_.Handle("/v1/greeting.txt", [](const HttpRequest&) { return Ok("plain"); });
  server_.Handle("/v1/prefixed/hd/greeting.txt",
                 [](const HttpRequest&) { return Ok("prefixed"); });
  server_.Handle("/v1/echo", [](const HttpRequest& request) {
    return Ok(request.method + ":" + request.body);
  });
  // No player step is needed from here on: these calls block until the server's thread has
  // answered.
  EXPECT_EQ("plain", RUM::WebGetText(server_.Url("/v1/greeting.txt")));
  EXPECT_EQ("", RUM::WebGetText(server_.Url("/v1/missing.txt"))) << "an error gives the empty text";
  // The length is spelled out because the body has a zero byte in it: 5 characters of POST: and 3
  // of body make 8.
  EXPECT_EQ(std::string("POST:a\0b", 8), RUM::WebPostText(server_.Url("/v1/echo"), {'a', 0, 'b'}));
  EXPECT_THROW(RUM::WebGetText("greeting.txt"), core::ArgumentError) << "not a URL";

  // Without the asset URL prefix only the plain file is read; the prefix is
  // tried first, and the plain file stands in for a missing prefixed one.
  EXPECT_EQ(std::optional<std::string>("plain"), RUM::LoadTextSync("greeting.txt", false));
  EXPECT_EQ(std::nullopt, RUM::LoadTextSync("missing.txt", false));
  auto bytes = RUM::LoadBytesSync("greeting.txt", false);
  ASSERT_TRUE(bytes);
  EXPECT_EQ("plain", std::string(bytes->begin(), bytes->end()));
}

class VersionCheckTest : public ResourceUpdateManagerTest {
 protected:
  // Runs the check inside a routine of its own, as a script would.
  static engine::Routine AwaitCheck(RUM::ResultCallback callback, bool* ended) {
    // Hands the check to the player as a nested routine and resumes after it has ended, so ended
    // becomes true whether or not the callback was called.
    co_yield RUM::VersionCheck(std::move(callback));
    *ended = true;
  }
  void Serve(const std::string& path, std::string json) {
    server_.Handle(path, [json](const HttpRequest&) { return Ok(json); });
  }
  // Three outcomes: true for an accepted build, false for a failed check or a changed version, and
  // no value when the check ended without calling back.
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
  // SetUp left v1 here, and against a recorded path the v2 of this map would count as a change.
  RUM::SetVersionPath("");
  // The build's key is in the map twice, and the last value, v2, wins. In the prefix map below it
  // is the first one that wins.
  Serve("/versions.json", R"([{"key":")" + key_ + R"(","value":"v1"},{"key":"other","value":"x"},{"key":")" + key_ +
                              R"(","value":"v2"}])");
  Serve("/assetprefix.json", R"([{"key":"Android","value":"first"},{"key":"Android","value":"second"}])");
  EXPECT_EQ(std::optional<bool>(true), Check());
  EXPECT_EQ("v2", RUM::GetVersionPath());
  EXPECT_EQ("first", RUM::AssetUrlPrefix());
  server_.Handle("/v2/prefixed/first/a.txt", [](const HttpRequest&) { return Ok("first's"); });
  server_.Handle("/v2/b.txt", [](const HttpRequest&) { return Ok("plain b"); });
  EXPECT_EQ(std::optional<std::string>("first's"), RUM::LoadTextSync("a.txt", true)) << "the prefix first";
  EXPECT_EQ(std::optional<std::string>("plain b"), RUM::LoadTextSync("b.txt", false)) << "then the plain name";
  server_.Handle("/v2/prefixed/first/c.txt", [](const HttpRequest&) { return Ok(""); });
  server_.Handle("/v2/prefixed/c.txt", [](const HttpRequest&) { return Ok("plain c"); });
  EXPECT_EQ(std::optional<std::string>("plain c"), RUM::LoadTextSync("c.txt", true)) << "an empty text is no result";
  EXPECT_TRUE(RUM::IsUpdateFinished());

  EXPECT_EQ(std::optional<bool>(true), Check()) << "the same path again";
  bool changed = false;
  RUM::SetVersionChangedCallback([&] { changed = true; });
  // v3 against the recorded v2: the callback for a changed version runs, the check answers false,
  // and the old path stays.
  Serve("/versions.json", R"([{"key":")" + key_ + R"(","value":"v3"}])");
  EXPECT_EQ(std::optional<bool>(false), Check());
  EXPECT_TRUE(changed);
  EXPECT_EQ("v2", RUM::GetVersionPath());
  // The callback refers to the local changed, so it must not outlive the test.
  RUM::SetVersionChangedCallback(nullptr);
}

TEST_F(VersionCheckTest, RefusedBuildRedirectsToAWebStoreOnly) {
  struct Case {
    std::optional<std::string> storeMap;  // none: the map is not served
    std::string opened;
  };
  // The last usable entry for the platform wins, so of two web addresses it is b.example. A file:
  // address does not count, and the web entry before it is taken. No entry for the platform, or no
  // map, leads to the default store.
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
  // No map is served. Unlike a refused build, a failed check does call back, with false.
  EXPECT_EQ(std::optional<bool>(false), Check());
  auto texts = app::LoaderTextsProvider::Create();
  EXPECT_EQ(texts->text2, RUM::Instance()->panel.labelB);
  EXPECT_FALSE(RUM::IsUpdateFinished());
}

}  // namespace
}  // namespace moon::res
