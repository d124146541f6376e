// The start-up road end to end: a tree packed by moonport-pack, served by
// moonport-devserver, fetched and started by the start-up scene while the
// test steps frames; and the start-up component's own settings, marker
// folder and configuration.
#include "startup/Startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/LoaderTextsProvider.h"
#include "app/LuaManager.h"
#include "core/Variant.h"
#include "diagnostics/LogFileWriter.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/time/ManualClock.h"
#include "engine/web/ServicePointManager.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/DownloadJobQueue.h"
#include "resources/FileCache.h"
#include "resources/ResourceUpdateManager.h"
#include "support/AppFolders.h"
#include "support/DevServerProcess.h"
#include "support/FileText.h"
#include "support/LogCapture.h"

namespace moon::startup {

// Stands in for the on-screen diagnostics the start-up switches.
class TestPanel final : public engine::MonoBehaviour {
  MOON_OBJECT(TestPanel)
};
MOON_DEFINE_TYPE(TestPanel, "", engine::MonoBehaviour, Sealed)

namespace {

namespace fs = std::filesystem;
using app::LuaManager;
using lua::test::TempFolder;
using res::ResourceUpdateManager;
using RUM = ResourceUpdateManager;

// Counts its calls in globals the test reads back; Start also records what
// scripts see of the start-up component.
constexpr const char* kMain = R"(
main = {}
starts, ticks = starts or 0, 0
function main.Start()
  starts = starts + 1
  seenStage = AppSettingsBehaviour.stage
  AppSettingsBehaviour.spareText = 'set by script'
  print('demo: started')
end
function main.Update() ticks = ticks + 1 end
)";

std::string RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return status == 0 ? std::string() : command + " exited with " + std::to_string(status);
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = lua::LuaLogger::GetConsole();
    lua::LuaLogger::SetConsole(false);
    engine::Debug::SetConsoleOutput(false);
    for (const auto& entry : fs::directory_iterator(MOON_LUALIB_DIR))
      source_.Write("Lua/" + entry.path().filename().string(), moon::test::ReadFileText(entry.path()));
    source_.Write("Lua/main.lua", kMain);
    source_.Write("data/level.txt", "level one");
    Configure();
  }

  void TearDown() override {
    StopPlayer();
    engine::ServicePointManager::SetServerCertificateValidationCallback(nullptr);
    AppSettingsBehaviour::diagnosticsPanelType = nullptr;
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    engine::Debug::SetConsoleOutput(true);
    lua::LuaLogger::SetConsole(console_);
  }

  void Configure() {
    moon::test::UseAppFolders(data_.Path(), streaming_.Path());
    lua::LuaOptions::Reload();
    // The runtime's scripts come down with the game's, encrypted like them.
    lua::LuaVm::SetLualibFolder(lua::LuaOptions::persistentScriptFolder());
  }

  ::testing::AssertionResult Pack() {
    const std::string failure = RunCommand(std::string(MOON_PACK_TOOL) + " '" + source_.Path() + "' '" + tree_.Path() + "'");
    if (!failure.empty()) return ::testing::AssertionFailure() << failure;
    return ::testing::AssertionSuccess();
  }

  void StartServer() {
    server_.emplace(MOON_DEVSERVER_TOOL, tree_.Path());
    ASSERT_GT(server_->port(), 0) << "the development server did not start";
    RUM::SetServerBase(server_->Url());
  }

  // A new process start: a fresh player and scene over the same folders.
  // The stage is process-wide; the component's Start in the first frame
  // resets what the last run left.
  void StartPlayer() {
    StopPlayer();
    player_.emplace(clock_);
    scene_ = BuildStartupScene();
    StepFrames(1);
  }

  void StopPlayer() {
    if (!player_) return;
    LuaManager::Shutdown();
    LuaManager::started = false;
    scene_ = {};
    player_.reset();
    LuaManager::host.reset();
    lua::ScriptLoader::SetInstance(nullptr);
  }

  bool StepUntil(const std::function<bool()>& done, int frameLimit = 100000) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int frame = 0; !done() && frame < frameLimit && std::chrono::steady_clock::now() < bound; ++frame) {
      clock_.Advance(1.0 / 30.0);
      player_->Step();
    }
    return done();
  }
  void StepFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      clock_.Advance(1.0 / 30.0);
      player_->Step();
    }
  }
  bool Running() { return AppSettingsBehaviour::GetStartupStage() == StartupStage::Running; }

  double Global(const std::string& name) {
    auto results = LuaManager::DoString("return " + name);
    return results && !results->empty() ? lua::LuaStack::NumberToDouble((*results)[0]) : -1.0;
  }
  int FileDownloads() { return server_->CountRequests("/1.0/files/") - server_->CountRequests("/1.0/files/files.txt"); }

  bool console_ = true;
  TempFolder source_, tree_, data_, streaming_;
  std::optional<moon::test::DevServerProcess> server_;
  engine::ManualClock clock_;
  std::optional<engine::Player> player_;
  StartupScene scene_;
};

