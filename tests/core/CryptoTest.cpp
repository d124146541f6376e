// The class library's crypto stand-ins against published vectors, and their
// errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/CbcCipher.h"
#include "core/Exception.h"
#include "core/Md5.h"

namespace moon::core {
namespace {

// Reads two digits per byte, so 2b7e gives 0x2b, 0x7e. An odd last digit is dropped, and std::stoi
// throws on a pair that doesn't start with a hex digit.
std::vector<std::uint8_t> Hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return bytes;
}

// Copies the characters as raw bytes without a terminating zero, so a 16-character literal is a
// 16-byte key.
std::vector<std::uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

TEST(CbcCipherTest, MatchesTheStandardsVectorsAndPadsAWholeBlock) {
  // NIST SP 800-38A F.2.1 (first block) and FIPS 81 (CBC example).
  struct Case {
    CipherAlgorithm algorithm;
    const char *key, *iv, *plain, *cipher;
  } cases[] = {
      {CipherAlgorithm::Aes, "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
       "6bc1bee22e409f96e93d7e117393172a", "7649abac8119b246cee98e9b12e9197d"},
      {CipherAlgorithm::Des, "0123456789abcdef", "1234567890abcdef",
       "4e6f77206973207468652074696d6520666f7220616c6c20", "e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"},
  };
  for (const Case& c : cases) {
    const auto plain = Hex(c.plain);
    const auto out = CbcCipher::Transform(c.algorithm, CipherDirection::Encrypt, Hex(c.key), Hex(c.iv), plain);
    const std::size_t block = CbcCipher::BlockSize(c.algorithm);
    // Both plain texts are whole blocks: 16 bytes become 32 with AES, and 24 become 32 with DES.
    // The extra block lets decryption tell padding from data.
    ASSERT_EQ(out.size(), plain.size() + block);  // a whole block of padding
    // The expected cipher text has no padding block, so only the part before it is compared. In
    // CBC a block depends on earlier blocks only, so the padding can't alter that part.
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<long>(plain.size())), Hex(c.cipher));
    EXPECT_EQ(CbcCipher::Transform(c.algorithm, CipherDirection::Decrypt, Hex(c.key), Hex(c.iv), out), plain);
  }
}

// 100 bytes are six AES blocks and 4 bytes over, so the cipher must carry a partial block and the
// chaining state between calls.
TEST(CbcCipherTest, PiecesGiveTheSameBytesAsOneBuffer) {
  const auto key = Text("0123456789abcdef"), iv = Text("fedcba9876543210");
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  CbcCipher cipher(CipherAlgorithm::Aes, CipherDirection::Encrypt, key, iv);
  std::vector<std::uint8_t> pieces;
  for (std::size_t at = 0; at < data.size(); at += 100)
    cipher.Update(std::span(data).subspan(at, 100), pieces);
  // 1000 bytes are 62 blocks and 8 bytes; Final pads those 8 and appends the last block, for 1008
  // in all.
  cipher.Final(pieces);
  EXPECT_EQ(pieces, CbcCipher::Transform(CipherAlgorithm::Aes, CipherDirection::Encrypt, key, iv, data));
}

TEST(CbcCipherTest, BadSizesAndBadCipherTextThrowCryptographicError) {
  const auto key16 = Text("0123456789abcdef"), iv16 = Text("0123456789abcdef");
  // The rows break one rule each: a 20-byte AES key, an 8-byte AES IV, a 7-byte DES key, then
  // cipher text of 15 bytes and of one block with bad padding.
  struct Case {
    CipherAlgorithm algorithm;
    CipherDirection direction;
    std::vector<std::uint8_t> key, iv, data;
    const char* message;
  } cases[] = {
      {CipherAlgorithm::Aes, CipherDirection::Encrypt, Text("01234567890123456789"), iv16, {}, "16, 24 or 32"},
      {CipherAlgorithm::Aes, CipherDirection::Encrypt, key16, Text("01234567"), {}, "IV of 16"},
      {CipherAlgorithm::Des, CipherDirection::Encrypt, Text("0123456"), Text("01234567"), {}, "key of 8"},
      {CipherAlgorithm::Aes, CipherDirection::Decrypt, key16, iv16, std::vector<std::uint8_t>(15), "length or padding"},
      // Zero bytes decrypt to a last byte of garbage padding.
      {CipherAlgorithm::Aes, CipherDirection::Decrypt, key16, iv16, std::vector<std::uint8_t>(16, 0), "length or padding"},
  };
  for (const Case& c : cases) {
    try {
      CbcCipher::Transform(c.algorithm, c.direction, c.key, c.iv, c.data);
      // Reached only when nothing was thrown. Any other exception type passes the catch and fails
      // the test through the framework.
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const CryptographicError& e) {
      // Only a fragment is matched, enough to show which check refused the input.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Md5Test, KnownDigestsOverBuffersAndStreams) {
  EXPECT_EQ(Md5::ToHex(Md5::Hash(Text(""))), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Md5::ToHex(Md5::Hash(Text("abc"))), "900150983cd24fb0d6963f7d28e17f72");
  // A stream longer than one read buffer.
  std::string big(20000, 'x');
  // The 26-letter cycle doesn't line up with a power-of-two buffer, so a repeated or skipped
  // buffer would change the digest.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  std::istringstream stream(big);
  EXPECT_EQ(Md5::Hash(stream), Md5::Hash(Text(big)));
}

TEST(Md5Test, AFileIsHashedInBlocksToTheSameDigest) {
  // The process id keeps test processes running at the same time from sharing the file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("moon-md5-" + std::to_string(::getpid()) + ".bin");
  // Longer than one block, and not a whole number of them.
  std::string content(3 * 65536 + 17, '\0');
  // The pattern repeats every 251 bytes, which doesn't divide 65536, so the full blocks differ and
  // hashing them out of order would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 131 % 251);
  // The temporary stream closes at the end of this statement, so the bytes are written out before
  // HashFile opens the path.
  std::ofstream(path, std::ios::binary) << content;
  EXPECT_EQ(Md5::HashFile(path.string()), Md5::Hash(Text(content)));
  std::filesystem::remove(path);
  // The file was just removed, so this is the missing-file case.
  EXPECT_THROW(Md5::HashFile(path.string()), IoError);
}

TEST(Base64Test, EncodesWithPaddingAndDecodesBack) {
  // One byte left over gives two padding signs, two bytes give one, and three give none. The 0xff
  // 0xfe row reaches the slash in the alphabet.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}};
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64::Encode(Text(plain)), encoded);
    EXPECT_EQ(Base64::Decode(encoded), Text(plain)) << encoded;
  }
  // Line breaks and spaces are skipped, even between the two padding signs.
  EXPECT_EQ(Base64::Decode("Zm9v\r\nYg= =\n"), Text("foob"));
}

TEST(Base64Test, RefusesWhatIsNotBase64) {
  // In order: a short group, too much padding, padding before data, a character outside the
  // alphabet, padding alone, and a lone character after a full group.
  for (const char* bad : {"Zg=", "Z===", "Zm=v", "Zm9v!A==", "====", "Zm9vY"})
    EXPECT_THROW(Base64::Decode(bad), FormatError) << bad;
}

}  // namespace
}  // namespace moon::core
