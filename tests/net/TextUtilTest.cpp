/*
 * Checks the text helpers against worked examples: Base64, conversions between encodings, MD5,
 * slicing, number parsing, the clean-text test, formatting and bit access, plus the reset of a
 * record. Text is held as UTF-8 in std::string, and non-ASCII characters are written as byte
 * escapes so that the exact bytes are visible. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "net/web/Base64Util.h"
#include "net/web/DebugInfoRecord.h"
#include "net/web/StringUtil.h"

namespace moon::net {
namespace {

using core::TextEncoding;

TEST(TextUtilBase64, EncodesTheBytesOfTheEncoding) {
  EXPECT_EQ(Base64Util::EncodeBase64("Man"), "TWFu");
  // Three bytes fill four characters exactly; two bytes leave a gap that one = pads.
  EXPECT_EQ(Base64Util::EncodeBase64("Ma"), "TWE=");
  EXPECT_EQ(Base64Util::EncodeBase64("\xC3\xA9"), "w6k=");                    // é as UTF-8
  // In UTF-16LE the letter is the two bytes E9 00, so the result differs from the UTF-8 one above.
  EXPECT_EQ(Base64Util::EncodeBase64(TextEncoding::Unicode(), "\xC3\xA9"), "6QA=");  // as UTF-16LE, no mark
}

TEST(TextUtilBase64, DecodeInvertsEncodeForAnyText) {
  // The samples cover empty text, characters of three and four UTF-8 bytes, the latter a surrogate
  // pair in UTF-16, and an embedded NUL. The explicit length 10 keeps the part after the NUL,
  // which a plain literal would lose.
  for (const std::string& text : std::vector<std::string>{"", "a", "hello world", "\xE4\xB8\xAD\xE6\x96\x87", "\xF0\x9F\x98\x80 emoji",
                                 std::string("nul\0inside", 10)}) {
    EXPECT_EQ(Base64Util::DecodeBase64(Base64Util::EncodeBase64(text)), text);
    EXPECT_EQ(Base64Util::DecodeBase64(TextEncoding::Unicode(), Base64Util::EncodeBase64(TextEncoding::Unicode(), text)),
              text);
  }
}

TEST(TextUtilBase64, InvalidBase64IsRaised) {
  EXPECT_THROW(Base64Util::DecodeBase64("not*base64"), core::FormatError);
  // All three characters are in the alphabet, but the length is not a multiple of four: missing
  // padding is an error, not filled in.
  EXPECT_THROW(Base64Util::DecodeBase64("abc"), core::FormatError);
}

TEST(TextUtilEncodings, ConvertWithoutByteOrderMarks) {
  EXPECT_EQ(StringUtil::Utf8Bytes("A\xC3\xA9"), (std::vector<std::uint8_t>{0x41, 0xC3, 0xA9}));
  EXPECT_EQ(StringUtil::Utf16Bytes("A\xC3\xA9"), (std::vector<std::uint8_t>{0x41, 0x00, 0xE9, 0x00}));
  // The little-endian units are D83D and DE00, a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 =
  // U+1F600, which takes four bytes in UTF-8.
  EXPECT_EQ(StringUtil::TextFromUtf16(std::vector<std::uint8_t>{0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(StringUtil::TextFromDefault(std::vector<std::uint8_t>{0x61, 0xC3, 0xA9}), "a\xC3\xA9");
  // A damaged sequence and an encoded lone surrogate come back as U+FFFD.
  EXPECT_EQ(StringUtil::RoundTripUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // ED may not be followed by A0, so each of the three bytes is damaged on its own and gives its
  // own U+FFFD.
  EXPECT_EQ(StringUtil::RoundTripUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(StringUtil::RoundTripUtf8("intact \xE4\xB8\xAD"), "intact \xE4\xB8\xAD");
}

TEST(TextUtilMd5, IsLowercaseHexOfTheUtf8Bytes) {
  EXPECT_EQ(StringUtil::Md5OfText(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(StringUtil::Md5OfText("The quick brown fox jumps over the lazy dog"), "9e107d9d372bb6826bd81d3542a419d6");
  // A damaged text is hashed as its repaired UTF-8 form.
  EXPECT_EQ(StringUtil::Md5OfText("a\xFF"), StringUtil::Md5OfText("a\xEF\xBF\xBD"));
}

TEST(TextUtilSlices, CountCharactersNotBytes) {
  EXPECT_EQ(StringUtil::First8("abcdefghij"), "abcdefgh");
  // Nine bytes but eight characters, so the text comes back whole. The literal is split because a
  // hex escape would otherwise swallow the b, c, d, e and f that follow.
  EXPECT_EQ(StringUtil::First8("\xC3\xA9" "bcdefgh"), "\xC3\xA9" "bcdefgh");
  EXPECT_THROW(StringUtil::First8("abcdefg"), core::ArgumentOutOfRangeError);
  // Eight bytes but only four characters; a check on the byte length would wrongly accept it.
  EXPECT_THROW(StringUtil::First8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), core::ArgumentOutOfRangeError);

  // Unlike First8, Right accepts a count beyond the length and returns the whole text. Only a
  // negative count throws.
  EXPECT_EQ(StringUtil::Right("abc", 5), "abc");
  EXPECT_EQ(StringUtil::Right("abc", 2), "bc");
  EXPECT_EQ(StringUtil::Right("abc", 0), "");
  // The last two characters take three and two bytes, so five bytes are returned.
  EXPECT_EQ(StringUtil::Right("x\xE4\xB8\xAD\xC3\xA9", 2), "\xE4\xB8\xAD\xC3\xA9");
  EXPECT_THROW(StringUtil::Right("abc", -1), core::ArgumentOutOfRangeError);
}

TEST(TextUtilInt, ParsesDecimalOrGivesZero) {
  struct Case {
    std::optional<std::string> text;
    std::int32_t expected;
  };
  // Outer white space and a single sign are accepted, and anything left over after the digits
  // voids the whole text. Values one past either end of the 32-bit range give 0 instead of
  // wrapping or saturating, so a caller cannot tell a failure from a real zero.
  const Case cases[] = {
      {"42", 42},          {"  -17\t\n", -17}, {"+8", 8},          {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},   {"12a", 0},
      {std::nullopt, 0},   {"", 0},            {"   ", 0},        {"2147483648", 0},
      {"-2147483649", 0},  {"99999999999", 0}, {"+-1", 0},        {"--1", 0},
      {"1 2", 0},          {"0x10", 0},        {"1.0", 0},        {"-", 0},
  };
  for (const Case& c : cases) {
    // The view points into the case's own string, which outlives the call; an absent text stays
    // distinct from an empty one.
    const std::optional<std::string_view> view = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(StringUtil::ToInt32OrZero(view), c.expected) << (c.text ? *c.text : "(none)");
  }
}

TEST(TextUtilClean, RefusesControlMarkupAndOuterSpace) {
  EXPECT_TRUE(StringUtil::IsClean("Moon Knight"));
  EXPECT_TRUE(StringUtil::IsClean("\xE6\x9C\x88\xE5\x85\x89"));
  EXPECT_TRUE(StringUtil::IsClean(""));
  // Each sample has a single flaw, so a failure names the rule that was lost.
  for (const char* text : {"a<b", "tab\there", "quote\"", "it's", "back\\slash", " lead", "trail ", "amp&"})
    EXPECT_FALSE(StringUtil::IsClean(text)) << text;
  // A text that is not UTF-8 is never clean.
  EXPECT_FALSE(StringUtil::IsClean("bad\xFF"));
}

TEST(TextUtilClean, HostileTextEndsWithinTheLimits) {
  // Long inputs of the kinds that make a backtracking matcher work hard.
  const std::string spaces(200000, ' ');
  // The two texts differ only in the final space, so the verdict depends on what comes after
  // 200,000 inner spaces, which are themselves allowed.
  EXPECT_FALSE(StringUtil::IsClean("a" + spaces + "b "));
  EXPECT_TRUE(StringUtil::IsClean("a" + spaces + "b"));
}

TEST(TextUtilFormat, CountsAndColours) {
  EXPECT_EQ(StringUtil::FormatCount(std::int64_t{0}), StringUtil::kZeroCount);
  EXPECT_EQ(StringUtil::FormatCount(std::int64_t{1234567}), "1,234,567");
  EXPECT_EQ(StringUtil::FormatCount(std::int32_t{-1000}), "-1,000");
  EXPECT_EQ(StringUtil::FormatCount(std::int16_t{999}), "999");
  // The magnitude of this value does not fit in an int64_t, so negating it before formatting would
  // overflow.
  EXPECT_EQ(StringUtil::FormatCount(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");

  // 0.5 * 255 is 127.5, cut to 127 = 7F; rounding up would give 80.
  EXPECT_EQ(StringUtil::ColorCode(1.0f, 0.5f, 0.0f), "FF7F00");
  // Above 1 saturates; below 0 and NaN give 0.
  EXPECT_EQ(StringUtil::ColorCode(2.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()), "FF0000");
  // The channels come to 25.5, 51 and 76.5, cut to 25, 51 and 76: hex 19, 33 and 4C.
  EXPECT_EQ(StringUtil::ColorCode(0.1f, 0.2f, 0.3f), "19334C");
  EXPECT_EQ(StringUtil::Colorize("gold", 1.0f, 0.8f, 0.0f), "<color=#FFCC00>gold</color>");
}

TEST(TextUtilBits, PositionsCountFromOneAcrossBytes) {
  for (int p = 1; p <= 8; ++p) {
    const std::uint8_t set = StringUtil::SetBit(std::uint8_t{0}, p, true);
    EXPECT_EQ(set, StringUtil::kBitMasks[p - 1]);
    EXPECT_TRUE(StringUtil::HasBit(set, p));
    EXPECT_EQ(StringUtil::SetBit(std::uint8_t{0xFF}, p, false), StringUtil::kClearMasks[p - 1]);
    // Setting one position must leave the other seven clear.
    for (int q = 1; q <= 8; ++q)
      if (q != p) {
        EXPECT_FALSE(StringUtil::HasBit(set, q));
      }
  }
  // One byte has positions 1 to 8. Outside them reads give false, even with all bits set, and
  // writes change nothing.
  EXPECT_FALSE(StringUtil::HasBit(std::uint8_t{0xFF}, 0));
  EXPECT_FALSE(StringUtil::HasBit(std::uint8_t{0xFF}, 9));
  EXPECT_EQ(StringUtil::SetBit(std::uint8_t{0x00}, 9, true), 0x00);

  std::vector<std::uint8_t> bytes(2, 0);
  StringUtil::SetBit(bytes, 9, true);
  StringUtil::SetBit(bytes, 16, true);
  // Position p lies in byte (p - 1) / 8 at bit (p - 1) % 8, counted from the lowest. So 9 is 0x01
  // and 16 is 0x80 of the second byte, together 0x81.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x81}));
  EXPECT_TRUE(StringUtil::HasBit(bytes, 9));
  EXPECT_TRUE(StringUtil::HasBit(bytes, 16));
  EXPECT_FALSE(StringUtil::HasBit(bytes, 8));
  // The vector is changed in place and returned by reference.
  EXPECT_EQ(&StringUtil::SetBit(bytes, 16, false), &bytes);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x01}));
  // The smallest int is included because subtracting 1 from it overflows, so the range has to be
  // checked first.
  for (int outside : {0, -1, 17, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()}) {
    StringUtil::SetBit(bytes, outside, true);
    EXPECT_FALSE(StringUtil::HasBit(bytes, outside));
  }
  // The exact comparison also shows that writes past the end did not grow the vector.
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x00, 0x01}));
  EXPECT_FALSE(StringUtil::HasBit(std::span<const std::uint8_t>(), 1));
}

TEST(TextUtilRecords, InitClearsEveryField) {
  DebugInfoRecordB record;
  // Each field gets a value other than its cleared one, so one that Init skipped would show.
  record.kind = 3;
  record.text = "a";
  record.number = 9;
  record.textB = "b";
  record.textC = "c";
  record.textD = "d";
  record.Init();
  EXPECT_EQ(record.kind, 0);
  EXPECT_EQ(record.number, 0);
  EXPECT_TRUE(record.text.empty() && record.textB.empty() && record.textC.empty() && record.textD.empty());
}

}  // namespace
}  // namespace moon::net
