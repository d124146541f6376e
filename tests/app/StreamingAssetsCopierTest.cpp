// The packaged-file copier: the list's line rules, files already present
// (downloaded updates) kept, names that would leave the data folder refused,
// and a missing list reported instead of waited on forever.
#include "app/StreamingAssetsCopier.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/AppFolders.h"
#include "support/FileText.h"
#include "support/LogCapture.h"

namespace moon::app {
namespace {

namespace fs = std::filesystem;

// Every test writes a packaged folder and its list, runs the copier to its verdict, and then
// compares the data folder and the copier's counters with what the list asked for. The copier
// works across player steps, so Copy has to drive the clock and the player itself. The copier's
// names and counters are static and carry over from one test to the next.
class StreamingAssetsCopierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    moon::test::UseAppFolders(folder_.Path("data"), folder_.Path("packaged"));
    fs::create_directories(folder_.root() / "packaged");
  }
  // Copies to the end; the callback's verdict, none when it never came.
  std::optional<bool> Copy() {
    // The callback writes to this local by reference, and the loop tests whether a verdict came,
    // not what it was: false ends it as well. The limit is 2000 steps of 0.02, or 40 seconds of
    // manual time.
    std::optional<bool> result;
    StreamingAssetsCopier::CopyPackagedFiles([&](bool ok) { result = ok; });
    for (int i = 0; i < 2000 && !result; ++i) {
      clock_.Advance(0.02);
      player_.Step();
    }
    return result;
  }
  std::string Data(const std::string& name) const { return test::ReadFileText(folder_.root() / "data" / name); }

  test::LogCapture log_;
  lua::test::TempFolder folder_;
  engine::ManualClock clock_;
  // Built from clock_, so it must stay declared after it.
  engine::Player player_{clock_};
};

TEST_F(StreamingAssetsCopierTest, CopiesEveryListedFileAndSkipsEmptyLines) {
  // The closing line break leaves one more empty name, so five names are listed and three files
  // copied.
  folder_.Write("packaged/packaged-files.txt", "a.txt\r\nsub/b.bin\r\n\r\nc.txt\r\n");
  folder_.Write("packaged/a.txt", "A");
  // The length is given because the text holds a zero byte, where a plain C string would end after
  // "B".
  folder_.Write("packaged/sub/b.bin", std::string("B\0B", 3));
  folder_.Write("packaged/c.txt", "C");
  EXPECT_EQ(Copy(), true);
  EXPECT_EQ(StreamingAssetsCopier::fileNames(),
            (std::vector<std::string>{"a.txt", "sub/b.bin", "", "c.txt", ""}));
  EXPECT_EQ(StreamingAssetsCopier::copiedCount(), 3);
  EXPECT_EQ(Data("a.txt"), "A");
  EXPECT_EQ(Data("sub/b.bin"), std::string("B\0B", 3));
  EXPECT_EQ(Data("c.txt"), "C");
}

TEST_F(StreamingAssetsCopierTest, KeepsPresentFilesAndReportsWhatFailed) {
  // One line for each outcome: kept, failed, failed, copied. The last has no line break, so no
  // empty name follows.
  folder_.Write("packaged/packaged-files.txt", "updated.txt\nmissing.txt\n../escape.txt\nfresh.txt");
  folder_.Write("packaged/updated.txt", "packaged, older");
  folder_.Write("packaged/fresh.txt", "fresh");
  folder_.Write("packaged/escape.txt", "x");
  folder_.Write("data/updated.txt", "downloaded update");
  // Failures turn the verdict false but do not stop the run: fresh.txt stands after both bad lines
  // and is still copied.
  EXPECT_EQ(Copy(), false);
  EXPECT_EQ(Data("updated.txt"), "downloaded update");
  EXPECT_EQ(Data("fresh.txt"), "fresh");
  // Where data/../escape.txt would have landed.
  EXPECT_FALSE(fs::exists(folder_.root() / "escape.txt"));
  EXPECT_EQ(StreamingAssetsCopier::copiedCount(), 1);
  EXPECT_EQ(StreamingAssetsCopier::keptCount(), 1);
  EXPECT_EQ(StreamingAssetsCopier::failedCount(), 2);
}

TEST_F(StreamingAssetsCopierTest, AMissingListIsReportedAndAnEarlierListIsKept) {
  // Forgets names read by earlier tests in this process, which would otherwise stand in for the
  // missing list.
  StreamingAssetsCopier::ResetForTests();
  EXPECT_EQ(Copy(), false);

  folder_.Write("packaged/packaged-files.txt", "a.txt");
  folder_.Write("packaged/a.txt", "A");
  EXPECT_EQ(Copy(), true);
  fs::remove(folder_.root() / "packaged" / "packaged-files.txt");
  // With the copy gone from the data folder, the file has to be copied again rather than counted
  // as kept.
  fs::remove(folder_.root() / "data" / "a.txt");
  EXPECT_EQ(Copy(), true);  // with the names read before
  EXPECT_EQ(Data("a.txt"), "A");
}

}  // namespace
}  // namespace moon::app
