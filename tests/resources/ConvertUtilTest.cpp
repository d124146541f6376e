// The DES line cipher against the openssl command line and its failure
// rules; DES files, zlib, dates, bits and the other conversions.
#include "resources/ConvertUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Exception.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/Command.h"
#include "support/FileText.h"

namespace moon::res {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }


TEST(DesLineCipherTest, EncryptsTheSameLineAsOpensslEnc) {
  lua::test::TempFolder folder;
  const std::string line = "2024-01-02 03:04:05 Warning: caf\xC3\xA9 is closed";
  const std::string in = folder.Write("line.txt", line);
  // The -a -A pair asks for base64 without line breaks, the form the line cipher returns. Single
  // DES sits in the legacy provider of OpenSSL 3, and naming that one means the default provider
  // must be named as well.
  const std::string expected = test::RunCommand(
      "openssl enc -des-cbc -provider legacy -provider default -a -A -K " + test::ToHex("MoonLog1", 8) + " -iv " +
      test::ToHex(ConvertUtil::kLineIv.data(), 8) + " -in " + in);
  // Only the first 8 characters of the key count.
  EXPECT_EQ(ConvertUtil::DesEncryptToBase64(line, "MoonLog1 and more"), expected);
}

TEST(DesLineCipherTest, LengthsAndRoundTrips) {
  const std::string empty = ConvertUtil::DesEncryptToBase64("", "abcdefgh");
  // Padding adds a whole block even to an empty text, and 8 bytes become 12 base64 characters with
  // one '=' at the end.
  EXPECT_EQ(empty.size(), 12u);
  EXPECT_EQ(empty.back(), '=');
  for (std::size_t length : {1, 7, 8, 9, 100}) {
    const std::string text(length, 'x');
    // The padded size is the next multiple of 8 above the length: 7 gives 8, 8 gives 16, 9 gives
    // 16 and 100 gives 104.
    EXPECT_EQ(core::Base64::Decode(ConvertUtil::DesEncryptToBase64(text, "abcdefgh")).size(), (length / 8 + 1) * 8);
  }
  const std::string text = "multi\nline \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  // The key for decryption is longer than the one for encryption but shares its first 8
  // characters, so the two are equal to the cipher.
  EXPECT_EQ(ConvertUtil::DesDecryptFromBase64(ConvertUtil::DesEncryptToBase64(text, "abcdefgh"), "abcdefghXYZ"), text);
}

TEST(DesLineCipherTest, AKeyDesCannotTakeThrowsInsteadOfPassingTheLineInClear) {
  // The keys are an empty one, one of 7 characters, and one of 8 characters whose last is not
  // ASCII and takes two bytes.
  for (const char* key : {"", "abcdefg", "abcdefg\xC3\xA9"})
    EXPECT_THROW(ConvertUtil::DesEncryptToBase64("a secret line", key), core::CryptographicError) << key;
}

TEST(DesLineCipherTest, WhatDoesNotDecryptComesBackAsItWas) {
  const std::string encrypted = ConvertUtil::DesEncryptToBase64("hello", "abcdefgh");
  // "10485761" and "Zm9v" are well-formed base64, but they decode to 6 and 3 bytes, which is no
  // whole number of 8-byte blocks.
  for (const char* text : {"10485761", "plain text line", "Zm9v"})
    EXPECT_EQ(ConvertUtil::DesDecryptFromBase64(text, "abcdefgh"), text);
  // Decryption hands the text back for a key that is too short, where encryption throws for such a
  // key.
  EXPECT_EQ(ConvertUtil::DesDecryptFromBase64(encrypted, "short"), encrypted);
  // Another key: the padding check fails for nearly every key.
  EXPECT_EQ(ConvertUtil::DesDecryptFromBase64(encrypted, "hgfedcba"), encrypted);
}

TEST(DesFileCipherTest, RoundTripsAndFailuresLeaveTheOutputAlone) {
  lua::test::TempFolder folder;
  std::string content;
  // Since 31 is odd, i * 31 runs through all 256 byte values, zero and line breaks included,
  // before it repeats.
  for (int i = 0; i < 1000; ++i) content += static_cast<char>(i * 31);
  const std::string plain = folder.Write("plain.bin", content);
  const auto key = Bytes("k3y-8byt"), iv = Bytes("iv-8byte");
  ConvertUtil::DesEncryptFile(plain, folder.Path("enc.bin"), key, iv);
  // 1000 bytes are exactly 125 blocks, so the padding adds a full block of 8.
  EXPECT_EQ(moon::test::ReadFileText(folder.Path("enc.bin")).size(), 1008u);
  ConvertUtil::DesDecryptFile(folder.Path("enc.bin"), folder.Path("dec.bin"), key, iv);
  EXPECT_EQ(moon::test::ReadFileText(folder.Path("dec.bin")), content);

  // In place: the input is read whole before it is replaced.
  ConvertUtil::DesEncryptFile(plain, plain, key, iv);
  ConvertUtil::DesDecryptFile(plain, plain, key, iv);
  EXPECT_EQ(moon::test::ReadFileText(plain), content);

  // A wrong key fails at the padding; the old output stays.
  EXPECT_THROW(ConvertUtil::DesDecryptFile(folder.Path("enc.bin"), folder.Path("dec.bin"), Bytes("otherkey"), iv),
               core::CryptographicError);
  EXPECT_EQ(moon::test::ReadFileText(folder.Path("dec.bin")), content);
  // The temporary file beside the output must be gone after the failure too.
  EXPECT_FALSE(std::filesystem::exists(folder.Path("dec.bin.part")));
  EXPECT_THROW(ConvertUtil::DesEncryptFile(folder.Path("missing"), folder.Path("x"), key, iv), core::IoError);
}

