// System.DateTime from scripts: making dates, their parts, the Add
// functions and their range, differences, comparisons and text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bindings/support/BoundVmTest.h"
#include "core/DateTime.h"

namespace moon::bindings {
namespace {

class DateTimeBindingTest : public test::BoundVmTest {
 protected:
  DateTimeBindingTest() : BoundVmTest("DateTime = System.DateTime") {}

  // An empty result list is reported with its chunk and then read as an empty string, so the
  // comparison fails instead of indexing past the end.
  std::string Text(const std::string& chunk) {
    auto results = vm_.DoString(chunk);
    EXPECT_TRUE(results && !results->empty()) << chunk;
    return results && !results->empty() ? (*results)[0].ToString() : std::string();
  }
};

TEST_F(DateTimeBindingTest, PartsTicksAndTextOfAMadeDate) {
  // The Lua asserts check the single parts, and the returned text checks formatting and ticks. The
  // text ends at the seconds, so the 250 milliseconds show only in Millisecond and in the tick
  // count.
  EXPECT_EQ(Text(R"(
    local d = DateTime.New(2026, 12, 19, 17, 5, 30, 250)
    assert(d.Year == 2026 and d.Month == 12 and d.Day == 19)
    assert(d.Hour == 17 and d.Minute == 5 and d.Second == 30 and d.Millisecond == 250)
    assert(tostring(d) == d:ToString())
    return d:ToString() .. '|' .. tostring(d.Ticks) .. '|' .. tostring(DateTime.New(2024, 2, 29).Ticks)
  )"),
            "2026-12-19 17:05:30|" + std::to_string(core::DateTime::FromParts(2026, 12, 19, 17, 5, 30, 250).ticks) +
                "|" + std::to_string(core::DateTime::FromParts(2024, 2, 29).ticks));
  // 2026 is not a leap year, while the same day in 2024 was accepted above. The hour 24 on the
  // next line is just past the last valid hour, 23.
  EXPECT_NE(ErrorOf("DateTime.New(2026, 2, 29)"), "");
  EXPECT_NE(ErrorOf("DateTime.New(2026, 1, 1, 24, 0, 0)"), "");
}

TEST_F(DateTimeBindingTest, AddFunctionsMakeNewDatesWithinTheRange) {
  // Fractions count: 23:59:00 plus 90.25 seconds is 00:00:30.250 in the next year. The
  // milliseconds are appended as a plain number, so AddMilliseconds(1.5), which leaves a
  // Millisecond of 1, ends in ".1".
  EXPECT_EQ(Text(R"(
    local d = DateTime.New(2026, 12, 31, 23, 59, 0)
    local parts = {}
    for _, later in ipairs({d:AddSeconds(90.25), d:AddMinutes(0.5), d:AddHours(-24), d:AddDays(1),
                            d:AddMilliseconds(1.5)}) do
      parts[#parts + 1] = later:ToString() .. '.' .. later.Millisecond
    end
    assert(d:ToString() == '2026-12-31 23:59:00', 'the date itself stays')
    return table.concat(parts, ' ')
  )"),
            "2027-01-01 00:00:30.250 2026-12-31 23:59:30.0 2026-12-30 23:59:00.0 2027-01-01 23:59:00.0 "
            "2026-12-31 23:59:00.1");
  // These leave the range at its upper and lower end. The two after them pass NaN and a huge
  // number of days, which must also raise an error.
  EXPECT_NE(ErrorOf("DateTime.New(9999, 12, 31):AddDays(1)"), "");
  EXPECT_NE(ErrorOf("DateTime.New(1, 1, 1):AddSeconds(-1)"), "");
  EXPECT_NE(ErrorOf("DateTime.New(2000, 1, 1):AddSeconds(0/0)"), "");
  EXPECT_NE(ErrorOf("DateTime.New(2000, 1, 1):AddDays(1e300)"), "");
}

TEST_F(DateTimeBindingTest, DifferencesAndComparisons) {
  // Two userdata made from the same parts are equal by value though rawequal tells them apart.
  // Subtraction, by operator or by Subtract, gives a plain number of seconds, with a sign: a - b
  // is -90.25.
  EXPECT_EQ(Number(R"(
    local a = DateTime.New(2026, 1, 1, 12, 0, 0)
    local b = a:AddSeconds(90.25)
    local again = DateTime.New(2026, 1, 1, 12, 0, 0)
    assert(a == again and a ~= b and rawequal(a, again) == false)
    assert(a < b and b > a and a <= again and a >= again and not (b <= a))
    assert(a - b == -90.25)
    return b:Subtract(a)
  )"),
            90.25);
  EXPECT_NE(ErrorOf("DateTime.New(2026, 1, 1):Subtract(nil)"), "");
}

TEST_F(DateTimeBindingTest, NowIsTheLocalClock) {
  const std::int64_t before = core::DateTime::Now().ticks;
  // The count crosses as text and is parsed as a 64-bit integer, so the bounds are not compared
  // through a rounded double. Reading the clock before and after allows for time passing in
  // between.
  const std::string ticks = Text("return tostring(DateTime.Now.Ticks)");
  const std::int64_t after = core::DateTime::Now().ticks;
  const std::int64_t now = std::stoll(ticks);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace moon::bindings