TEST_F(StartupTest, FirstStartFetchesEverythingTheNextOnlyWhatChanged) {
  ASSERT_TRUE(Pack());
  StartServer();
  StartPlayer();
  EXPECT_EQ(engine::Application::targetFrameRate(), AppSettingsBehaviour::kFrameRate);
  EXPECT_EQ(engine::Screen::sleepTimeout(), engine::Screen::kNeverSleep);
  ASSERT_TRUE(StepUntil([this] { return Running(); }));
  const int listed = static_cast<int>(std::distance(fs::recursive_directory_iterator(source_.root()),
                                                    fs::recursive_directory_iterator()) -
                                      2);  // the two folders
  EXPECT_EQ(FileDownloads(), listed);
  EXPECT_EQ(moon::test::ReadFileText(data_.root() / "data/level.txt"), "level one");
  StepFrames(5);
  EXPECT_EQ(Global("starts"), 1);
  EXPECT_EQ(Global("ticks"), 5);
  EXPECT_EQ(Global("seenStage"), static_cast<int>(StartupStage::Running));
  EXPECT_EQ(AppSettingsBehaviour::spareText, "set by script");

  StartPlayer();
  ASSERT_TRUE(StepUntil([this] { return Running(); }));
  EXPECT_EQ(FileDownloads(), listed) << "a second start downloads nothing";
  EXPECT_EQ(Global("starts"), 1);

  source_.Write("data/level.txt", "level two");
  ASSERT_TRUE(Pack());
  StartPlayer();
  ASSERT_TRUE(StepUntil([this] { return Running(); }));
  EXPECT_EQ(FileDownloads(), listed + 1);
  EXPECT_EQ(server_->CountRequests("/1.0/files/data/level.txt"), 2);
  EXPECT_EQ(moon::test::ReadFileText(data_.root() / "data/level.txt"), "level two");
}

TEST_F(StartupTest, StagesAdvanceOneAFrameAndResetStartsAgain) {
  ASSERT_TRUE(Pack());
  StartServer();
  moon::test::LogCapture log;
  StartPlayer();
  EXPECT_EQ(AppSettingsBehaviour::GetStartupStage(), StartupStage::Ready);
  EXPECT_TRUE(AppSettingsBehaviour::ready);
  StepFrames(1);
  EXPECT_EQ(AppSettingsBehaviour::GetStartupStage(), StartupStage::Updating);
  ASSERT_TRUE(StepUntil([this] { return Running(); }));
  std::vector<std::string> stages;
  for (const auto& message : log.messages)
    if (message.text.starts_with("Start-up stage: ")) stages.push_back(message.text.substr(16));
  EXPECT_EQ(stages, (std::vector<std::string>{"Ready", "Updating", "StartingScripts", "Running"}));

  // A script sends the machine back: a new check, a restarted Lua, Start again.
  LuaManager::DoString("AppSettingsBehaviour.ResetStartup()");
  EXPECT_EQ(AppSettingsBehaviour::GetStartupStage(), StartupStage::Created);
  StepFrames(1);
  EXPECT_EQ(AppSettingsBehaviour::GetStartupStage(), StartupStage::Ready);
  ASSERT_TRUE(StepUntil([this] { return Running(); }));
  StepFrames(1);
  // The restarted machine ran the main module afresh: its own first Start.
  EXPECT_EQ(Global("starts"), 1);
  EXPECT_EQ(server_->CountRequests("/versions.json"), 2);

  // The clean-up routine collects, waits for the asset unloading, then calls.
  LuaManager::DoString("gcDone = 0; AppSettingsBehaviour.RunGcThen(function() gcDone = gcDone + 1 end)");
  StepFrames(2);
  EXPECT_EQ(Global("gcDone"), 1);

  // The instance's module name is the manager's, readable and writable.
  LuaManager::vm->SetGlobalPath("settings", core::Variant(scene_.settings));
  LuaManager::DoString("settings.mainModuleName = settings.mainModuleName .. '2'");
  EXPECT_EQ(scene_.settings->mainModuleName, "main2");
}

