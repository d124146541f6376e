// The small value conversions: defaults on failure, rounding halves to even,
// text arrays, Unix time across a daylight-saving change, MD5, status lines,
// colours and the debug-log switch.
#include "resources/GenericValueHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "core/Array.h"
#include "engine/web/WWW.h"
#include "lua/runtime/support/RuntimeTestSupport.h"
#include "support/LogCapture.h"

namespace moon::res {
namespace {

using core::Variant;
using H = GenericValueHelpers;

TEST(GenericValueHelpersTest, Int32ConversionsWithDefaults) {
  struct Case {
    Variant value;
    std::int32_t expected;
  };
  // Numbers round with halves going to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Text must
  // be a whole number already, so "1.5" falls back although the number would round. Values past
  // the 32-bit range also fall back; 2147483647.4 just fits because it rounds before the check. A
  // bool or enum converts, a character does not.
  const Case cases[] = {
      {Variant("12"), 12},           {Variant(" -7 "), -7},         {Variant("+3"), 3},
      {Variant("1.5"), -1},          {Variant("x"), -1},            {Variant(""), -1},
      {Variant(2.5), 2},             {Variant(3.5), 4},             {Variant(-2.5), -2},
      {Variant(2.6f), 3},            {Variant(3e10), -1},           {Variant(std::nan("")), -1},
      {Variant(true), 1},            {Variant(false), 0},           {Variant(std::int64_t{1} << 40), -1},
      {Variant(std::uint32_t{4000000000u}), -1},                    {Variant(), -1},
      {Variant(u'x'), -1},           {Variant(2147483647.4), 2147483647},
      {Variant(core::EnumValue{nullptr, 5}), 5},
  };
  for (const Case& c : cases) EXPECT_EQ(H::ToInt32OrDefault(c.value, -1), c.expected) << c.value.ToString();
  // 2 to the power of 63 is one more than the largest signed 64-bit value.
  EXPECT_EQ(H::ToInt64OrDefault(Variant(std::uint64_t{1} << 63), 9), 9);
  // The size is 2 to the power of 53 plus one, which a double cannot hold. A conversion by way of
  // double would end in 992 instead of 993.
  EXPECT_EQ(H::ToInt64OrDefault(Variant(std::int64_t{-9007199254740993}), 0), -9007199254740993);
  EXPECT_EQ(H::ToInt64OrDefault(Variant(9.3e18), 9), 9);
  // The smallest value has no positive counterpart, so a parser that reads the digits as a
  // positive number and negates it afterwards would overflow.
  EXPECT_EQ(H::ToInt64OrDefault(Variant("-9223372036854775808"), 0), std::numeric_limits<std::int64_t>::min());
}

TEST(GenericValueHelpersTest, OtherTargetsWithDefaults) {
  EXPECT_EQ(H::ToDoubleOrDefault(Variant(" -1.25e1 "), 0), -12.5);
  EXPECT_EQ(H::ToDoubleOrDefault(Variant("1.2.3"), 7), 7);
  EXPECT_EQ(H::ToDoubleOrDefault(Variant(std::int16_t{-3}), 0), -3);
  EXPECT_EQ(H::ToDoubleOrDefault(Variant(), 4), 4);
  EXPECT_EQ(H::ToFloatOrDefault(Variant(0.5), 0), 0.5f);
  // A finite double too large for float takes the default rather than turning into infinity. A
  // value that is infinite from the start is passed on, as the next check shows.
  EXPECT_EQ(H::ToFloatOrDefault(Variant(1e300), 2), 2);
  EXPECT_TRUE(std::isinf(H::ToFloatOrDefault(Variant(std::numeric_limits<double>::infinity()), 2)));

  struct BoolCase {
    Variant value;
    bool expected;
  };
  // The default here is true, so "yes", the character and the empty value give true only because
  // they fail to convert. The two false rows come from real conversions.
  const BoolCase bools[] = {{Variant(" TRUE "), true}, {Variant("false"), false}, {Variant("yes"), true},
                            {Variant(0), false},       {Variant(-0.5), true},     {Variant(u'1'), true},
                            {Variant(), true}};
  for (const BoolCase& c : bools) EXPECT_EQ(H::ToBoolOrDefault(c.value, true), c.expected) << c.value.ToString();
  // With false as the default this shows that the text "1" is not read as a bool, although the
  // number 1 would be true.
  EXPECT_FALSE(H::ToBoolOrDefault(Variant("1"), false));

  EXPECT_EQ(H::ToTextOrDefault(Variant(), "none"), "none");
  EXPECT_EQ(H::ToTextOrDefault(Variant(true), ""), "True");
  EXPECT_EQ(H::ToTextOrDefault(Variant(1.5), ""), "1.5");
}

TEST(GenericValueHelpersTest, TextArrays) {
  using Texts = std::vector<std::string>;
  EXPECT_EQ(H::ToTextArray(Variant()), Texts{});
  EXPECT_EQ(H::ToTextArray(Variant("abc")), (Texts{"a", "b", "c"}));
  // The two bytes C3 A9 are one UTF-8 character, so text is split by characters and not by bytes.
  EXPECT_EQ(H::ToTextArray(Variant("\xC3\xA9z")), (Texts{"\xC3\xA9", "z"}));
  EXPECT_EQ(H::ToTextArray(Variant(42)), Texts{"42"});
  auto numbers = std::make_shared<core::Array<std::int32_t>>(std::vector<std::int32_t>{1, 2});
  EXPECT_EQ(H::ToTextArray(Variant(numbers)), (Texts{"1", "2"}));
  // An array of objects is refused for its element type; its only element is null, so no content
  // is involved.
  auto objects = std::make_shared<core::Array<std::shared_ptr<core::Object>>>(
      std::vector<std::shared_ptr<core::Object>>{nullptr});
  EXPECT_THROW(H::ToTextArray(Variant(objects)), core::ArgumentError);
}

// Sets TZ for the test and puts the old zone back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once setenv runs.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    // TZ belongs to the whole process, so later tests would see this zone if it stayed. A variable
    // that was not set is removed again, which is not the same as setting it to empty text.
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(GenericValueHelpersTest, UnixSecondsFollowTheZoneRulesOfEachDate) {
  // In POSIX form the sign counts westward, so CET-1 is one hour ahead of UTC. Summer time runs
  // from the last Sunday in March to the last Sunday in October.
  const TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // Winter is UTC+1, summer UTC+2.
  EXPECT_EQ(H::ToUnixSeconds(core::DateTime::FromParts(1970, 1, 1, 1, 0, 0)), 0);
  // 13:00 less one hour is noon UTC. The July line subtracts two hours from 14:00 to reach noon as
  // well, and its 999 ms are dropped.
  EXPECT_EQ(H::ToUnixSeconds(core::DateTime::FromParts(2024, 1, 15, 13, 0, 0)), 1705320000);
  EXPECT_EQ(H::ToUnixSeconds(core::DateTime::FromParts(2024, 7, 15, 14, 0, 0, 999)), 1721044800);
  EXPECT_EQ(H::ToUnixSeconds(core::DateTime::FromParts(1970, 1, 1, 0, 59, 59, 500)), 0);  // -0.5 s truncates to 0
  EXPECT_EQ(H::FromUnixSeconds(1721044800), core::DateTime::FromParts(2024, 7, 15, 14, 0, 0));
  EXPECT_EQ(H::FromUnixSeconds(1705320000), core::DateTime::FromParts(2024, 1, 15, 13, 0, 0));
  // Zero, the very second in which summer time starts in 2024 (01:00 UTC on 31 March, when local
  // time jumps from 02:00 to 03:00), and a negative value at the start of 1969.
  for (std::int64_t seconds : {std::int64_t{0}, std::int64_t{1711846800}, std::int64_t{-86400 * 365}})
    EXPECT_EQ(H::ToUnixSeconds(H::FromUnixSeconds(seconds)), seconds) << seconds;
  EXPECT_THROW(H::FromUnixSeconds(std::numeric_limits<std::int64_t>::max()), core::ArgumentOutOfRangeError);

  const std::int64_t now = H::UtcUnixSecondsNow();
  // The two clock readings are taken one after the other, so a small difference is allowed.
  EXPECT_NEAR(static_cast<double>(now), static_cast<double>(std::time(nullptr)), 2);
  EXPECT_EQ(H::MinutesSince(now - 3600), 60);
  const double offset = H::LocalUtcOffsetHours();
  // The offset is that of the current date, so the expected value depends on the season in which
  // the test runs.
  EXPECT_TRUE(offset == 1 || offset == 2) << offset;
}

TEST(GenericValueHelpersTest, Md5ColourAndStatusLines) {
  EXPECT_EQ(H::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(H::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
  // The alpha value of 7 does not appear in the result.
  EXPECT_EQ(H::ColorToHex({255, 128, 1, 7}), "#FF8001");

  test::LogCapture log;
  EXPECT_EQ(H::ParseStatusLine("HTTP/1.1 200 OK"), 200);
  EXPECT_EQ(H::ParseStatusLine("HTTP/1.1 404 Not Found"), 404);
  EXPECT_TRUE(log.messages.empty());
  // The line needs three parts split at single spaces. This one has only two, so the code is not
  // accepted although it is readable.
  EXPECT_EQ(H::ParseStatusLine("HTTP/1.1 200"), 0);
  EXPECT_EQ(H::ParseStatusLine("HTTP/1.1  200 OK"), 0);  // the empty part is the code
  EXPECT_EQ(H::ParseStatusLine("HTTP/1.1 abc OK"), 0);
  // The size is asserted because the checks below index into the list. The two good lines added
  // nothing, so the three bad lines own positions 0 to 2.
  ASSERT_EQ(log.messages.size(), 3u);
  for (const auto& message : log.messages) EXPECT_EQ(message.type, engine::LogType::Error);
  EXPECT_NE(log.messages[0].text.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_NE(log.messages[2].text.find("abc"), std::string::npos);
}

TEST(GenericValueHelpersTest, ADownloadWithoutAStatusLineGivesZeroAndAnError) {
  lua::test::TempFolder folder;
  // A file address answers with content but no HTTP status line, so the download succeeds and
  // still has no status to read.
  engine::WWW download("file://" + folder.Write("body.txt", "abc"));
  ASSERT_TRUE(download.WaitUntilDone(std::chrono::seconds(10)));
  // Capturing starts after the download is done, so messages from the download itself are not
  // counted.
  test::LogCapture log;
  EXPECT_EQ(H::HttpStatusOf(download), 0);
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].type, engine::LogType::Error);
}

TEST(GenericValueHelpersTest, DebugLogWritesOnlyOnceSwitchedOn) {
  test::LogCapture log;
  H::DebugLog(Variant("before"));
  // The switch is static, so this holds only while nothing earlier in the same process has turned
  // it on.
  EXPECT_TRUE(log.messages.empty());
  H::EnableDebugLog();
  H::DebugLog(Variant(3));
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(log.messages[0].text, "3");
  EXPECT_EQ(log.messages[0].type, engine::LogType::Log);
}

}  // namespace
}  // namespace moon::res
