// AES text encryption: the openssl command line gives the same bytes,
// text round-trips through the byte-order mark rules, and failures are one
// error line and no result.
#include "resources/AesCrypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CbcCipher.h"
#include "core/TextEncoding.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/Command.h"
#include "support/LogCapture.h"

namespace moon::res {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Sixteen bytes select AES-128, matching the openssl cipher name in the first test, and the IV
// must be one 16-byte block.
const std::vector<std::uint8_t> kKey = Bytes("0123456789abcdef");
const std::vector<std::uint8_t> kIv = Bytes("fedcba9876543210");

TEST(AesCryptoTest, EncryptsTheSameBytesAsOpensslEnc) {
  lua::test::TempFolder folder;
  // The text goes to openssl through a file, so its quotes and newline need no shell quoting. It
  // is valid UTF-8 without a leading mark, so Encrypt has nothing to replace and both sides see
  // identical plaintext.
  const std::string line = "print('h\xC3\xA9llo, script') -- a line of a script\n";
  const std::string in = folder.Write("plain.lua", line);
  // openssl takes the key and IV as hex and pads with PKCS#7 by default, so equal output also pins
  // the padding scheme.
  const std::string expected = test::RunCommand("openssl enc -aes-128-cbc -K " + test::ToHex(kKey.data(), 16) +
                                                " -iv " + test::ToHex(kIv.data(), 16) + " -in " + in);
  const auto encrypted = AesCrypto::Encrypt(Bytes(line), kKey, kIv);
  ASSERT_TRUE(encrypted);
  EXPECT_EQ(std::string(encrypted->begin(), encrypted->end()), expected);
}

TEST(AesCryptoTest, SizesAndRoundTrips) {
  // Padding always adds at least one byte: empty input becomes one full block of 16, and 16 input
  // bytes become 32.
  EXPECT_EQ(AesCrypto::Encrypt({}, kKey, kIv)->size(), 16u);
  EXPECT_EQ(AesCrypto::Encrypt(Bytes("0123456789abcdef"), kKey, kIv)->size(), 32u);
  const std::vector<std::uint8_t> key32 = Bytes("0123456789abcdef0123456789abcdef");
  const std::string text = "-- \xE6\x97\xA5\xE6\x9C\xAC and \xF0\x9F\x98\x80";
  EXPECT_EQ(*AesCrypto::Decrypt(*AesCrypto::Encrypt(Bytes(text), key32, kIv), key32, kIv), Bytes(text));
  // A leading UTF-8 mark is encrypted, and dropped on the way back.
  EXPECT_EQ(*AesCrypto::Decrypt(*AesCrypto::Encrypt(Bytes("\xEF\xBB\xBFx = 1"), kKey, kIv), kKey, kIv), Bytes("x = 1"));
  // Invalid UTF-8 is replaced before encryption.
  EXPECT_EQ(*AesCrypto::Decrypt(*AesCrypto::Encrypt(Bytes("a\xFF"), kKey, kIv), kKey, kIv), Bytes("a\xEF\xBF\xBD"));
}

TEST(AesCryptoTest, AUtf16ScriptDecryptsToUtf8) {
  const auto utf16 = core::TextEncoding::Unicode();
  // The preamble goes first because it is what tells Decrypt that the bytes after it are UTF-16.
  std::vector<std::uint8_t> plain(utf16.Preamble().begin(), utf16.Preamble().end());
  const auto body = utf16.GetBytes("x = '\xC3\xA9'");
  plain.insert(plain.end(), body.begin(), body.end());
  // Encrypt would re-read these bytes as UTF-8, so they are encrypted raw.
  const auto cipher = core::CbcCipher::Transform(core::CipherAlgorithm::Aes, core::CipherDirection::Encrypt, kKey,
                                                 kIv, plain);
  EXPECT_EQ(*AesCrypto::Decrypt(cipher, kKey, kIv), Bytes("x = '\xC3\xA9'"));
}

TEST(AesCryptoTest, FailuresLogOneErrorAndGiveNoResult) {
  const auto cipher = *AesCrypto::Encrypt(Bytes("secret = 42"), kKey, kIv);
  const std::vector<std::uint8_t> key20 = Bytes("01234567890123456789");
  // Encrypt and Decrypt share one signature, so a plain function pointer lets a single table drive
  // both.
  struct Case {
    std::optional<std::vector<std::uint8_t>> (*op)(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                                                   std::span<const std::uint8_t>);
    std::vector<std::uint8_t> data, key, iv;
  } cases[] = {
      {&AesCrypto::Encrypt, Bytes("x"), key20, kIv},
      {&AesCrypto::Decrypt, cipher, key20, kIv},
      {&AesCrypto::Decrypt, cipher, kKey, Bytes("short")},
      {&AesCrypto::Decrypt, std::vector<std::uint8_t>(cipher.begin(), cipher.end() - 1), kKey, kIv},
  };
  // The rejected inputs are a 20-byte key (AES takes 16, 24 or 32), a 5-byte IV, and a ciphertext
  // cut from 16 bytes to 15, which is no whole block.
  for (const Case& c : cases) {
    // A fresh capture per case makes the count below cover this call alone.
    moon::test::LogCapture log;
    EXPECT_FALSE(c.op(c.data, c.key, c.iv));
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].type, engine::LogType::Error);
    // Searching backwards from position 0 can match only at the start, so 0 means the message
    // begins with the prefix.
    EXPECT_EQ(log.messages[0].text.rfind(AesCrypto::kErrorPrefix, 0), 0u) << log.messages[0].text;
  }
}

TEST(AesCryptoTest, AWrongKeyNeverThrows) {
  const auto cipher = *AesCrypto::Encrypt(Bytes("function main() end"), kKey, kIv);
  moon::test::LogCapture log;
  int absent = 0;
  for (int i = 0; i < 64; ++i) {
    auto key = kKey;
    // The first byte is '0' (48), so it runs from 49 to 112 and never equals the real key's.
    key[0] = static_cast<std::uint8_t>(key[0] + 1 + i);
    std::optional<std::vector<std::uint8_t>> plain;
    EXPECT_NO_THROW(plain = AesCrypto::Decrypt(cipher, key, kIv));
    // A wrong key usually leaves broken padding, but garbage can end in valid padding by chance.
    // Either outcome is therefore accepted, provided a result differs from the real text.
    if (!plain) ++absent;
    else EXPECT_NE(*plain, Bytes("function main() end"));
  }
  EXPECT_GT(absent, 0);
  // Each missing result accounts for exactly one log line, so a decryption that returned garbage
  // must have logged nothing.
  EXPECT_EQ(log.messages.size(), static_cast<std::size_t>(absent));
}

}  // namespace
}  // namespace moon::res
