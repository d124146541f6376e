// Text encodings: byte-order marks pick the encoding, and invalid sequences
// become U+FFFD on either side.
#include "core/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace moon::core {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(TextEncodingTest, AByteOrderMarkPicksTheEncodingAndIsDropped) {
  // "aé😀" in each encoding, behind its mark.
  const std::string expected = "a\xC3\xA9\xF0\x9F\x98\x80";
  const std::vector<std::uint8_t> cases[] = {
      {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80},
      {0xFF, 0xFE, 'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE},
      {0xFE, 0xFF, 0, 'a', 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00},
      {0xFF, 0xFE, 0, 0, 'a', 0, 0, 0, 0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0},
      {0, 0, 0xFE, 0xFF, 0, 0, 0, 'a', 0, 0, 0, 0xE9, 0, 0x01, 0xF6, 0x00},
  };
  for (const auto& bytes : cases) EXPECT_EQ(TextEncoding::Decode(bytes), expected);
  // Without a mark the fallback decides.
  EXPECT_EQ(TextEncoding::Decode(Bytes(std::string_view("a\0", 2)), TextEncoding::Unicode()), "a");
}

TEST(TextEncodingTest, EncodingsRoundTripWithTheirPreambles) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80";
  for (TextEncoding e : {TextEncoding::Utf8(), TextEncoding::Unicode(), TextEncoding::BigEndianUnicode(),
                         TextEncoding::Utf32()}) {
    std::vector<std::uint8_t> file(e.Preamble().begin(), e.Preamble().end());
    const auto body = e.GetBytes(text);
    file.insert(file.end(), body.begin(), body.end());
    EXPECT_EQ(TextEncoding::Decode(file), text);
  }
  EXPECT_TRUE(TextEncoding::Utf8NoBom().Preamble().empty());
}

TEST(TextEncodingTest, InvalidSequencesBecomeTheReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"a\x80" "b", "a" + fffd + "b"},            // a lone continuation byte
      {"\xC3", fffd},                             // cut short
      {"\xE0\x80\x80", fffd + fffd + fffd},       // overlong: each byte on its own
      {"\xED\xA0\x80", fffd + fffd + fffd},       // an encoded surrogate
      {"\xF0\x9F\x98", fffd},                     // one maximal subpart
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"ok \xC3\xA9", "ok \xC3\xA9"},
      // Past runs of ASCII that the validator skips a word at a time.
      {"1234567\xC3\xA9" "890123456", "1234567\xC3\xA9" "890123456"},
      {"12345678901\x80" "2345678", "12345678901" + fffd + "2345678"},
      {"12345678\xE0\x80\x80" "abcdefgh", "12345678" + fffd + fffd + fffd + "abcdefgh"},
      {"abcdefgh\xF0\x9F\x98\x80", "abcdefgh\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(TextEncoding::SanitizeUtf8(in), out) << in;
    EXPECT_EQ(TextEncoding::IsValidUtf8(Bytes(in)), in == out) << in;
  }
  // A lone surrogate in UTF-16.
  EXPECT_EQ(TextEncoding::Unicode().GetString(std::vector<std::uint8_t>{0x3D, 0xD8, 'a', 0}), fffd + "a");
}

}  // namespace
}  // namespace moon::core
