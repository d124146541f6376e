// The download jobs against a loopback server with injected faults: what is
// installed, how often the server is asked, retries and their end, the order
// of post-processing, resets, and what stays when something fails.
#include "resources/DownloadJobQueue.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackHttpServer.h"
#include "app/MainThreadDispatcher.h"
#include "core/Md5.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/BundleArchive.h"
#include "resources/FileCache.h"
#include "resources/Lz4ChunkStream.h"
#include "resources/ResourceUpdateManager.h"
#include "support/AppFolders.h"
#include "support/FileText.h"
#include "support/PackedBodies.h"
#include "support/LogCapture.h"

namespace moon::res {
namespace {

namespace fs = std::filesystem;
using moon::test::HttpRequest;
using moon::test::HttpResponse;

// What the test server does with one request. Drop hands the server half the body's size along
// with the body, Stall holds the answer back, and WrongBytes keeps the length but changes the
// content, so that a check of the size alone would not notice it.
enum class Fault { None, Drop, NotFound, Stall, WrongBytes };

using moon::test::ArchiveOf;
using moon::test::Compressed;

// Runs the static queue against a local server, with the data folder in a temporary directory and
// a player that moves only when a test steps it. Because the queue's state is static, it is reset
// both before and after each test.
class DownloadJobQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    moon::test::UseAppFolders(folder_.Path("data"));
    player_ = std::make_unique<engine::Player>(clock_);
    DownloadJobQueue::Reset();
    // The sink collects the reported states in states_, which tests compare with an empty list for
    // success or a single kFailedState for failure.
    DownloadJobQueue::SetStateSink([this](uint8_t state) { states_.push_back(state); });
    DownloadJobQueue::SetStallTimeout(std::chrono::seconds(30));
  }
  void TearDown() override {
    // The queue is reset while the player and the server still exist. The sink goes next because
    // it captures this fixture, and Release then lets a handler that is still stalling return.
    DownloadJobQueue::Reset();
    DownloadJobQueue::SetStateSink(nullptr);
    server_.Release();
    FileCache::ReleaseInstance();
    player_.reset();
    app::MainThreadDispatcher::ResetForTests();
  }

  // Serves `body` at `path`; the first attempts answer with the faults given.
  void Serve(const std::string& path, const std::string& body, std::vector<Fault> faults = {}) {
    std::lock_guard lock(mutex_);
    server_.Handle(path, [this, path, body, faults](const HttpRequest&) {
      // The number of earlier requests for this path selects the fault: with {Drop, NotFound},
      // requests 0 and 1 fail and request 2 gets the body. Since the count lives in hits_, serving
      // a path again does not restart its faults unless hits_ is cleared.
      size_t attempt;
      {
        // The lock covers just the counter. Holding it through a stall would block Hits, which
        // tests call while a request is being held.
        std::lock_guard lock(mutex_);
        attempt = hits_[path]++;
      }
      const Fault fault = attempt < faults.size() ? faults[attempt] : Fault::None;
      switch (fault) {
        case Fault::Drop: return HttpResponse{200, "OK", {}, body, body.size() / 2};
        case Fault::NotFound: return HttpResponse{404, "Not Found", {}, "missing", std::nullopt};
        case Fault::WrongBytes: return HttpResponse{200, "OK", {}, std::string(body.size(), 'w'), std::nullopt};
        // Waits until Release is called or five seconds have passed, then leaves the switch and
        // sends the correct body after all.
        case Fault::Stall: server_.WaitForRelease(std::chrono::seconds(5)); break;
        case Fault::None: break;
      }
      return HttpResponse{200, "OK", {}, body, std::nullopt};
    });
  }
  int Hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // Describes the body as it is transferred, so for a compressed file the size and the MD5 are
  // those of the compressed bytes, not of the installed content.
  ResourceFileEntry Entry(const std::string& name, const std::string& body) {
    const std::vector<uint8_t> bytes(body.begin(), body.end());
    return {name, static_cast<int64_t>(body.size()), core::Md5::ToHex(core::Md5::Hash(bytes))};
  }
  std::string Temp(const std::string& name) const { return folder_.Path("data/.downloads/" + name + ".part"); }
  fs::path Data(const std::string& name) const { return folder_.root() / "data" / name; }

