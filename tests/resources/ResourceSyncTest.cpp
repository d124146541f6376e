// The preparation run against a loopback server: the first-run copy of the
// packaged files, the script and asset list runs (only changed entries are
// fetched), the short-name index, the failure states and their callbacks,
// the confirmation before large downloads, and the up-to-date check.
#include "resources/ResourceUpdateManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ResourceServerFixture.h"
#include "LoopbackHttpServer.h"
#include "app/CoroutineRunner.h"
#include "app/MainThreadDispatcher.h"
#include "app/StringConstants.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/DownloadJobQueue.h"
#include "resources/FileCache.h"
#include "support/AppFolders.h"
#include "support/FileText.h"
#include "support/LogCapture.h"
#include "support/PackedBodies.h"

namespace moon::res {
namespace {

namespace fs = std::filesystem;
using moon::test::HttpRequest;
using moon::test::HttpResponse;
using RUM = ResourceUpdateManager;

using moon::test::ArchiveOf;
using moon::test::Compressed;

using fixture::Entry;
using fixture::WriteFile;

class ResourceSyncTest : public fixture::ResourceServerFixture {};

// Walks through two runs. The stamps decide what is fetched, not the contents: the server's body
// for lua/a.lua differs from the packaged one, yet with stamp 1 on both sides it stays unfetched.
TEST_F(ResourceSyncTest, FirstInstallCopiesThePackagedFilesAndFetchesOnlyChangedEntries) {
  Package({{"lua/a.lua", "packaged a"}, {"lua/b.lua", "packaged b"}});
  const ResourceListEntry a = ServeScript("lua/a.lua", 1, "server a");
  const ResourceListEntry b = ServeScript("lua/b.lua", 2, "server b");
  const ResourceListEntry c = ServeScript("lua/c.lua", 1, "server c");
  ServeScriptList({a, b, c});
  ServeAssetList({ServeAsset("ui", 5, "bundle ui", {"Assets/UI/Icon.png", "Assets/UI/Frame.prefab"})});

  // Prepare tells whether the run came to its end, not whether it succeeded: it is true in the
  // failure tests too, so failures_ has to be looked at next.
  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(RUM::GetUpdateState(), 0);
  // a is unchanged since the packaged copy; b changed; c is new.
  EXPECT_EQ(Hits("/v1/lua/a.lua"), 0);
  EXPECT_EQ(Hits("/v1/lua/b.lua"), 1);
  EXPECT_EQ(Hits("/v1/lua/c.lua"), 1);
  EXPECT_EQ(test::ReadFileText(Data("lua/a.lua")), "packaged a");
  EXPECT_EQ(test::ReadFileText(Data("lua/b.lua")), "server b");
  EXPECT_EQ(test::ReadFileText(Data("lua/c.lua")), "server c");
  EXPECT_EQ(test::ReadFileText(Data("ui")), "bundle ui");
  auto scripts = LocalList(RUM::kScriptListFile);
  ASSERT_TRUE(scripts);
  EXPECT_EQ(scripts->entries.at("lua/b.lua").stamp, 2);
  EXPECT_EQ(scripts->entries.size(), 3u);
  auto assets = LocalList(RUM::kAssetListFile);
  ASSERT_TRUE(assets);
  EXPECT_EQ(assets->versionText, "a1");
  auto manager = RUM::Instance();
  // Folder and extension are dropped for the index, so Assets/UI/Icon.png is found as Icon and
  // leads to the entry of the bundle that holds it, here ui.
  ASSERT_EQ(manager->shortNameIndex.count("Icon"), 1u);
  EXPECT_EQ(manager->shortNameIndex.at("Frame").name, "ui");

  // Everything is current now: a second run fetches the lists and nothing else.
  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(Hits("/v1/lua/b.lua"), 1);
  EXPECT_EQ(Hits("/v1/lua/c.lua"), 1);
  EXPECT_EQ(Hits("/v1/assets/ui.bundle"), 1);
  // Two flags, because upToDate alone cannot tell a negative answer from one that has not come
  // yet.
  bool upToDate = false, answered = false;
  manager->StartListCheck([&](bool current) { answered = true, upToDate = current; });
  ASSERT_TRUE(StepUntil([&] { return answered; }));
  EXPECT_TRUE(upToDate);
}

// The failed entry has to stay as it was both on disk and in the local list, or the next run would
// take the old file for the new one.
TEST_F(ResourceSyncTest, AFailedDownloadFailsTheRunKeepsTheOldFileAndTheNextRunStartsClean) {
  Package({{"lua/a.lua", "packaged a"}});
  ServeScriptList({ServeScript("lua/a.lua", 2, "server a")});
  ServeAssetList({ServeAsset("ui", 1, "bundle ui")});
  SetMissing("/v1/lua/a.lua", true);

  ASSERT_TRUE(Prepare());
  EXPECT_EQ(failures_, std::vector<int>{8});
  EXPECT_FALSE(RUM::resourcesReady);
  EXPECT_GT(Hits("/v1/lua/a.lua"), 1);  // retried by the queue
  EXPECT_EQ(test::ReadFileText(Data("lua/a.lua")), "packaged a");
  // The entry keeps its old stamp, so the next run fetches it again.
  EXPECT_EQ(LocalList(RUM::kScriptListFile)->entries.at("lua/a.lua").stamp, 1);
  EXPECT_EQ(Hits("/v1/assets/ui.bundle"), 0);

  SetMissing("/v1/lua/a.lua", false);
  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(failures_.empty());
  EXPECT_TRUE(RUM::resourcesReady);
  EXPECT_EQ(test::ReadFileText(Data("lua/a.lua")), "server a");
  EXPECT_EQ(LocalList(RUM::kScriptListFile)->entries.at("lua/a.lua").stamp, 2);
}

TEST_F(ResourceSyncTest, AMissingOrEmptyServerListGivesState7AndWritesNothing) {
  Package({{"lua/a.lua", "packaged a"}});
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty list" : "404");
    // Takes back what the 404 pass set, since a path still marked missing would hide the empty
    // list of the second pass.
    SetMissing("/v1/scripts/" + std::string(RUM::kScriptListFirstInstall), false);
    if (empty)
      ServeScriptList({});
    else
      SetMissing("/v1/scripts/" + std::string(RUM::kScriptListFirstInstall), true);
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(failures_, std::vector<int>{7});
    EXPECT_FALSE(RUM::resourcesReady);
    EXPECT_FALSE(fs::exists(Data(RUM::kAssetListFile)));
  }
  // The packaged copy itself was made and kept.
  EXPECT_EQ(test::ReadFileText(Data("lua/a.lua")), "packaged a");
}

TEST_F(ResourceSyncTest, AFailedPackagedCopyIsNotMarkedDone) {
  Package({{"lua/a.lua", "packaged a"}, {"lua/b.lua", "packaged b"}});
  fs::remove(Streaming(std::string(RUM::kPackagedFolder) + "lua/b.lua"));
  ServeScriptList({ServeScript("lua/a.lua", 1, "server a")});
  ServeAssetList({ServeAsset("ui", 1, "bundle ui")});

  ASSERT_TRUE(Prepare());
  EXPECT_EQ(failures_, std::vector<int>{8});
  // The script list in the data folder stands for a finished copy. Written after a partial one, it
  // would make the next run treat lua/b.lua as installed.
  EXPECT_FALSE(fs::exists(Data(RUM::kScriptListFile)));
  EXPECT_EQ(Hits("/v1/scripts/" + std::string(RUM::kScriptListFirstInstall)), 0);
}

// With no usable local list the run goes back to the packaged copy, whose stamp 1 equals the
// server's. That is why lua/a.lua draws no request, while ui, which is not packaged, is fetched.
TEST_F(ResourceSyncTest, ALocalListThatDoesNotParseCountsAsNone) {
  Package({{"lua/a.lua", "packaged a"}});
  ServeScriptList({ServeScript("lua/a.lua", 1, "server a")});
  ServeAssetList({ServeAsset("ui", 1, "bundle ui")});
  WriteFile(Data(RUM::kScriptListFile), "{\"versionText\": \"cut off");
  WriteFile(Data(RUM::kAssetListFile), "not json");

  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(Hits("/v1/lua/a.lua"), 0);
  EXPECT_EQ(Hits("/v1/assets/ui.bundle"), 1);
  ASSERT_TRUE(LocalList(RUM::kScriptListFile));
  EXPECT_EQ(LocalList(RUM::kAssetListFile)->entries.count("ui"), 1u);
}

TEST_F(ResourceSyncTest, EntryNamesThatWouldLeaveTheDataFolderAreRefused) {
  Package({{"lua/a.lua", "packaged a"}});
  // Joined to the data folder, this name would land one level up, in the root of the test folder,
  // which is where the check below looks.
  const ResourceListEntry bad = ServeScript("../outside.lua", 1, "escaped");
  // The rooted name is listed without being served; joining an absolute path to a folder with
  // std::filesystem drops the folder and leaves /etc/rooted.
  ServeScriptList({ServeScript("lua/a.lua", 1, "server a"), bad, Entry("/etc/rooted", 1, 4)});
  ServeAssetList({ServeAsset("ui", 1, "bundle ui")});

  ASSERT_TRUE(Prepare());
  EXPECT_FALSE(fs::exists(folder_.root() / "outside.lua"));
  EXPECT_EQ(LocalList(RUM::kScriptListFile)->entries.count("../outside.lua"), 0u);
  EXPECT_EQ(LocalList(RUM::kScriptListFile)->entries.count("/etc/rooted"), 0u);
}

TEST_F(ResourceSyncTest, AStateSetByAScriptStopsTheRunsAndReportsThroughItsCallback) {
  Package({{"lua/a.lua", "packaged a"}});
  ServeScriptList({ServeScript("lua/a.lua", 1, "server a")});
  // Set before the run starts and reported by it as 9, so starting a run must not reset the state.
  RUM::SetUpdateState(RUM::kStoppedByScript);
  ASSERT_TRUE(Prepare());
  EXPECT_EQ(failures_, std::vector<int>{9});
  EXPECT_FALSE(fs::exists(Data(RUM::kScriptListFile)));
  EXPECT_EQ(Hits("/v1/scripts/" + std::string(RUM::kScriptListFirstInstall)), 0);
}

TEST_F(ResourceSyncTest, ASecondRunWaitsForTheFirstAndDoesNoWork) {
  Package({{"lua/a.lua", "packaged a"}});
  ServeScriptList({ServeScript("lua/a.lua", 1, "server a")});
  ServeAssetList({ServeAsset("ui", 1, "bundle ui")});
  // No frame is stepped between the two starts, so the second one meets a run that has not
  // finished.
  RUM::StartPreparation();
  RUM::StartPreparation();
  ASSERT_TRUE(StepUntil([] { return RUM::resourcesReady; }));
  // The waiting run gets a few more frames after the first has finished; work wrongly begun by it
  // would show up in the counts below.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Hits("/v1/scripts/" + std::string(RUM::kScriptListFirstInstall)), 1);
  EXPECT_EQ(Hits("/v1/assets/" + std::string(RUM::kAssetListName)), 1);

  // After a failed first run the waiting one clears both flags.
  RUM::preparationRunning = true;
  // Running, not ready and a failed state together are what a failed first run leaves behind; they
  // are set by hand here instead of provoking the failure.
  RUM::resourcesReady = false;
  RUM::SetUpdateState(RUM::kDownloadsFailed);
  RUM::StartPreparation();
  ASSERT_TRUE(StepUntil([] { return !RUM::preparationRunning; }));
  EXPECT_FALSE(RUM::resourcesReady);
}

TEST_F(ResourceSyncTest, LargeDownloadsOnACarrierNetworkWaitForConfirmation) {
  Package({{"lua/a.lua", "packaged a"}});
  ServeAssetList({ServeAsset("ui", 1, "bundle ui")});
  RUM::mobileNetworkCheck = true;
  // Counted in MiB and compared in whole ones: 3 MiB - 1 is 3145727 bytes, which gives 2 and is
  // not above the threshold of 2, while 3145728 gives 3 and asks.
  RUM::confirmationThreshold = 2;
  struct Case {
    int reachability;
    bool alwaysAsk;
    std::int64_t size;
    bool asks;
  };
  constexpr std::int64_t MiB = 1 << 20;
  for (const Case& c : {Case{RUM::kReachableViaCarrier, false, 3 * MiB - 1, false},
                        Case{RUM::kReachableViaCarrier, false, 3 * MiB, true},
                        Case{RUM::kReachableViaLocalArea, false, 30 * MiB, false},
                        Case{RUM::kReachableViaLocalArea, true, 3 * MiB, true}}) {
    SCOPED_TRACE(std::to_string(c.size) + (c.alwaysAsk ? " always" : ""));
    // Without a local list the case starts from the packaged copy again, whatever the previous one
    // left.
    fs::remove(Data(RUM::kScriptListFile));
    // Captured by value, because the provider stays installed after the loop and its array are
    // gone.
    RUM::SetReachabilityProvider([c] { return c.reachability; });
    RUM::alwaysAsk = c.alwaysAsk;
    // The size is only announced; the download itself fails its size check.
    ServeScriptList({Entry("lua/big.lua", 1, c.size)});
    Serve("/v1/lua/big.lua", Compressed("small"));
    failures_.clear();
    RUM::preparationRunning = RUM::resourcesReady = false;
    RUM::StartPreparation();
    ASSERT_TRUE(StepUntil([&] { return RUM::scriptConfirmationPending || !failures_.empty(); }));
    EXPECT_EQ(RUM::scriptConfirmationPending, c.asks);
    // The total is the announced size, known before a byte of the file is fetched, and is set
    // whether or not the run asks.
    EXPECT_EQ(RUM::bytesToDownload, c.size);
    if (c.asks) {
      for (int i = 0; i < 5; ++i) Frame();
      EXPECT_TRUE(failures_.empty());  // still waiting
      // Clearing the flag is the confirmation; the run sees it on a later frame and goes on to the
      // download.
      RUM::scriptConfirmationPending = false;
      ASSERT_TRUE(StepUntil([&] { return !failures_.empty(); }));
    }
    EXPECT_EQ(failures_, std::vector<int>{8});
  }
}

TEST_F(ResourceSyncTest, ShortNamesAndTheIndexKeepTheFirstEntry) {
  struct Case {
    const char* path;
    const char* shortName;
  };
  // The name is what stands between the last slash and the last dot: a/b.c.d gives b.c. Without a
  // dot, or with nothing before it as in Assets/.hidden, it is empty. A slash at the very start is
  // kept, so /Icon.png gives /Icon.
  for (const Case& c : {Case{"Assets/UI/Icon.png", "Icon"}, Case{"plain", ""}, Case{"Assets/.hidden", ""},
                        Case{"/Icon.png", "/Icon"}, Case{"a/b.c.d", "b.c"}, Case{"Icon.png", "Icon"}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(RUM::ShortAssetName(c.path), c.shortName);
  }
  Package({{"lua/a.lua", "packaged a"}});
  ServeScriptList({ServeScript("lua/a.lua", 1, "server a")});
  // Icon is in both bundles, and the entry first wins over second. The _preview asset is there to
  // show that such a name stays out of the index.
  ServeAssetList({ServeAsset("first", 1, "1", {"A/Icon.png", "A/Skip_preview.png"}),
                  ServeAsset("second", 1, "2", {"B/Icon.png"})});
  ASSERT_TRUE(Prepare());
  auto manager = RUM::Instance();
  EXPECT_EQ(manager->shortNameIndex.at("Icon").name, "first");
  EXPECT_EQ(manager->shortNameIndex.count("Skip_preview"), 0u);
  int taken = 0;
  for (const auto& m : log_.messages) taken += m.text.find("short name taken") != std::string::npos;
  EXPECT_EQ(taken, 1);
}

// Last: the asset URL prefix, once set by the version check, stays for the process.
TEST_F(ResourceSyncTest, ThePrefixedAssetListOverridesTheMainOneNameByName) {
  Serve("/versions.json", R"([{"key":")" + app::StringConstants::GetA() + R"(","value":"v1"}])");
  Serve("/assetprefix.json", R"([{"key":")" + std::string(RUM::kPlatformName) + R"(","value":"hd"}])");
  bool accepted = false;
  RUM::StartVersionCheck([&](bool ok) { accepted = ok; });
  ASSERT_TRUE(StepUntil([&] { return accepted; }));
  ASSERT_EQ(RUM::AssetUrlPrefix(), "hd");

  Package({{"lua/a.lua", "packaged a"}});
  ServeScriptList({ServeScript("lua/a.lua", 1, "server a")});
  const ResourceListEntry mainUi = ServeAsset("ui", 1, "main ui");
  ServeAssetList({mainUi, ServeAsset("fx", 1, "main fx")});
  const std::string hdBody = Compressed("hd ui");
  Serve("/v1/prefixed/hd/ui" + std::string(RUM::kRemoteSuffix), hdBody);
  // The listed size is that of the compressed body as it is served, not of the text inside. Stamp
  // 2 tells this entry apart from the main list's ui, which has stamp 1.
  const ResourceListEntry hdUi = Entry("ui", 2, static_cast<std::int64_t>(hdBody.size()));
  Serve("/v1/prefixed/hd/" + std::string(RUM::kAssetListName), ListText("hd", {hdUi}));

  ASSERT_TRUE(Prepare());
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(Hits("/v1/assets/ui.bundle"), 0);
  EXPECT_EQ(Hits("/v1/prefixed/hd/ui.bundle"), 1);
  EXPECT_EQ(Hits("/v1/assets/fx.bundle"), 1);
  // The replaced main ui must not be counted: the total is the size of the prefixed ui plus that
  // of fx.
  EXPECT_EQ(RUM::bytesToDownload, hdUi.size + LocalList(RUM::kAssetListFile)->entries.at("fx").size);
  EXPECT_EQ(test::ReadFileText(Data("ui")), "hd ui");
  EXPECT_EQ(LocalList(RUM::kAssetListFile)->entries.at("ui").stamp, 2);
}

}  // namespace
}  // namespace moon::res
