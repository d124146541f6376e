// The download holder's progress for a download that fails, finishes, is
// replaced, or is set again.
#include "diagnostics/DownloadProgressInfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "LoopbackHttpServer.h"

namespace moon::diag {
namespace {

// Limits the waits, so that a download that never ends fails the test instead of hanging it.
constexpr std::chrono::milliseconds kBound{5000};

class DownloadProgressInfoTest : public ::testing::Test {
 protected:
  DownloadProgressInfoTest() {
    server_.Handle("/file", [](const test::HttpRequest&) { return test::HttpResponse{200, "OK", {}, "content"}; });
    server_.Handle("/missing", [](const test::HttpRequest&) { return test::HttpResponse{404, "Not Found", {}, "gone"}; });
    // Holds the response back until Release is called or the bound runs out, which keeps a
    // download unfinished while a test looks at it.
    server_.Handle("/held", [this](const test::HttpRequest&) {
      server_.WaitForRelease(kBound);
      return test::HttpResponse{200, "OK", {}, "late"};
    });
  }
  std::shared_ptr<engine::WWW> Start(const char* path) { return std::make_shared<engine::WWW>(server_.Url(path)); }

  test::LoopbackHttpServer server_;
  // Declared after the server and so destroyed before it.
  DownloadProgressInfo info_;
};

TEST_F(DownloadProgressInfoTest, AFinishedDownloadReportsOneAFailedOneZero) {
  EXPECT_EQ(info_.Progress(), 0.0f);
  auto done = Start("/file");
  info_.Set(server_.Url("/file"), done);
  ASSERT_TRUE(done->WaitUntilDone(kBound));
  EXPECT_EQ(info_.Progress(), 1.0f);
  EXPECT_EQ(info_.Url(), server_.Url("/file"));

  auto failed = Start("/missing");
  // The text is only stored for Url to return, so it needn't be the address of the download.
  info_.Set("m", failed);
  ASSERT_TRUE(failed->WaitUntilDone(kBound));
  EXPECT_EQ(failed->progress(), 1.0f);  // finished, but with an error
  EXPECT_EQ(info_.Progress(), 0.0f);

  info_.Clear();
  EXPECT_EQ(info_.Progress(), 0.0f);
  EXPECT_EQ(info_.Url(), "");
}

TEST_F(DownloadProgressInfoTest, AReplacedDownloadIsDisposedAndTheSameOneIsKept) {
  // Another download in its place: the old one is disposed of.
  auto replaced = Start("/held");
  info_.Set("held", replaced);
  info_.Set("file", Start("/file"));
  // Nothing has released the held response yet, so it is the disposal that ends this download, as
  // the error text confirms.
  ASSERT_TRUE(replaced->WaitUntilDone(kBound));
  EXPECT_EQ(replaced->error().value_or(""), "Aborted");

  // The same download again: it keeps running.
  auto kept = Start("/held");
  info_.Set("kept", kept);
  // Only the text changes. Disposing of the old download here would abort the very one being set,
  // and the error check below would fail.
  info_.Set("again", kept);
  EXPECT_FALSE(kept->isDone());
  server_.Release();
  ASSERT_TRUE(kept->WaitUntilDone(kBound));
  EXPECT_FALSE(kept->error().has_value());
  EXPECT_EQ(info_.Progress(), 1.0f);
  EXPECT_EQ(info_.Url(), "again");
}

}  // namespace
}  // namespace moon::diag