  // Advances the manual clock by 20 ms and steps the player once. Game time therefore moves by
  // frames and does not depend on how long the transfers really take.
  void Frame() {
    clock_.Advance(0.02);
    player_->Step();
  }
  // Frames with a call of Process each, until it reports the end.
  bool RunQueue() {
    // The bound is in real time because the server answers in real time, and the short sleep below
    // gives it a chance to do so. A run that never ends returns false, which the callers assert
    // on.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < bound) {
      Frame();
      if (DownloadJobQueue::Process()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // Steps frames without calling Process, so downloads can finish while their post-processing
  // stays pending. It returns silently when the time is up; the caller has to check the condition
  // if it matters.
  void StepUntil(const std::function<bool()>& done) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < bound) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  test::LogCapture log_;
  lua::test::TempFolder folder_;
  engine::ManualClock clock_;
  std::unique_ptr<engine::Player> player_;
  moon::test::LoopbackHttpServer server_;
  std::mutex mutex_;
  // Requests seen so far for each path, which also serve as the index into that path's fault list.
  std::map<std::string, int> hits_;
  std::vector<uint8_t> states_;
};

TEST_F(DownloadJobQueueTest, CountersStartAtZeroAndSplitAtLastFollowsItsRules) {
  EXPECT_EQ(DownloadJobQueue::ByteProgress(), 0.0f);
  EXPECT_EQ(DownloadJobQueue::ItemProgress(), 0.0f);
  EXPECT_TRUE(DownloadJobQueue::IsIdle());
  // A queue without work reports its end on the first call.
  EXPECT_TRUE(DownloadJobQueue::Process());
  struct Case {
    const char* text;
    int skip;
    const char* expected;
  };
  // A skip of -1 gives the text before the last separator, other values start that many characters
  // from it. In "x|y|z" the last one is at index 3, so 1 gives "z" and -1 gives "x|y". A separator
  // at index 0 returns the text unchanged, and a missing one gives an empty text.
  for (const Case& c : {Case{"a|b", 1, "b"}, Case{"a|b", -1, "a"}, Case{"|b", 1, "|b"}, Case{"ab", -1, ""},
                        Case{"x|y|z", 1, "z"}, Case{"x|y|z", -1, "x|y"}, Case{"a|b", 0, "|b"}}) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.skip));
    EXPECT_EQ(BackgroundJob::SplitAtLast(c.text, "|", c.skip), c.expected);
  }
}

TEST_F(DownloadJobQueueTest, InstallsACompressedFileAndAnArchiveOnceEach) {
  const std::string body = Compressed(std::string(50000, 'm') + "end");
  const std::string archive = ArchiveOf({{"lua/a.lua", "return 1"}, {"lua/b.lua", "return 2"}});
  Serve("/one.txt", body);
  Serve("/scripts.bundle", archive);
  std::vector<std::string> done;
  auto record = [&](const ResourceFileEntry& e) { done.push_back(e.name); };
  DownloadJobQueue::AddDownload(Entry("one.txt", body), server_.Url("/one.txt"), Temp("one"), false, record);
  // The flag true marks the download as an archive, whose entries are installed under their own
  // names instead of the download's.
  DownloadJobQueue::AddDownload(Entry("scripts", archive), server_.Url("/scripts.bundle"), Temp("scripts"), true,
                                record);
  ASSERT_TRUE(RunQueue());

  EXPECT_EQ(test::ReadFileText(Data("one.txt")), std::string(50000, 'm') + "end");
  EXPECT_EQ(test::ReadFileText(Data("lua/a.lua")), "return 1");
  EXPECT_EQ(test::ReadFileText(Data("lua/b.lua")), "return 2");
  EXPECT_EQ(done.size(), 2u);
  EXPECT_EQ(Hits("/one.txt"), 1);
  EXPECT_EQ(Hits("/scripts.bundle"), 1);
  EXPECT_FALSE(fs::exists(Temp("one")));
  EXPECT_FALSE(fs::exists(Temp("scripts")));
  // Success is not reported to the sink; a state arrives there for a failed run.
  EXPECT_TRUE(states_.empty());
}

TEST_F(DownloadJobQueueTest, RetriesFromTheFirstByteUntilAnAttemptSucceeds) {
  const std::string body = Compressed(std::string(200000, 'r') + "tail");
  Serve("/r.bin", body, {Fault::Drop, Fault::NotFound, Fault::WrongBytes});
  float bytesAtCompletion = -1.0f;
  DownloadJobQueue::AddDownload(Entry("r.bin", body), server_.Url("/r.bin"), Temp("r"), false,
                                [&](const ResourceFileEntry&) { bytesAtCompletion = DownloadJobQueue::ByteProgress(); });
  ASSERT_TRUE(RunQueue());
  // Three failed requests and the one that succeeds.
  EXPECT_EQ(Hits("/r.bin"), 4);
  // The failed attempts' bytes were taken back out.
  EXPECT_FLOAT_EQ(bytesAtCompletion, 1.0f);
  EXPECT_EQ(test::ReadFileText(Data("r.bin")), std::string(200000, 'r') + "tail");
  EXPECT_TRUE(states_.empty());
}

