// The update manager as scripts see it: the shared flags, the callbacks a
// Lua function becomes, the state set through its logging setter, the
// panel references, and the local files kept inside the data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/StringConstants.h"
#include "app/bindings/AppBindings.h"
#include "bindings/support/BoundVmTest.h"
#include "engine/runtime/Application.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/ResourceUpdateManager.h"
#include "resources/bindings/ResourcesBindings.h"
#include "support/AppFolders.h"
#include "support/FileText.h"
#include "support/LogCapture.h"

namespace moon::res {
namespace {

using RUM = ResourceUpdateManager;

// Binds the classes into one VM per test and points the local files at data below a fresh
// temporary folder. Flags, callbacks, state and server address are static in
// ResourceUpdateManager, so they outlive a test; the tests and the destructor put some of them
// back.
class ResourceUpdateManagerBindingTest : public bindings::test::BoundVmTest {
 protected:
  ResourceUpdateManagerBindingTest() : BoundVmTest("") {
    app::BindApp(vm_.GetRegistrar());
    BindResources(vm_.GetRegistrar());
    vm_.DoString("RUM = ResourceUpdateManager");
    moon::test::UseAppFolders(folder_.Path("data"));
    std::filesystem::create_directories(folder_.root() / "data");
  }
  // Runs before the base class is torn down, so the VM still exists while the functions that
  // belong to it are let go.
  ~ResourceUpdateManagerBindingTest() override {
    // The callbacks hold functions of this VM.
    RUM::downloadsFailedCallback = RUM::listFetchFailedCallback = RUM::stoppedCallback = nullptr;
    RUM::SetVersionChangedCallback(nullptr);
  }
  // Runs a chunk, which has to return at least one value, and gives the first as text. A boolean
  // comes out as False here; a chunk that wants Lua's own false calls tostring itself.
  std::string Text(const std::string& chunk) {
    auto results = vm_.DoString(chunk);
    EXPECT_TRUE(results && !results->empty()) << chunk;
    return (*results)[0].ToString();
  }

