// The archive format: its index as bytes, the index reader on partial and
// damaged input, and the packer's limits.
#include "resources/BundleArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/Lz4ChunkStream.h"
#include "support/FileText.h"

namespace moon::res {
namespace {

using Bytes = std::vector<uint8_t>;

// Compresses the entry at once, so that its stored size and payload are ready when it goes to
// Build.
BundleEntrySource Source(const std::string& name, const std::string& content) {
  BundleEntrySource s;
  s.name = name;
  s.content.assign(content.begin(), content.end());
  s.Compress();
  return s;
}

TEST(BundleArchiveTest, EmptyArchiveIsEightBytes) {
  const Bytes archive = BundleArchiveIo::Build({});
  // The index size counts its own header: two little-endian int32 values, 8 for the size and 0 for
  // the entry count.
  EXPECT_EQ(archive, (Bytes{8, 0, 0, 0, 0, 0, 0, 0}));
  BundleIndex index;
  auto entries = index.ParseIndex(archive, 0, 8);
  ASSERT_TRUE(entries.has_value());
  EXPECT_TRUE(entries->empty());
  EXPECT_EQ(index.indexSize, 8);
}

TEST(BundleArchiveTest, IndexRecordsByteCountsAndPayloadsFollowInOrder) {
  // "é" is two bytes: the name's length is its byte count.
  const std::vector<BundleEntrySource> sources = {Source("caf\xC3\xA9.txt", "latte"), Source("empty", "")};
  const Bytes archive = BundleArchiveIo::Build(sources);
  // The header takes 8 bytes, and a record takes 10 bytes plus its name: a two-byte name length
  // and two four-byte sizes. That gives 8 + 19 + 15 = 42.
  const int indexSize = 8 + (10 + 9) + (10 + 5);
  ASSERT_EQ(BundleArchiveIo::ReadInt32(archive, 0), indexSize);
  EXPECT_EQ(BundleArchiveIo::ReadInt32(archive, 4), 2);
  EXPECT_EQ(BundleArchiveIo::ReadUInt16(archive, 8), 9);

  BundleIndex index;
  // Seven bytes cannot hold the header, and one byte less than the index size cuts the last
  // record. Both give no value instead of a throw, so a caller can try again once more bytes have
  // arrived.
  EXPECT_FALSE(index.ParseIndex(archive, 0, 7).has_value());
  EXPECT_FALSE(index.ParseIndex(archive, 0, indexSize - 1).has_value());
  auto entries = index.ParseIndex(archive, 0, indexSize);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].name, "caf\xC3\xA9.txt");
  EXPECT_EQ((*entries)[0].contentSize, 5);
  EXPECT_EQ((*entries)[1].storedSize, 0);
  EXPECT_EQ((*entries)[1].contentSize, 0);

  const auto first = archive.begin() + indexSize;
  const Bytes payload(first, first + (*entries)[0].storedSize);
  EXPECT_EQ(Lz4ChunkDecompress(payload), (Bytes{'l', 'a', 't', 't', 'e'}));
  // The empty entry stores nothing, so the archive ends right after the first payload.
  EXPECT_EQ(archive.size(), static_cast<size_t>(indexSize + (*entries)[0].storedSize));
}

TEST(BundleArchiveTest, ParseIndexRefusesIndexesThatCannotBe) {
  // Writes the index size and the count exactly as given, even when they contradict the records,
  // which is how the damaged cases below are made.
  auto header = [](int32_t indexSize, int32_t count, Bytes records) {
    Bytes out;
    BundleArchiveIo::WriteInt32(out, indexSize);
    BundleArchiveIo::WriteInt32(out, count);
    out.insert(out.end(), records.begin(), records.end());
    return out;
  };
  Bytes record;
  // The 11 bytes are 2 for the name length, 1 for the name and 8 for the two sizes.
  BundleIndexEntry{"a", 3, 3}.Write(record);  // 11 bytes
  Bytes negative;
  BundleIndexEntry{"a", -1, 3}.Write(negative);
  struct Case {
    const char* what;
    Bytes bytes;
    bool outOfRange;
  };
  // In the fifth case the first record takes 2 + 5 + 8 = 15 of the 20 record bytes. The 5 left are
  // too few for a second record, although two minimal records of 10 bytes would fit the declared
  // size.
  const std::vector<Case> cases = {
      {"index size below 8", header(4, 0, {}), false},
      {"negative entry count", header(8, -1, {}), false},
      {"more entries than the index can hold", header(19, 1000000, Bytes(11)), false},
      {"records end before the index size", header(8 + 11 + 4, 1, record), false},
      {"a record runs past the index",
       header(8 + 20, 2, {5, 0, 'a', 'a', 'a', 'a', 'a', 0, 0, 0, 0, 0, 0, 0, 0}), true},
      {"a name runs past the index", header(8 + 11, 1, {0xFF, 0x00, 'a', 0, 0, 0, 0, 0, 0, 0, 0}), true},
      {"a negative stored size", header(8 + 11, 1, negative), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = c.bytes;
    // The largest index size declared above is 28, so 32 bytes make each index look fully arrived.
    // Without the padding, the case with 23 bytes would count as partial and give no value instead
    // of throwing.
    bytes.resize(std::max<size_t>(bytes.size(), 32));
    BundleIndex index;
    if (c.outOfRange) {
      EXPECT_THROW(index.ParseIndex(bytes, 0, static_cast<int>(bytes.size())), core::ArgumentOutOfRangeError);
    } else {
      EXPECT_THROW(index.ParseIndex(bytes, 0, static_cast<int>(bytes.size())), core::FormatError);
    }
  }
  // A range that does not lie inside the array, or a negative offset, is no index yet.
  BundleIndex index;
  EXPECT_FALSE(index.ParseIndex(record, 0, 64).has_value());
  EXPECT_FALSE(index.ParseIndex(record, -1, 8).has_value());
}

TEST(BundleArchiveTest, PackWritesTheArchiveAndRefusesAnOversizedIndex) {
  lua::test::TempFolder folder;
  std::vector<BundleEntrySource> sources(2);
  sources[0].name = "a.txt";
  sources[0].content = {'x', 'y'};
  sources[1].name = "b/c.txt";
  const std::string path = folder.Path("out.bundle");
  const int64_t length = BundleArchiveIo::Pack(path, sources);
  const std::string written = test::ReadFileText(path);
  EXPECT_EQ(length, static_cast<int64_t>(written.size()));
  EXPECT_EQ(Bytes(written.begin(), written.end()), BundleArchiveIo::Build(sources));

  // 8 + 100 * (10 + 100) bytes of index is over the limit.
  std::vector<BundleEntrySource> many(100);
  // The suffix runs from 100 to 199, so the names are distinct and exactly 100 bytes long.
  for (size_t i = 0; i < many.size(); ++i) many[i].name = std::string(97, 'n') + std::to_string(100 + i);
  const std::string refused = folder.Path("big.bundle");
  EXPECT_THROW(BundleArchiveIo::Pack(refused, many), core::ArgumentError);
  // The size is refused before an output file is left behind.
  EXPECT_FALSE(std::filesystem::exists(refused));
  // An index of exactly the limit still packs.
  many.resize(92);
  // The 92 records and the header take 8 + 92 * 110 = 10128 bytes. The last name has 102 bytes and
  // its record 112, which brings the index to exactly 10240.
  many.push_back(BundleEntrySource{std::string(10240 - 8 - 92 * 110 - 10, 'm'), {}, {}});
  EXPECT_NO_THROW(BundleArchiveIo::Pack(refused, many));
}

}  // namespace
}  // namespace moon::res