TEST_F(DownloadJobQueueTest, ElevenFailedAttemptsStopTheRunAndKeepTheOldFile) {
  const std::string body = Compressed("new content");
  for (Fault fault : {Fault::NotFound, Fault::Drop, Fault::WrongBytes}) {
    SCOPED_TRACE(static_cast<int>(fault));
    states_.clear();
    // Without this the second fault would start at index 11 of its list and run out of faults
    // after nine requests, and the count checked below would include the earlier rounds.
    hits_.clear();
    folder_.Write("data/keep.txt", "old content");
    // Twenty faults are more than the queue will ask for, so the run has to end by its own limit
    // and not through a good answer.
    Serve("/keep.txt", body, std::vector<Fault>(20, fault));
    bool called = false;
    DownloadJobQueue::AddDownload(Entry("keep.txt", body), server_.Url("/keep.txt"), Temp("keep"), false,
                                  [&](const ResourceFileEntry&) { called = true; });
    ASSERT_TRUE(RunQueue());
    // The first attempt and ten retries.
    EXPECT_EQ(Hits("/keep.txt"), 11);
    EXPECT_EQ(states_, std::vector<uint8_t>{DownloadJobQueue::kFailedState});
    EXPECT_FALSE(called);
    EXPECT_EQ(test::ReadFileText(Data("keep.txt")), "old content");
    // The stopped queue keeps reporting its end, and a new run starts clean.
    EXPECT_TRUE(DownloadJobQueue::Process());
    EXPECT_TRUE(DownloadJobQueue::LastError().empty());
    EXPECT_EQ(states_.size(), 1u);
  }
}

TEST_F(DownloadJobQueueTest, AStalledTransferFailsItsAttemptAndIsFetchedAgain) {
  // The timeout is far shorter than the five seconds the server holds the answer, so the client
  // gives up first. The second request is past the single fault and is answered at once.
  DownloadJobQueue::SetStallTimeout(std::chrono::milliseconds(300));
  const std::string body = Compressed("after the stall");
  Serve("/s.txt", body, {Fault::Stall});
  DownloadJobQueue::AddDownload(Entry("s.txt", body), server_.Url("/s.txt"), Temp("s"), false, nullptr);
  ASSERT_TRUE(RunQueue());
  EXPECT_EQ(Hits("/s.txt"), 2);
  EXPECT_EQ(test::ReadFileText(Data("s.txt")), "after the stall");
}

