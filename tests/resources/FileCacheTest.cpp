// The file cache and its stream operations: archives unpacked and compared
// file by file with what was packed, names that would leave the folder,
// damaged and cut archives (old files stay), the routine forms on the global
// runner, and the shared instance across releases.
#include "resources/FileCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/CoroutineRunner.h"
#include "core/Exception.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Device.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/BundleArchive.h"
#include "resources/Lz4ChunkStream.h"
#include "resources/ResourceBootstrap.h"
#include "support/AppFolders.h"
#include "support/FileText.h"
#include "support/LogCapture.h"

namespace moon::res {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Tree = std::map<std::string, std::string>;

// The seed is fixed, so the same call gives the same bytes on each run and a failure can be
// repeated. Each character is the low byte of one generator value, so the text may hold zero bytes
// and barely compresses.
std::string RandomText(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(size, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// The map hands its names over in ascending order, and the damage tests count on that when they
// take entries[1] for the second name. Each source is compressed before Build lays the entries
// out.
Bytes Archive(const Tree& files) {
  std::vector<BundleEntrySource> sources;
  for (const auto& [name, content] : files) {
    BundleEntrySource s;
    s.name = name;
    s.content.assign(content.begin(), content.end());
    s.Compress();
    sources.push_back(std::move(s));
  }
  return BundleArchiveIo::Build(sources);
}

// Every regular file under root, by its relative name.
Tree ReadTree(const fs::path& root) {
  Tree tree;
  // The generic form uses forward slashes, so a key reads "scripts/main.lua" just as in the packed
  // tree. Empty folders leave no key and go unnoticed in a comparison.
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file()) tree[item.path().lexically_relative(root).generic_string()] = test::ReadFileText(item);
  return tree;
}

// Fixture that gives each test its own temporary folder, with "data" below it as the unpack
// target. The cache under test is a process-wide shared instance, so it has to be dropped between
// tests or its counters would carry over.
class FileCacheTest : public ::testing::Test {
 protected:
  // The routine forms take no target folder. They write below the application's data folder, so
  // that folder is pointed at Data() before a test starts one.
  void SetUp() override {
    moon::test::UseAppFolders(folder_.Path("data"));
    fs::create_directories(folder_.root() / "data");
  }
  void TearDown() override { FileCache::ReleaseInstance(); }

  // The clock moves before the step, so routines resumed in this step already see the 20 ms as
  // passed.
  void Frame() {
    clock_.Advance(0.02);
    player_.Step();
  }
  // Runs a routine on the global runner to its end; the reason it ended.
  app::RoutineEndReason RunToEnd(engine::Routine routine, int* frames = nullptr) {
    // Stays empty until the runner reports the end through the callback, which makes it both the
    // loop's stop signal and the result.
    std::optional<app::RoutineEndReason> ended;
    app::CoroutineRunner::Start(std::move(routine), [&](const auto&, app::RoutineEndReason r) { ended = r; });
    int n = 0;
    // The bound keeps a routine that never ends from hanging the test: 10000 frames are 200
    // seconds of manual time but need no real waiting. Such a routine is reported as TimedOut.
    while (!ended && n < 10000) {
      Frame();
      ++n;
    }
    if (frames) *frames = n;
    return ended.value_or(app::RoutineEndReason::TimedOut);
  }
  fs::path Data() const { return folder_.root() / "data"; }

  test::LogCapture log_;
  lua::test::TempFolder folder_;
  // Must stay declared before player_, which is built from it. Members are created in declaration
  // order and destroyed in reverse.
  engine::ManualClock clock_;
  engine::Player player_{clock_};
};

// The entries cover an empty file, nested folders that do not exist yet, 40,000 bytes of noise and
// a file of 1,501,000 bytes that is mostly one letter. "version" and "myversion" form a pair: only
// the first is renamed when stored.
const Tree kTree = {
    {"a.txt", "alpha"},
    {"empty.bin", ""},
    {"scripts/main.lua", "print('moon')\n"},
    {"scripts/deep/er/noise.bin", RandomText(40000, 7)},
    {"big.bin", std::string(1500000, 'z') + RandomText(1000, 3)},
    {"version", "1.2.3"},
    {"myversion", "contains the special name"},
};

TEST_F(FileCacheTest, UnpackStoresEveryEntryAsPacked) {
  const Bytes archive = Archive(kTree);
  // The flag counter belongs to the process, not to this test, so only its growth is compared.
  const int flaggedBefore = engine::Device::NoBackupFlagCount();
  FileCache::SharedUnpack(archive, Data().string() + "/");

  Tree expected = kTree;
  // Only the exact special name gets the special suffix.
  expected["version.txt"] = expected["version"];
  // The content was copied to the new key first; erasing the old key then leaves seven expected
  // files, the same number as was packed.
  expected.erase("version");
  EXPECT_EQ(ReadTree(Data()), expected);
  // Each stored file is flagged once, the empty one included.
  EXPECT_EQ(engine::Device::NoBackupFlagCount() - flaggedBefore, static_cast<int>(kTree.size()));
  EXPECT_TRUE(FileCache::Shared()->released());

  // The released shared instance still serves the next unpack.
  FileCache::SharedUnpack(Archive({{"a.txt", "again"}}), Data().string() + "/");
  EXPECT_EQ(test::ReadFileText(Data() / "a.txt"), "again");
}

TEST_F(FileCacheTest, ArchiveInPiecesAndEmptyArchive) {
  const Bytes archive = Archive(kTree);
  ResourceBootstrap cache;
  EXPECT_THROW(cache.Unpack({}, Data().string() + "/"), core::FormatError);  // no index at all
  ResourceBootstrap pieces;
  // The smallest valid archive: an index of just 8 bytes that names no entries. Unlike the empty
  // input above it is accepted, and it writes nothing.
  pieces.Unpack(Bytes{8, 0, 0, 0, 0, 0, 0, 0}, Data().string() + "/");
  EXPECT_TRUE(ReadTree(Data()).empty());

  ResourceBootstrap streamed;
  // Fewer than 8 bytes first: nothing happens; then the rest in odd pieces.
  streamed.Write(std::span(archive).first(5));
  // The first write is too short to hold even the index size and entry count, so no entry can be
  // done yet.
  EXPECT_EQ(streamed.doneCount(), 0);
  // The piece size matches no entry or buffer size, so borders fall in the middle of index and
  // payload data. The min keeps the last subspan inside the archive, since asking a span for more
  // than it has is undefined.
  for (size_t at = 5; at < archive.size(); at += 4099)
    streamed.Write(std::span(archive).subspan(at, std::min<size_t>(4099, archive.size() - at)));
  EXPECT_EQ(streamed.doneCount(), static_cast<int>(kTree.size()));
  EXPECT_FLOAT_EQ(streamed.Progress(), 1.0f);
  EXPECT_EQ(test::ReadFileText(Data() / "big.bin"), kTree.at("big.bin"));
}

TEST_F(FileCacheTest, NamesThatLeaveTheFolderRefuseTheWholeArchive) {
  // Lies directly above the data folder, which is where both "../outside.txt" and
  // "x/../../outside.txt" lead when resolved from there.
  const std::string outside = folder_.Write("outside.txt", "mine");
  folder_.Write("data/a.txt", "old");
  // Entries are packed in name order. The first two names and the empty one sort before "a.txt",
  // but "x/../../outside.txt" sorts after it. In that case a check made entry by entry would
  // already have replaced a.txt, so finding "old" shows that the names are checked before anything
  // is stored.
  for (const std::string name : {"../outside.txt", "/tmp/moon-abs.txt", "x/../../outside.txt", ""}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(FileCache::SharedUnpack(Archive({{"a.txt", "new"}, {name, "evil"}}), Data().string() + "/"),
                 core::ArgumentError);
    EXPECT_EQ(test::ReadFileText(Data() / "a.txt"), "old");
  }
  EXPECT_EQ(test::ReadFileText(outside), "mine");
  EXPECT_FALSE(fs::exists("/tmp/moon-abs.txt"));
  EXPECT_EQ(ReadTree(Data()).size(), 1u);
}

TEST_F(FileCacheTest, DamagedOrCutArchivesFailAndKeepOldFiles) {
  folder_.Write("data/b.txt", "old b");
  folder_.Write("data/c.txt", "old c");
  const Tree files = {{"a.txt", std::string(3000, 'a')}, {"b.txt", std::string(3000, 'b')}, {"c.txt", "c"}};
  Bytes archive = Archive(files);
  BundleIndex index;
  const auto entries = *index.ParseIndex(archive, 0, static_cast<int>(archive.size()));
  // Payloads follow the index back to back, so the second one starts after the index and the first
  // entry's stored bytes.
  const size_t secondPayload = static_cast<size_t>(index.indexSize + entries[0].storedSize);

  Bytes damaged = archive;
  // XOR with a non-zero value changes each byte it touches, so the damage cannot leave the data as
  // it was. The first five bytes of the payload stay intact, as does the whole of the first entry.
  for (size_t i = secondPayload + 5; i < secondPayload + static_cast<size_t>(entries[1].storedSize); ++i)
    damaged[i] ^= 0x5A;
  EXPECT_THROW(FileCache::SharedUnpack(damaged, Data().string() + "/"), core::IoError);
  EXPECT_EQ(test::ReadFileText(Data() / "a.txt"), files.at("a.txt"));  // stored before the damage
  // The failure comes while b.txt is being replaced, yet its old content is still there: a file is
  // exchanged only once its new content is complete. c.txt comes later and is never reached.
  EXPECT_EQ(test::ReadFileText(Data() / "b.txt"), "old b");
  EXPECT_EQ(test::ReadFileText(Data() / "c.txt"), "old c");

  // Leaves three bytes of the second payload. Running out of data is a FormatError, while the
  // altered payload above gives an IoError.
  const Bytes cut(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(secondPayload + 3));
  EXPECT_THROW(FileCache::SharedUnpack(cut, Data().string() + "/"), core::FormatError);
  EXPECT_EQ(test::ReadFileText(Data() / "b.txt"), "old b");

  // An index that does not fit the 10240-byte buffer.
  Bytes huge;
  BundleArchiveIo::WriteInt32(huge, 20000);
  BundleArchiveIo::WriteInt32(huge, 1);
  // The claimed 20000 bytes are really present, so the refusal is due to the index size and not to
  // missing data.
  huge.resize(20000);
  EXPECT_THROW(FileCache::SharedUnpack(huge, Data().string() + "/"), core::FormatError);

  // Leftovers of the failed stores are gone; only whole files remain.
  EXPECT_EQ(ReadTree(Data()).size(), 3u);
}

TEST_F(FileCacheTest, UnpackRoutineStoresOneEntryPerWaitAndFailsOnABadEntry) {
  Tree files;
  for (int i = 0; i < 5; ++i) files["f" + std::to_string(i)] = std::string(100 + i, 'q');
  int frames = 0;
  EXPECT_EQ(RunToEnd(FileCache::SharedUnpackRoutine(Archive(files)), &frames), app::RoutineEndReason::Completed);
  // At least one frame for each of the five entries. The bound is a lower one because the routine
  // may wait more often.
  EXPECT_GE(frames, 5);
  EXPECT_EQ(ReadTree(Data()), files);

  // A damaged entry fails the routine; the entries before it stay.
  Bytes flags = Archive({{"g0", "fine"}, {"g1", std::string(2000, 'x')}});
  BundleIndex index;
  const auto entries = *index.ParseIndex(flags, 0, static_cast<int>(flags.size()));
  // This offset is the first byte of g1's payload, so g0 is still intact and gets stored before
  // the routine fails.
  flags[static_cast<size_t>(index.indexSize + entries[0].storedSize)] = 0x07;  // unsupported flags
  EXPECT_EQ(RunToEnd(FileCache::SharedUnpackRoutine(flags)), app::RoutineEndReason::Failed);
  EXPECT_EQ(test::ReadFileText(Data() / "g0"), "fine");
  EXPECT_FALSE(fs::exists(Data() / "g1"));
}

TEST_F(FileCacheTest, ReleaseInstanceGivesAFreshInstance) {
  // Holding the old instance keeps it alive after the release. A new one therefore cannot be given
  // the same address, which makes the later comparison of pointers meaningful.
  std::shared_ptr<FileCache> first = FileCache::Shared();
  EXPECT_EQ(FileCache::Shared(), first);
  FileCache::SharedUnpack(Archive({{"a", "1"}}), Data().string() + "/");
  // Shows that the static call worked on this very instance and not on one of its own.
  EXPECT_EQ(first->doneCount(), 1);
  FileCache::ReleaseInstance();
  std::shared_ptr<FileCache> second = FileCache::Shared();
  EXPECT_NE(second, first);
  EXPECT_FALSE(second->released());
  EXPECT_EQ(second->doneCount(), 0);
  EXPECT_FLOAT_EQ(FileCache::SharedProgress(), 0.0f);
}

TEST_F(FileCacheTest, StreamOperationsRoundTripAndFailCleanly) {
  // 1,205,000 bytes, more than one copy buffer of 1,000,000, so the data has to cross a chunk
  // border. It mixes a part that compresses well with one that does not.
  const std::string content = std::string(1200000, 'k') + RandomText(5000, 11);
  const Bytes bytes(content.begin(), content.end());
  const std::string packed = folder_.Path("packed.lz4");
  ASSERT_TRUE(FileCache::SharedCompressToFile(bytes, packed));
  const std::string packedText = test::ReadFileText(packed);
  const Bytes stream(packedText.begin(), packedText.end());
  EXPECT_EQ(FileCache::SharedDecompress(stream), bytes);
  // An empty stream is a valid stream of no bytes, unlike an empty archive, which is refused.
  EXPECT_TRUE(FileCache::SharedDecompress({}).empty());

  const std::string source = folder_.Write("plain.bin", content);
  ASSERT_TRUE(FileCache::SharedCompressFile(source, folder_.Path("file.lz4")));
  EXPECT_EQ(RunToEnd(FileCache::SharedDecompressFileRoutine(folder_.Path("file.lz4"), folder_.Path("out.bin"))),
            app::RoutineEndReason::Completed);
  EXPECT_EQ(test::ReadFileText(folder_.Path("out.bin")), content);

  // The forms that write files report failure by returning false, for a target that cannot be
  // opened as well as for a missing source. The form that returns bytes throws instead, as the
  // last check shows.
  EXPECT_FALSE(FileCache::SharedDecompressToFile(stream, folder_.Path("no/such/folder/x.bin")));
  EXPECT_FALSE(FileCache::SharedCompressFile(folder_.Path("missing.bin"), folder_.Path("y.lz4")));
  // A damaged stream leaves no partial file behind.
  Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
  EXPECT_FALSE(FileCache::SharedDecompressToFile(cut, folder_.Path("cut.bin")));
  EXPECT_FALSE(fs::exists(folder_.Path("cut.bin")));
  EXPECT_THROW(FileCache::SharedDecompress(cut), EndOfStreamError);
}

TEST_F(FileCacheTest, StoppedDecompressionKeepsExactlyTheChunksWritten) {
  const std::string content = RandomText(1500000, 5);
  // 1,500,000 bytes make a full chunk and a second one of 500,000, so there is still work left
  // when the stop arrives.
  const Bytes stream = Lz4ChunkCompress(Bytes(content.begin(), content.end()));
  const std::string out = folder_.Path("partial.bin");
  std::optional<app::RoutineEndReason> ended;
  auto record = app::CoroutineRunner::Start(FileCache::SharedDecompressToFileRoutine(stream, out),
                                            [&](const auto&, app::RoutineEndReason r) { ended = r; });
  // Stopped right after the step that wrote the first chunk of the 1,000,000-byte buffer.
  for (int i = 0; i < 10 && !(fs::exists(out) && fs::file_size(out) > 0); ++i) Frame();
  // The request alone does not end the routine. One more frame lets the runner act on it and call
  // back, and only then is the reason set.
  record->RequestStop();
  Frame();
  ASSERT_EQ(ended, app::RoutineEndReason::Stopped);
  // A stop keeps what was already written, the first 1,000,000 bytes, whereas a damaged stream has
  // its partial file removed.
  EXPECT_EQ(test::ReadFileText(out), content.substr(0, FileCache::kCopyBufferSize));
}

}  // namespace
}  // namespace moon::res