  lua::test::TempFolder folder_;
};

TEST_F(ResourceUpdateManagerBindingTest, ScriptsReadAndWriteTheSharedFlags) {
  RUM::saveListAfterEachDownload = true;
  vm_.DoString(R"(
    RUM.scriptConfirmationPending = true
    RUM.assetConfirmationPending = true
    RUM.saveListAfterEachDownload = false
    RUM.bytesToDownload = 3 * 1024 * 1024 * 1024
    RUM.mobileNetworkCheck = true
    RUM.alwaysAsk = true
    RUM.confirmationThreshold = 50
  )");
  EXPECT_TRUE(RUM::scriptConfirmationPending && RUM::assetConfirmationPending && RUM::mobileNetworkCheck &&
              RUM::alwaysAsk);
  EXPECT_FALSE(RUM::saveListAfterEachDownload);
  // 3221225472 does not fit into 32 bits with a sign, so this also shows that the count crosses
  // the binding in full width.
  EXPECT_EQ(3LL * 1024 * 1024 * 1024, RUM::bytesToDownload);
  EXPECT_EQ(50, RUM::confirmationThreshold);
  RUM::alwaysAsk = false;
  EXPECT_EQ("False", Text("return RUM.alwaysAsk"));
  // The flags are shared with the tests that follow, so they go back to neutral values.
  RUM::scriptConfirmationPending = RUM::assetConfirmationPending = RUM::mobileNetworkCheck = false;
  RUM::saveListAfterEachDownload = true;
  RUM::bytesToDownload = RUM::confirmationThreshold = 0;
}

TEST_F(ResourceUpdateManagerBindingTest, ALuaFunctionBecomesTheCallback) {
  vm_.DoString(R"(
    calls = {}
    onFailed = function() calls[#calls + 1] = 'failed' end
    RUM.downloadsFailedCallback = onFailed
    RUM.versionChangedCallback = function() calls[#calls + 1] = 'changed' end
  )");
  ASSERT_TRUE(RUM::downloadsFailedCallback);
  RUM::downloadsFailedCallback();
  RUM::downloadsFailedCallback();
  RUM::VersionChangedCallback()();
  EXPECT_EQ("failed,failed,changed", Text("return table.concat(calls, ',')"));
  // The getter has to hand back the Lua function itself; a fresh wrapper on each read would
  // compare unequal.
  EXPECT_EQ("true", Text("return tostring(RUM.downloadsFailedCallback == onFailed)"));
  EXPECT_EQ("nil", Text("return tostring(RUM.stoppedCallback)"));
  vm_.DoString("RUM.downloadsFailedCallback = nil");
  EXPECT_FALSE(RUM::downloadsFailedCallback);
  // A number is refused at the assignment, not later when the callback would be called.
  EXPECT_NE(ErrorOf("RUM.stoppedCallback = 5"), "");
}

TEST_F(ResourceUpdateManagerBindingTest, TheStateIsSetThroughTheLoggingSetterOnly) {
  moon::test::LogCapture log;
  vm_.DoString("RUM.SetUpdateState(9)");
  EXPECT_EQ(9, RUM::GetUpdateState());
  EXPECT_EQ(1u, log.messages.size());
  EXPECT_EQ(9, Number("return RUM.updateState"));
  // 256 is one more than a byte holds. It must raise an error, not wrap round to 0, and the check
  // further down finds 9 still in place.
  EXPECT_NE(ErrorOf("RUM.SetUpdateState(256)"), "");
  EXPECT_NE(ErrorOf("RUM.updateState = 0"), "") << "read-only";
  EXPECT_NE(ErrorOf("RUM.progress = 1"), "") << "read-only";
  EXPECT_EQ(9, RUM::GetUpdateState());
  RUM::SetVersionPath("v7");
  RUM::SetProgress(0.5f);
  EXPECT_EQ("v7 0.5 false", Text("return RUM.versionPath .. ' ' .. RUM.progress .. ' ' .. tostring(RUM.updateFinished)"));
  RUM::SetUpdateState(0);
  RUM::SetProgress(0.0f);
}

TEST_F(ResourceUpdateManagerBindingTest, ThePanelReferencesOfTheInstance) {
  vm_.DoString(R"(
    local panel = UnityEngine.GameObject.New('panel')
    RUM.Instance.updatePanel = panel
    RUM.Instance.labelB = UnityEngine.GameObject.New('label B')
  )");
  auto manager = RUM::Instance();
  ASSERT_TRUE(manager->updatePanel);
  EXPECT_EQ("panel", manager->updatePanel->name());
  EXPECT_EQ("label B", manager->labelB->name());
  EXPECT_EQ("panel nil", Text("return RUM.Instance.updatePanel.name .. ' ' .. tostring(RUM.Instance.labelC)"));
  // The instance can outlive this test, so it must not keep the panel objects of this one.
  manager->updatePanel = manager->labelB = nullptr;
}

TEST_F(ResourceUpdateManagerBindingTest, LocalFilesAndUrlsFromScripts) {
  // Nothing needs to listen at this address: the test builds URLs from it and requests none.
  RUM::SetServerBase("http://127.0.0.1:9/");
  RUM::SetVersionPath("v1");
  EXPECT_EQ("hello", Text(R"(
    RUM.WriteLocalText('note.txt', 'hello')
    return RUM.ReadLocalText('note.txt')
  )"));
  EXPECT_EQ("hello", moon::test::ReadFileText(folder_.root() / "data" / "note.txt"));
  vm_.DoString("RUM.DeleteLocal('note.txt')");
  EXPECT_FALSE(std::filesystem::exists(folder_.root() / "data" / "note.txt"));
  // The script gets the refusal as an error, and the folder above data stays untouched.
  EXPECT_NE(ErrorOf("RUM.WriteLocalText('../escaped.txt', 'x')"), "");
  EXPECT_FALSE(std::filesystem::exists(folder_.root() / "escaped.txt"));
  EXPECT_EQ((folder_.root() / "data" / "a" / "b.lua").string(), Text("return RUM.LocalPath('a/b.lua')"));
  // The part after ? is a time stamp and differs between calls, so the chunk cuts there. find also
  // returns an end position, which sub ignores.
  EXPECT_EQ("http://127.0.0.1:9/v1/lists/x?", Text("local u = RUM.BuildUrlB('x') return u:sub(1, u:find('?'))"));
  EXPECT_EQ("http://127.0.0.1:9/v1/scripts/x?", Text("local u = RUM.BuildUrlC('x') return u:sub(1, u:find('?'))"));
  EXPECT_EQ("http://127.0.0.1:9/v1/assets/x?",
            Text("local u = RUM.BuildAssetUrl('x') return u:sub(1, u:find('?'))"));
  EXPECT_EQ("file://" + (std::filesystem::path(engine::Application::streamingAssetsPath()) / "c.json").string(),
            Text("return RUM.StreamingUrl('c.json')"));
}

TEST_F(ResourceUpdateManagerBindingTest, AVersionCheckFromLuaHearsTheResultAndItsArgument) {
  // The maps served as files: any server that serves the tree will do.
  const std::string key = app::StringConstants::GetA();
  folder_.Write("server/versions.json", R"([{"key":")" + key + R"(","value":"v5"}])");
  folder_.Write("server/assetprefix.json", "[]");
  RUM::SetServerBase("file://" + folder_.Path("server"));
  // With a path already recorded, a map naming another one counts as a changed version; an empty
  // path lets v5 be accepted.
  RUM::SetVersionPath("");
  vm_.DoString(R"(
    heard = nil
    RUM.StartVersionCheck(function(accepted, argument) heard = tostring(accepted) .. ' ' .. argument end, 'mine')
  )");
  // The global stays nil until the callback runs. 2000 frames of 0.02 seconds allow 40 seconds on
  // the clock.
  for (int frame = 0; frame < 2000 && Text("return tostring(heard)") == "nil"; ++frame) {
    clock_.Advance(0.02);
    player_.Step();
  }
  EXPECT_EQ("true mine", Text("return heard"));
  EXPECT_EQ("v5", RUM::GetVersionPath());
  EXPECT_TRUE(RUM::IsUpdateFinished());
}

TEST_F(ResourceUpdateManagerBindingTest, ListCheckAndPreparationFromLua) {
  // One text serves as script list and asset list on both sides, so equal stamps make the check
  // answer that nothing changed.
  const std::string list =
      R"({"versionText": "s1", "entries": {"a.lua": {"name": "a.lua", "attributeText": "", "stamp": 4,)"
      R"( "size": 1, "number": 0, "assetPaths": ["a.lua"], "dependencies": []}}})";
  folder_.Write("server/v1/lists/" + std::string(RUM::kScriptListUpdate), list);
  folder_.Write("server/v1/assets/" + std::string(RUM::kAssetListName), list);
  folder_.Write("data/" + std::string(RUM::kScriptListFile), list);
  RUM::SetServerBase("file://" + folder_.Path("server"));
  RUM::SetVersionPath("v1");
  RUM::SetUpdateState(0);
  // Clears heard in the same chunk that starts the work, so an answer left from the call before
  // cannot end the wait.
  auto run = [&](const std::string& chunk) {
    vm_.DoString("heard = nil " + chunk);
    for (int frame = 0; frame < 2000 && Text("return tostring(heard)") == "nil"; ++frame) {
      clock_.Advance(0.02);
      player_.Step();
    }
    return Text("return tostring(heard)");
  };
  const std::string check = "RUM.StartListCheck(function(current, arg) heard = tostring(current) .. ' ' .. arg end, 'x')";
  // The local asset list is missing: its entry counts as changed.
  EXPECT_EQ("false x", run(check));
  folder_.Write("data/" + std::string(RUM::kAssetListFile), list);
  EXPECT_EQ("true x", run(check));

  // A run still marked as going would make StartPreparation wait instead of starting one of its
  // own.
  RUM::preparationRunning = RUM::resourcesReady = false;
  EXPECT_EQ("stopped", run("RUM.stoppedCallback = function() heard = 'stopped' end RUM.SetUpdateState(9) "
                           "RUM.StartPreparation()"));
  // A stopped run leaves preparationRunning set, so a script cannot take that flag alone as a sign
  // of work going on.
  EXPECT_EQ("true false", Text("return tostring(RUM.preparationRunning) .. ' ' .. tostring(RUM.resourcesReady)"));
  RUM::SetUpdateState(0);
}

}  // namespace
}  // namespace moon::res