TEST_F(DownloadJobQueueTest, FinishedDownloadsArePostProcessedInCompletionOrderBeforeArchives) {
  const std::string a = Compressed("A"), b = Compressed("B");
  Serve("/a", a);
  Serve("/b", b);
  // Written beside the data folder, not inside it, so p.txt can appear among the data only by
  // being unpacked.
  const std::string packaged = folder_.Write("packaged.bundle", ArchiveOf({{"p.txt", "P"}}));
  std::vector<std::string> order;
  auto record = [&](const ResourceFileEntry& e) { order.push_back(e.name); };
  // b completes first, then a; neither is post-processed before Process runs.
  DownloadJobQueue::AddDownload(Entry("b", b), server_.Url("/b"), Temp("b"), false, record);
  // Waiting for the queue to go idle before adding the next download fixes the completion order as
  // b, then a. Idle means here that no transfer is running; post-processing is still to come.
  StepUntil([] { return DownloadJobQueue::IsIdle(); });
  DownloadJobQueue::AddDownload(Entry("a", a), server_.Url("/a"), Temp("a"), false, record);
  StepUntil([] { return DownloadJobQueue::IsIdle(); });
  DownloadJobQueue::EnqueueArchiveUrl("file://" + packaged);
  ASSERT_TRUE(order.empty());
  // Both transfers are complete, but no item counts as done before its post-processing.
  EXPECT_FLOAT_EQ(DownloadJobQueue::ItemProgress(), 0.0f);

  bool archiveBeforeDownloads = false;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool finished = false;
  while (!finished && std::chrono::steady_clock::now() < bound) {
    Frame();
    // Looks at the disk between the frame and Process, so an archive unpacked while a callback is
    // still outstanding is caught in the next round.
    if (fs::exists(Data("p.txt")) && order.size() < 2) archiveBeforeDownloads = true;
    finished = DownloadJobQueue::Process();
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(archiveBeforeDownloads);
  EXPECT_EQ(test::ReadFileText(Data("p.txt")), "P");
}

TEST_F(DownloadJobQueueTest, FailedPostProcessingOrArchiveFetchFailsTheRun) {
  folder_.Write("data/d.txt", "old d");
  // Entry is computed from these same bytes, so the size and MD5 match and the download itself
  // succeeds. The failure comes from unpacking, after the transfer.
  const std::string garbage = "\x07\x05not an lz4 chunk stream";
  Serve("/d.txt", garbage);
  bool called = false;
  DownloadJobQueue::AddDownload(Entry("d.txt", garbage), server_.Url("/d.txt"), Temp("d"), false,
                                [&](const ResourceFileEntry&) { called = true; });
  ASSERT_TRUE(RunQueue());
  EXPECT_EQ(states_, std::vector<uint8_t>{DownloadJobQueue::kFailedState});
  EXPECT_FALSE(called);
  EXPECT_EQ(test::ReadFileText(Data("d.txt")), "old d");
  EXPECT_FALSE(fs::exists(Temp("d")));
  // No name in the data folder may contain '~' after the failed installation.
  for (const auto& item : fs::directory_iterator(folder_.root() / "data"))
    EXPECT_EQ(item.path().filename().string().find('~'), std::string::npos) << item.path();

  // A packaged archive that cannot be fetched is a failure too, not a success.
  states_.clear();
  // No handler was registered for this path.
  DownloadJobQueue::EnqueueArchiveUrl(server_.Url("/missing.bundle"));
  ASSERT_TRUE(RunQueue());
  EXPECT_EQ(states_, std::vector<uint8_t>{DownloadJobQueue::kFailedState});

  // So is an archive whose entry would leave the data folder.
  states_.clear();
  const std::string outside = folder_.Write("outside.txt", "mine");
  // Seen from the data folder, this entry name leads to the outside.txt written just above, whose
  // content shows whether the entry was unpacked there.
  const std::string evil = ArchiveOf({{"../outside.txt", "overwritten"}});
  Serve("/evil.bundle", evil);
  DownloadJobQueue::AddDownload(Entry("evil", evil), server_.Url("/evil.bundle"), Temp("evil"), true, nullptr);
  ASSERT_TRUE(RunQueue());
  EXPECT_EQ(states_, std::vector<uint8_t>{DownloadJobQueue::kFailedState});
  EXPECT_EQ(test::ReadFileText(outside), "mine");
}

TEST_F(DownloadJobQueueTest, ResetDuringATransferStopsItAndTheNextRunStartsClean) {
  const std::string body = Compressed("second run");
  Serve("/t.txt", body, {Fault::Stall});
  DownloadJobQueue::AddDownload(Entry("t.txt", body), server_.Url("/t.txt"), Temp("t"), false, nullptr);
  // Queued behind the stalled download. Reset has to discard it as well, or the later Process
  // calls would try to fetch a file that does not exist and report a failure.
  DownloadJobQueue::EnqueueArchiveUrl("file:///nowhere.bundle");
  // The handler counts the request before it stalls, so one hit means that the transfer is open
  // and waiting when Reset comes.
  StepUntil([this] { return Hits("/t.txt") == 1; });
  EXPECT_FALSE(DownloadJobQueue::IsIdle());
  EXPECT_FALSE(DownloadJobQueue::Process());
  DownloadJobQueue::Reset();
  EXPECT_TRUE(DownloadJobQueue::IsIdle());
  EXPECT_EQ(DownloadJobQueue::ByteProgress(), 0.0f);
  EXPECT_EQ(DownloadJobQueue::ItemProgress(), 0.0f);
  // Lets the held answer go out now, after the reset, to show that a late response does not
  // install the file or report a state.
  server_.Release();
  for (int i = 0; i < 20; ++i) Frame();  // the aborted request's last callbacks arrive and change nothing
  EXPECT_TRUE(DownloadJobQueue::Process());
  EXPECT_TRUE(states_.empty());
  EXPECT_FALSE(fs::exists(Data("t.txt")));

  // The request count survives the reset, so this request is past the single stall and gets the
  // body directly.
  DownloadJobQueue::AddDownload(Entry("t.txt", body), server_.Url("/t.txt"), Temp("t"), false, nullptr);
  ASSERT_TRUE(RunQueue());
  EXPECT_EQ(test::ReadFileText(Data("t.txt")), "second run");
  EXPECT_TRUE(states_.empty());
}

// The child side of the kill test below: one archive download, run to its end.
TEST(DownloadJobQueueChild, DISABLED_RunArchiveDownload) {
  const char* data = std::getenv("MOON_KILL_DATA");
  const char* url = std::getenv("MOON_KILL_URL");
  if (data == nullptr || url == nullptr) GTEST_SKIP() << "run by the kill test only";
  const std::string persistent = std::string("--persistent-data-path=") + data;
  const char* argv[] = {"moonport", persistent.c_str()};
  // Points the application at the parent's data folder before the player is created, so the child
  // installs over the files the parent watches.
  engine::Application::Configure(2, argv);
  engine::ManualClock clock;
  engine::Player player(clock);
  DownloadJobQueue::AddDownload({"bundle", 0, ""}, url, std::string(data) + "/.downloads/bundle.part", true, nullptr);
  do {
    clock.Advance(0.02);
    player.Step();
    // The pause between calls of Process gives the parent time to notice progress and kill the
    // child in the middle of the installation.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (!DownloadJobQueue::Process());
}

// Starts a second process that installs 60 files, kills it partway, and checks that each file is
// completely old or completely new. Then it runs the same update in this process to its end.
TEST_F(DownloadJobQueueTest, AKilledUpdateLeavesOldOrNewFilesAndTheNextRunCompletes) {
  std::map<std::string, std::string> before, after;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "f/" + std::to_string(i);
    before[name] = "old " + std::to_string(i);
    // New files are at least 150000 bytes and old ones at most 6, so the size alone tells them
    // apart.
    after[name] = std::string(150000 + i, static_cast<char>('a' + i % 26));
    folder_.Write("data/" + name, before[name]);
  }
  const std::string archive = ArchiveOf(after);
  Serve("/kill.bundle", archive);

  // The child is this same test binary, found through Linux's /proc, and the filter narrows it to
  // the one child test.
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=DownloadJobQueueChild.DISABLED_RunArchiveDownload";
  const std::string dataVar = "MOON_KILL_DATA=" + folder_.Path("data");
  const std::string urlVar = "MOON_KILL_URL=" + server_.Url("/kill.bundle");
  // The array holds bare pointers into the current environment and into dataVar and urlVar, so
  // those strings must live until posix_spawn has returned. The null pointer marks its end.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(dataVar.c_str()));
  env.push_back(const_cast<char*>(urlVar.c_str()));
  env.push_back(nullptr);
  char* args[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()),
                  const_cast<char*>("--gtest_also_run_disabled_tests"), nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, args, env.data()), 0);

  // Compares whole contents, so a file that was written halfway counts as neither old nor new.
  auto count = [&](const std::map<std::string, std::string>& files) {
    int n = 0;
    for (const auto& [name, content] : files) n += test::ReadFileText(Data(name)) == content;
    return n;
  };
  // New files are the large ones; their sizes are cheap to watch.
  auto renewedSoFar = [&] {
    int n = 0;
    std::error_code ec;
    // On an error file_size returns the largest value of its type, which matches no expected size,
    // so a file that is missing at that moment is simply not counted.
    for (const auto& [name, content] : after) n += fs::file_size(Data(name), ec) == content.size();
    return n;
  };
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (renewedSoFar() < 10 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // SIGKILL cannot be caught, so the child gets no chance to clean up or finish a file.
  kill(child, SIGKILL);
  int status = 0;
  // Waits until the child is really gone, so that nothing changes the files while they are
  // compared.
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed";

  const int renewed = count(after);
  EXPECT_GE(renewed, 10);
  // With all 60 renewed the kill would have come too late to interrupt anything.
  EXPECT_LT(renewed, 60);
  // Old and new contents differ for every name, so no file is counted twice. With 25 renewed
  // files, for example, exactly 35 must still be old.
  EXPECT_EQ(count(before) + renewed, 60) << "a file is neither its old nor its new self";

  // The next start runs the update again and completes it.
  DownloadJobQueue::AddDownload({"bundle", 0, ""}, server_.Url("/kill.bundle"), Temp("bundle"), true, nullptr);
  ASSERT_TRUE(RunQueue());
  EXPECT_TRUE(states_.empty());
  EXPECT_EQ(count(after), 60);
  // The search covers subfolders too, so partial files left by the killed child must be gone as
  // well as those of this run.
  for (const auto& item : fs::recursive_directory_iterator(folder_.root() / "data"))
    EXPECT_FALSE(item.path().string().ends_with(ResourceUpdateManager::kPartSuffix)) << item.path();
}

}  // namespace
}  // namespace moon::res