TEST(ZlibTest, BytesAndStreamsRoundTripAndBadDataGivesNone) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 17) + "\n";
  const auto packed = ConvertUtil::CompressBytes(Bytes(text));
  ASSERT_TRUE(packed);
  EXPECT_LT(packed->size(), text.size() / 4);
  EXPECT_EQ((*packed)[0], 0x78);  // zlib format
  EXPECT_EQ(*ConvertUtil::DecompressBytes(*packed), Bytes(text));
  std::istringstream stream(std::string(packed->begin(), packed->end()));
  EXPECT_EQ(*ConvertUtil::DecompressStream(stream), Bytes(text));
  std::istringstream plain(text);
  // The stream and the byte version must give identical output, not just output that unpacks to
  // the same text.
  EXPECT_EQ(*ConvertUtil::CompressStream(plain), *packed);

  EXPECT_FALSE(ConvertUtil::DecompressBytes(Bytes("not zlib at all")));
  // A stream cut in half gives no value at all, not the part that could be unpacked.
  EXPECT_FALSE(ConvertUtil::DecompressBytes(std::span(*packed).first(packed->size() / 2)));
  EXPECT_FALSE(ConvertUtil::DecompressBytes({}));
}

TEST(ConvertUtilTest, OleAutomationDates) {
  EXPECT_EQ(ConvertUtil::FromOADate(0), core::DateTime::FromParts(1899, 12, 30));
  EXPECT_EQ(ConvertUtil::ToOADate(core::DateTime::FromParts(1899, 12, 30)), 0.0);
  // The whole part counts days from 1899-12-30 and the fraction is the time of day: 0.75 * 24 = 18
  // hours.
  EXPECT_EQ(ConvertUtil::FromOADate(45000.75), core::DateTime::FromParts(2023, 3, 15, 18));
  EXPECT_EQ(ConvertUtil::ToOADate(core::DateTime::FromParts(2023, 3, 15, 18)), 45000.75);
  EXPECT_EQ(ConvertUtil::FromOADate(-1).ToString(), "1899-12-29 00:00:00");
  EXPECT_THROW(ConvertUtil::FromOADate(1e10), core::ArgumentOutOfRangeError);
}

TEST(ConvertUtilTest, BitsCountModulo32) {
  // The position is taken modulo 32, so 33 means bit 1, whose value is 2.
  EXPECT_EQ(ConvertUtil::SetBit(0, 33, true), 2);
  EXPECT_EQ(ConvertUtil::SetBit(0xFF, 1, false), 0xFD);
  EXPECT_EQ(ConvertUtil::SetBit(0, 8, true), 0);  // outside the byte
  EXPECT_TRUE(ConvertUtil::GetBit(2, 33));
  EXPECT_FALSE(ConvertUtil::GetBit(2, 32));
  // Position -1 wraps to 31, the sign bit.
  EXPECT_TRUE(ConvertUtil::GetBit(static_cast<std::int32_t>(0x80000000u), -1));
}

TEST(ConvertUtilTest, EndBitSwapIsItsOwnInverse) {
  std::vector<std::uint8_t> bytes = {0x01, 0x55, 0xF0};
  ConvertUtil::SwapEndBits(bytes);
  // The lowest bits of the first and last byte trade places: 0x01 gives its 1 away and becomes
  // 0x00, 0xF0 receives it and becomes 0xF1. The byte between them stays as it is.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x55, 0xF1}));
  ConvertUtil::SwapEndBitsBack(bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01, 0x55, 0xF0}));
  std::vector<std::uint8_t> none;
  // An empty array has no first or last byte to swap.
  EXPECT_THROW(ConvertUtil::SwapEndBits(none), core::ArgumentOutOfRangeError);
}

TEST(ConvertUtilTest, RecordsMd5AndHardwareAddress) {
  struct Record {
    std::int32_t id;
    float x;
    std::uint8_t flags[4];
  };
  const Record record{7, 1.5f, {1, 2, 3, 4}};
  const auto bytes = ConvertUtil::StructToBytes(record);
  ASSERT_EQ(bytes.size(), sizeof(Record));
  const auto back = ConvertUtil::BytesToStruct<Record>(bytes);
  EXPECT_EQ(back.id, 7);
  EXPECT_EQ(back.flags[3], 4);
  // Three bytes cannot fill the record, so the call throws instead of reading past the input.
  EXPECT_THROW(ConvertUtil::BytesToStruct<Record>(std::span(bytes).first(3)), core::ArgumentError);

  EXPECT_EQ(ConvertUtil::Md5Hex(Bytes("")), "d41d8cd98f00b204e9800998ecf8427e");
  // Some address or the fallback, always in the same shape.
  const std::string mac = ConvertUtil::GetMacAddress();
  // Two characters per byte with a colon between bytes give a length of 3n - 1, for example 17 for
  // six bytes, so the remainder by 3 is 2.
  EXPECT_EQ(mac.size() % 3, 2u) << mac;
  for (std::size_t i = 2; i < mac.size(); i += 3) EXPECT_EQ(mac[i], ':') << mac;
}

}  // namespace
}  // namespace moon::res
