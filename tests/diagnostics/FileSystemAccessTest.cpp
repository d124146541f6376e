// The file access object: MD5 against md5sum, encodings and byte-order
// marks, and the platform's errors passed on.
#include "diagnostics/FileSystemAccess.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Exception.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "resources/support/Command.h"

namespace moon::diag {
namespace {

using core::TextEncoding;

class FileSystemAccessTest : public ::testing::Test {
 protected:
  // Reads the bytes without decoding them, so that marks and line ends can be compared exactly.
  std::string Raw(const std::string& name) {
    const auto bytes = files_.ReadAllBytes(folder_.Path(name));
    return {bytes.begin(), bytes.end()};
  }
  lua::test::TempFolder folder_;
  FileSystemAccess files_;
};

TEST_F(FileSystemAccessTest, Md5MatchesMd5sum) {
  // Three times 8192 and five bytes more, so a reader that works in blocks of that size ends on a
  // partial one.
  std::string big(3 * 8192 + 5, '\0');
  // 131 is odd, so the pattern passes through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + 7);
  for (const auto& [name, content] : {std::pair<std::string, std::string>{"empty", ""}, {"big", big}}) {
    const std::string path = folder_.Write(name, content);
    // md5sum prints the 32 hex digits first and the path after them.
    EXPECT_EQ(core::Md5::ToHex(files_.ComputeFileMd5(path)), res::test::RunCommand("md5sum " + path).substr(0, 32)) << name;
  }
  EXPECT_THROW(files_.ComputeFileMd5(folder_.Path("missing")), core::IoError);
}

TEST_F(FileSystemAccessTest, TextEncodingsAndByteOrderMarks) {
  const std::string text = "caf\xC3\xA9\nline two";
  files_.WriteAllText(folder_.Path("utf8"), text, TextEncoding::Utf8());
  EXPECT_EQ(Raw("utf8"), "\xEF\xBB\xBF" + text);
  files_.WriteAllText(folder_.Path("plain"), text, TextEncoding::Utf8NoBom());
  EXPECT_EQ(Raw("plain"), text);
  // The mark decides over the encoding asked for.
  files_.WriteAllText(folder_.Path("utf16"), text, TextEncoding::Unicode());
  EXPECT_EQ(files_.ReadAllText(folder_.Path("utf16"), TextEncoding::Utf8NoBom()), text);
  EXPECT_EQ(files_.ReadAllText(folder_.Path("utf8"), TextEncoding::Unicode()), text);

  folder_.Write("lines", "a\r\nb\rc\n\nd");
  // A CR LF pair, a lone CR and a lone LF each end one line. The second LF in a row produces the
  // empty fourth entry, and d counts although nothing ends it.
  EXPECT_EQ(files_.ReadAllLines(folder_.Path("lines"), TextEncoding::Utf8()),
            (std::vector<std::string>{"a", "b", "c", "", "d"}));
  files_.WriteAllLines(folder_.Path("out"), {"x", "y"}, TextEncoding::Utf8NoBom());
  EXPECT_EQ(Raw("out"), "x\ny\n");

  // Appending: the mark only for a new file.
  files_.AppendAllText(folder_.Path("log"), "one\n", TextEncoding::Utf8());
  // A second mark would land in the middle of the file and read back as a character.
  files_.AppendAllText(folder_.Path("log"), "two\n", TextEncoding::Utf8());
  EXPECT_EQ(Raw("log"), "\xEF\xBB\xBFone\ntwo\n");
}

TEST_F(FileSystemAccessTest, StreamsMovesAndErrors) {
  {
    // The stream is destroyed at the end of the block, which flushes and closes the file before it
    // is moved and read.
    auto out = files_.CreateText(folder_.Path("a"));
    *out << "text";
  }
  EXPECT_TRUE(files_.Exists(folder_.Path("a")));
  EXPECT_FALSE(files_.Exists(""));
  EXPECT_FALSE(files_.Exists(folder_.root()));  // a folder is no file
  files_.Move(folder_.Path("a"), folder_.Path("b"));
  EXPECT_FALSE(files_.Exists(folder_.Path("a")));
  std::string read;
  *files_.OpenRead(folder_.Path("b")) >> read;
  EXPECT_EQ(read, "text");
  {
    // Create drops the old content; otherwise writing new over text would read back as newt.
    auto both = files_.Create(folder_.Path("b"));
    *both << "new";
    // A file stream needs a seek between writing and reading, and this one also returns to the
    // start.
    both->seekg(0);
    *both >> read;
    EXPECT_EQ(read, "new");
  }

  try {
    files_.ReadAllText(folder_.Path("no/such/file"), TextEncoding::Utf8());
    ADD_FAILURE();
  } catch (const core::IoError& e) {
    EXPECT_NE(std::string(e.what()).find("no/such/file"), std::string::npos) << e.what();
  }
  EXPECT_THROW(files_.WriteAllBytes(folder_.Path("no/folder/x"), {}), core::IoError);
  EXPECT_THROW(files_.Move(folder_.Path("missing"), folder_.Path("c")), core::IoError);
  // The file exists, so the error is about watching itself and not about the path.
  EXPECT_THROW(files_.Watch(folder_.Path("b")), core::NotImplementedError);
}

}  // namespace
}  // namespace moon::diag
