// The log-file writer in a running player: what reaches the file and when,
// encrypted lines and the decrypter, the trim at the threshold, and what
// happens on errors and scene loads.
#include "diagnostics/LogFileWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "engine/time/ManualClock.h"
#include "support/PersistentFolder.h"
#include "support/FileText.h"

namespace moon::diag {
namespace {

namespace fs = std::filesystem;
using engine::Debug;

// Checks only the shape of a time stamp, so the tests do not depend on the time of day. It is
// joined into larger patterns by Matches' callers.
const std::string kStamp = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d";


// The member order matters: player_ takes clock_, so the clock comes first, and folder_ is
// destroyed last. The destructor clears the scenes while all three still exist.
class LogFileWriterTest : public ::testing::Test {
 protected:
  LogFileWriterTest() : player_(clock_) { Debug::SetConsoleOutput(false); }
  ~LogFileWriterTest() override {
    engine::SceneManager::ClearScenes();
    Debug::SetConsoleOutput(true);
  }

  // Subscribing and logging only queue work for the writer; a test has to run a frame before it
  // looks at the file.
  void Frame() {
    clock_.Advance(1.0 / 30);
    player_.Step();
  }
  std::string File(const std::string& name) { return moon::test::ReadFileText(folder_.root() / name); }
  // regex_match has to cover the whole text, so an extra, missing or repeated line fails the test
  // as well as a wrong one.
  void Matches(const std::string& text, const std::string& pattern) {
    EXPECT_TRUE(std::regex_match(text, std::regex(pattern))) << text;
  }

