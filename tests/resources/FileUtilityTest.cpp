// File checksums against md5sum and zlib, zlib files, padding and renaming.
#include "resources/FileUtility.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Exception.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/Command.h"
#include "support/LogCapture.h"
#include "support/FileText.h"

namespace moon::res {
namespace {

namespace fs = std::filesystem;


// A small generator with a fixed start, so the bytes repeat on each run. The unsigned product
// wraps at 32 bits by definition; bits 16 to 23 are kept. The first state is 0x41C67EA6, which
// gives the byte 0xC6.
std::string Sample(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t x = 1;
  for (char& c : data) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return data;
}

TEST(FileUtilityTest, ChecksumsOfFilesMatchMd5sumAndZlib) {
  lua::test::TempFolder folder;
  for (std::size_t size : {std::size_t{0}, std::size_t{70001}}) {
    const std::string data = Sample(size);
    const std::string path = folder.Write("f" + std::to_string(size), data);
    // md5sum prints 32 hex digits followed by the file name, so only the digits are compared.
    EXPECT_EQ(FileUtility::FileMd5(path), test::RunCommand("md5sum " + path).substr(0, 32));
    EXPECT_EQ(FileUtility::FileCrc32(path),
              ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  }
  EXPECT_THROW(FileUtility::FileMd5(folder.Path("missing")), core::IoError);
}

TEST(FileUtilityTest, CompressedFilesAreZlibAndComeBackByteForByte) {
  lua::test::TempFolder folder;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{300000}}) {
    // Noise followed by an equally long run of one letter, so both poorly and well compressible
    // data pass through. Size 300000 gives 600,000 bytes, and size 0 an empty file that must still
    // produce a valid stream.
    const std::string data = Sample(size) + std::string(size, 'a');
    const std::string source = folder.Write("src", data);
    ASSERT_TRUE(FileUtility::CompressFile(source, folder.Path("z")));
    const std::string packed = moon::test::ReadFileText(folder.Path("z"));
    // Level 9 in the zlib format: 0x78 0xDA.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);
    // Without the cast a signed char would hold -38 here and never equal 0xDA.
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0xDA);
    ASSERT_TRUE(FileUtility::DecompressFile(folder.Path("z"), folder.Path("back")));
    EXPECT_EQ(moon::test::ReadFileText(folder.Path("back")), data) << size;
  }
}

TEST(FileUtilityTest, DataThatIsNotZlibIsLoggedAndLeavesNoOutput) {
  lua::test::TempFolder folder;
  moon::test::LogCapture log;
  EXPECT_FALSE(FileUtility::DecompressFile(folder.Write("bad", "this is not zlib data"), folder.Path("out")));
  EXPECT_FALSE(fs::exists(folder.Path("out")));
  // Cut short: the same.
  ASSERT_TRUE(FileUtility::CompressFile(folder.Write("src", Sample(5000)), folder.Path("z")));
  const std::string packed = moon::test::ReadFileText(folder.Path("z"));
  // The header is whole this time and the data simply ends early, so the failure shows up only
  // after decoding has begun. The partial output has to go as well.
  EXPECT_FALSE(FileUtility::DecompressFile(folder.Write("cut", packed.substr(0, packed.size() / 2)), folder.Path("out")));
  EXPECT_FALSE(fs::exists(folder.Path("out")));
  // One message for each of the two failed calls. The missing source below is reported by an
  // exception instead, so it is tested after this count.
  EXPECT_EQ(log.messages.size(), 2u);
  EXPECT_THROW(FileUtility::CompressFile(folder.Path("missing"), folder.Path("out")), core::IoError);
}

TEST(FileUtilityTest, PadNumber) {
  // Zeros go in front of the finished text, sign included: "-7" has two characters, so width 3
  // gives "0-7". The width is a minimum; "12345" is not cut to three.
  const std::tuple<int, int, const char*> cases[] = {
      {7, 3, "007"}, {-7, 3, "0-7"}, {12345, 3, "12345"}, {0, 0, "0"}, {42, 2, "42"}};
  for (const auto& [value, width, text] : cases) EXPECT_EQ(FileUtility::PadNumber(value, width), text);
  EXPECT_THROW(FileUtility::PadNumber(1, -1), core::ArgumentError);
}

TEST(FileUtilityTest, ChangeExtensionsRenamesMatchingFilesOfTheFolderOnly) {
  lua::test::TempFolder folder;
  folder.Write("a.txt", "a");
  folder.Write("b.txt", "b");
  folder.Write("c.dat", "c");
  // Has a matching name but lies one folder deeper, so it shows that the search does not descend.
  folder.Write("sub/d.txt", "d");
  FileUtility::ChangeExtensions(folder.root(), "*.txt", ".lua");
  EXPECT_EQ(moon::test::ReadFileText(folder.root() / "a.lua"), "a");
  EXPECT_EQ(moon::test::ReadFileText(folder.root() / "b.lua"), "b");
  EXPECT_FALSE(fs::exists(folder.root() / "a.txt"));
  EXPECT_TRUE(fs::exists(folder.root() / "c.dat"));
  EXPECT_TRUE(fs::exists(folder.root() / "sub" / "d.txt"));
}

}  // namespace
}  // namespace moon::res