TEST_F(StartupTest, AServerThatFailsTheChecksShowsThePanel) {
  struct Case {
    const char* name;
    const char* removed;
    std::string middleText;
    StartupStage stage;
  };
  auto texts = app::LoaderTextsProvider::Create();
  for (const Case& c : {Case{"no file list", "1.0/files/files.txt", texts->text4, StartupStage::StartingScripts},
                        Case{"no version map", "versions.json", texts->text2, StartupStage::Updating}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Pack());
    fs::remove(tree_.root() / c.removed);
    StartServer();
    StartPlayer();
    ASSERT_TRUE(StepUntil([] { return RUM::Instance()->panel.active; }));
    StepFrames(3);
    EXPECT_EQ(AppSettingsBehaviour::GetStartupStage(), c.stage);
    EXPECT_FALSE(LuaManager::started);
    const res::UpdatePanel& panel = RUM::Instance()->panel;
    EXPECT_EQ((std::vector<std::string>{panel.labelA, panel.labelB, panel.labelC}),
              (std::vector<std::string>{texts->text1, c.middleText, texts->text5}));
    EXPECT_FALSE(engine::Application::IsQuitRequested());
    RUM::Instance()->panel.Raise(res::UpdatePanel::kConfirm);
    EXPECT_TRUE(engine::Application::IsQuitRequested());
    EXPECT_FALSE(RUM::Instance()->panel.active);
  }
}

TEST_F(StartupTest, TheMarkerFolderSwitchesDiagnosticsAndTheLogFile) {
  AppSettingsBehaviour::diagnosticsPanelType = &TestPanel::StaticType();
  struct Case {
    const char* name;
    bool folder;
    bool file;
  };
  for (const Case& c : {Case{"absent", false, false}, Case{"a file", false, true}, Case{"a folder", true, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path marker = data_.root() / AppSettingsBehaviour::kDebugMarker;
    fs::remove_all(marker);
    fs::remove(data_.root() / AppSettingsBehaviour::kLogFileName);
    if (c.folder) fs::create_directories(marker);
    if (c.file) data_.Write(AppSettingsBehaviour::kDebugMarker, "not a folder");
    StopPlayer();
    player_.emplace(clock_);
    auto panel = engine::GameObject::Create("Diagnostics")->AddComponent<TestPanel>();
    scene_ = BuildStartupScene();
    StepFrames(2);
    EXPECT_EQ(panel->gameObject()->activeSelf(), c.folder);
    player_.reset();  // the writer flushes as the world ends
    LuaManager::host.reset();
    EXPECT_EQ(fs::exists(data_.root() / AppSettingsBehaviour::kLogFileName), c.folder);
  }
}

TEST_F(StartupTest, TheConfigurationSetsTheTwoValuesItHolds) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    std::string value1, value2;       // expected, starting from "old1", "old2"
  };
  const Case cases[] = {
      {"no file", std::nullopt, "old1", "old2"},
      {"empty", "", "old1", "old2"},
      {"both values", R"({"startup": "{\"channel\": \"beta\", \"region\": \"eu\"}", "other": 1})", "beta", "eu"},
      {"no second value", R"({"startup": "{\"channel\": \"beta\"}"})", "beta", "old2"},
      {"not JSON", "startup", "old1", "old2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(streaming_.root() / AppSettingsBehaviour::kConfigFile);
    if (c.text) streaming_.Write(AppSettingsBehaviour::kConfigFile, *c.text);
    AppSettingsBehaviour::startupValue1 = "old1";
    AppSettingsBehaviour::startupValue2 = "old2";
    StartPlayer();
    EXPECT_EQ(AppSettingsBehaviour::startupConfigText, c.text.value_or(""));
    EXPECT_EQ(AppSettingsBehaviour::startupValue1, c.value1);
    EXPECT_EQ(AppSettingsBehaviour::startupValue2, c.value2);
    // A bad configuration ends the start-up component's Start, not the road.
    EXPECT_EQ(AppSettingsBehaviour::GetStartupStage(), StartupStage::Ready);
  }
}

TEST_F(StartupTest, ClearCachesStopsTheDownloadsAndDropsTheFileCache) {
  StartPlayer();
  auto cache = res::FileCache::Shared();
  res::DownloadJobQueue::EnqueueArchiveUrl("http://127.0.0.1:9/never.bundle");
  AppSettingsBehaviour::ClearCaches();
  EXPECT_TRUE(res::DownloadJobQueue::IsIdle());
  EXPECT_EQ(res::DownloadJobQueue::ItemProgress(), 0.0f);
  EXPECT_NE(res::FileCache::Shared(), cache) << "the cache was not released";
}

TEST(StartupCertificateTest, OnlyAPeerWithoutErrorsIsAccepted) {
  using E = engine::SslPolicyErrors;
  for (E errors : {E::RemoteCertificateNotAvailable, E::RemoteCertificateNameMismatch, E::RemoteCertificateChainErrors})
    EXPECT_FALSE(AppSettingsBehaviour::ValidateServerCertificate("https://127.0.0.1/", errors));
  EXPECT_TRUE(AppSettingsBehaviour::ValidateServerCertificate("https://127.0.0.1/", E::None));
}

}  // namespace
}  // namespace moon::startup