  test::PersistentFolder folder_;
  engine::ManualClock clock_;
  engine::Player player_;
};

TEST_F(LogFileWriterTest, LinesReachTheFileInLoggingOrderFromTheFirstFrameOn) {
  LogFileWriter::Subscribe(nullptr, "game.log", "");
  // Logged after Subscribe but before the first frame, so the expected text below leaves it out:
  // the writer listens only from its first frame.
  Debug::Log("before the writer started");
  Frame();
  Debug::Log("one");
  Debug::LogWarning("two\nthree");
  Frame();
  Debug::LogError("four");
  Frame();
  // One mark for the new file, one time stamp per record.
  Matches(File("game.log"), "\xEF\xBB\xBF" + kStamp + " Log: one\n" + kStamp + " Warning: two\nthree\n" + kStamp +
                                " Error: four\n");
}

TEST_F(LogFileWriterTest, EncryptedRecordsAreOneLineEachAndTheDecrypterReadsThemBack) {
  LogFileWriter::Subscribe(nullptr, "secret.log", "MoonLog1");
  Frame();
  Debug::Log("the password is hunter2\nsecond line");
  Debug::Log("two");
  Frame();
  const std::string encrypted = File("secret.log");
  // The Base64 alphabet has no line break, so the two records give exactly two lines although the
  // first message contains a line break itself.
  Matches(encrypted, "\xEF\xBB\xBF[A-Za-z0-9+/]+=*\n[A-Za-z0-9+/]+=*\n");

  // As a trimmed log would start: the two number lines stay as they are.
  const fs::path input = folder_.root() / "trimmed.log";
  // substr(3) drops the three-byte mark, so the number lines come first. The unnamed stream closes
  // at the end of the statement, which puts the whole file on disk before the tool runs.
  std::ofstream(input, std::ios::binary) << "10485761\n1048577\n" << encrypted.substr(3);
  const fs::path output = folder_.root() / "plain.txt";
  const std::string command = std::string(MOON_LOG_DECRYPT_TOOL) + " --key MoonLog1 " + input.string() + " " +
                              output.string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The literal is split after \xBF because a hex escape takes every hex digit that follows, and
  // the digits of the number would become part of it. The mark is expected although the input had
  // none, so the tool writes its own.
  Matches(moon::test::ReadFileText(output), "\xEF\xBB\xBF" "10485761\n1048577\n" + kStamp + " Log: the password is hunter2\nsecond line\n" +
                             kStamp + " Log: two\n");

  // Without a key the writer's own decryption does nothing at all.
  LogFileWriter::SetKey("");
  LogFileWriter::DecryptLogFile(input, folder_.root() / "none.txt");
  EXPECT_FALSE(fs::exists(folder_.root() / "none.txt"));
}

TEST_F(LogFileWriterTest, LinesThatCannotBeEncryptedAreNotWrittenInClear) {
  std::vector<std::string> errors;
  // The handler captures errors by reference, so it has to be removed before that vector goes out
  // of scope.
  const int token = Debug::AddHandler([&](engine::LogType type, const std::string& message, const std::string&) {
    if (type == engine::LogType::Error) errors.push_back(message);
  });
  LogFileWriter::Subscribe(nullptr, "short.log", "7-chars");
  Frame();
  Debug::Log("the password is hunter2");
  Frame();
  // A second frame after the failure shows that the problem is reported once and not again on each
  // frame.
  Frame();
  Debug::RemoveHandler(token);
  EXPECT_FALSE(fs::exists(folder_.root() / "short.log"));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cannot be encrypted"), std::string::npos) << errors[0];
  // The report must not carry the key, because log messages also reach the console and other
  // handlers.
  EXPECT_EQ(errors[0].find("7-chars"), std::string::npos);
}

// Lines of 100 bytes up to `length`, the last one cut to fit.
std::string LongLog(std::size_t length) {
  std::string text;
  text.reserve(length + 100);
  char line[128];
  for (int i = 0; text.size() < length; ++i) {
    // Each line is 9 digits, a space, 89 digits and a line break: 100 bytes, which fits the buffer
    // with its end mark. The running number makes every line different, so a tail cut at the wrong
    // line cannot match by chance.
    std::snprintf(line, sizeof line, "%09d %089d\n", i, 0);
    text += line;
  }
  // For a length of 250, three lines make 300 bytes; the cut leaves 50 of the third, and its last
  // byte becomes a line break. The length must be above 0, since back() needs a character.
  text.resize(length);
  text.back() = '\n';
  return text;
}

// Where the kept part starts: at the first line after whose end a reader
// taking blocks of kTrimReadBuffer bytes has passed the cut offset.
std::size_t KeptFrom(const std::string& text, std::size_t cut) {
  const std::size_t block = LogFileWriter::kTrimReadBuffer;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // Rounds the line's end up to the end of its read block, or to the end of the text. With
    // blocks of 1000, a cut at 1050 and 100-byte lines, the line break at 999 gives 1000, which is
    // not past the cut; the one at 1099 gives 2000, so the kept part starts at 1000.
    const std::size_t position = std::min(text.size(), (end / block + 1) * block);
    if (position > cut) return start;
  }
  return text.size();
}

TEST_F(LogFileWriterTest, AtItsStartAFileOverTheThresholdIsCutToItsTail) {
  const std::size_t threshold = LogFileWriter::kTrimThreshold;
  // A file of exactly the threshold size is left alone; only a larger one is trimmed.
  std::ofstream(folder_.root() / "even.log", std::ios::binary) << LongLog(threshold);
  LogFileWriter::Subscribe(nullptr, "even.log", "");
  Frame();
  EXPECT_EQ(fs::file_size(folder_.root() / "even.log"), threshold);

  // One byte over; and a cut offset inside a read block, where the block
  // size decides which line comes first.
  for (std::size_t over : {std::size_t{1}, std::size_t{1124}}) {
    const std::string log = LongLog(threshold + over);
    std::ofstream(folder_.root() / "over.log", std::ios::binary) << log;
    // A new writer (the old one destroyed) trims at its own start.
    engine::EngineObject::Destroy(LogFileWriter::Instance()->gameObject());
    Frame();
    LogFileWriter::Subscribe(nullptr, "over.log", "");
    Frame();
    // The cut offset moves with the file size, so the part after it stays the same length however
    // far the file is over.
    const std::size_t cut = LogFileWriter::kTrimCut + over;
    const std::size_t kept = KeptFrom(log, cut);
    ASSERT_EQ(log[kept - 1], '\n');
    // The kept part may start before the cut, by less than one read block plus one line. If it
    // started after the cut, the unsigned difference would wrap to a huge value and fail here.
    EXPECT_LT(cut - kept, LogFileWriter::kTrimReadBuffer + 100);
    const std::string trimmed = File("over.log");
    // A trimmed file begins with its old size and the cut offset, each on its own line.
    const std::string header = std::to_string(threshold + over) + "\n" + std::to_string(cut) + "\n";
    ASSERT_EQ(trimmed.size(), header.size() + log.size() - kept) << over;
    // Comparing inside EXPECT_TRUE keeps a failure from printing the whole log twice.
    EXPECT_TRUE(trimmed.compare(0, header.size(), header) == 0);
    EXPECT_TRUE(trimmed.compare(header.size(), std::string::npos, log, kept) == 0);
    EXPECT_FALSE(fs::exists(folder_.root() / ("over.log" + std::string(LogFileWriter::kTrimSuffix))));

    Debug::Log("after the trim");
    Frame();
    Matches(File("over.log").substr(trimmed.size()), kStamp + " Log: after the trim\n");
  }
}

TEST_F(LogFileWriterTest, AFailedTrimStillLeavesTheWriterListening) {
  const std::string over = LongLog(LogFileWriter::kTrimThreshold + 10);
  std::ofstream(folder_.root() / "big.log", std::ios::binary) << over;
  // A directory that already has the name of the trim's temporary file makes the trim fail.
  fs::create_directory(folder_.root() / ("big.log" + std::string(LogFileWriter::kTrimSuffix)));
  LogFileWriter::Subscribe(nullptr, "big.log", "");
  Frame();
  Debug::Log("still written");
  Frame();
  const std::string text = File("big.log");
  ASSERT_GT(text.size(), over.size());
  // The old content is still there in full. The report of the failed trim follows it in the same
  // file, so the writer was already listening when the trim failed.
  EXPECT_EQ(text.compare(0, over.size(), over), 0);
  Matches(text.substr(over.size()), kStamp + " Error: LogFileWriter: the log was not trimmed: [^\n]*\n" + kStamp +
                                        " Log: still written\n");
}

TEST_F(LogFileWriterTest, AWriteErrorKeepsTheEntriesForTheNextFrame) {
  LogFileWriter::Subscribe(nullptr, "blocked.log", "");
  Frame();
  fs::create_directory(folder_.root() / "blocked.log");  // appending fails
  Debug::Log("a");
  Debug::Log("b");
  Frame();
  auto writer = LogFileWriter::Instance();
  // A failed write leaves the queue as it was, and the report of the failure joins it at the end.
  // That is why the exception is the last line in the file after the next frame.
  ASSERT_EQ(writer->queue().size(), 3u);  // a, b and the engine's report of the error
  EXPECT_EQ(writer->queue()[0].message, "a");
  fs::remove(folder_.root() / "blocked.log");
  Frame();
  EXPECT_TRUE(writer->queue().empty());
  Matches(File("blocked.log"), "\xEF\xBB\xBF" + kStamp + " Log: a\n" + kStamp + " Log: b\n" + kStamp +
                                   " Exception: IoError: [^\n]*blocked.log[^\n]*\n");
}

TEST_F(LogFileWriterTest, TheWriterOutlivesSceneLoadsAndStopsWhenDestroyed) {
  engine::SceneManager::RegisterScene("next", [] {});
  std::vector<std::string> heard;
  auto listener = [&](const std::string& message, const std::string&, engine::LogType) { heard.push_back(message); };
  LogFileWriter::Subscribe(listener, "scenes.log", "");
  LogFileWriter::Subscribe(nullptr, "scenes.log", "");  // a second subscribe listens once
  Frame();
  engine::SceneManager::LoadScene("next");
  Frame();
  Debug::Log("after the load");
  Frame();
  Matches(File("scenes.log"), "\xEF\xBB\xBF" + kStamp + " Log: after the load\n");
  // The listener from the first call still hears the message, so the second call with a null
  // listener did not remove it, and the message arrives once.
  EXPECT_EQ(heard, std::vector<std::string>{"after the load"});

  // Taken before Destroy, because the queue is read after the writer is gone: a stopped writer
  // must not go on collecting lines.
  auto writer = LogFileWriter::Instance();
  engine::EngineObject::Destroy(writer->gameObject());
  Frame();
  Debug::Log("nobody writes this");
  EXPECT_TRUE(writer->queue().empty());
  EXPECT_EQ(heard.size(), 1u);
}

}  // namespace
}  // namespace moon::diag
