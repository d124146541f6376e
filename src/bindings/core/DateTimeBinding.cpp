/*
 * Gives scripts a date class made of free functions over a tick count. The constructors, Now and
 * the Add functions end in DateTimeValue::Make, which allocates a fresh object, so no date is
 * changed in place. Subtract and the comparisons work on the raw ticks of both dates and read the
 * right-hand one through ValueOf, which turns nil into an error. BindDateTime ties these functions
 * to their script names and operators.
 */
#include <cmath>
#include <cstdint>
#include <string>

#include "bindings/Binding.h"
#include "bindings/DateTimeValue.h"
#include "core/Exception.h"

namespace moon::bindings {

MOON_DEFINE_NAMED_TYPE(DateTimeValue, "DateTime", "System", core::Object, Sealed)

core::DateTime DateTimeValue::ValueOf(const std::shared_ptr<DateTimeValue>& date, const char* what) {
  if (!date) throw core::ArgumentError(std::string(what) + " needs a DateTime, not nil");
  return date->value;
}

namespace {

using core::DateTime;
using Date = std::shared_ptr<DateTimeValue>;

// 9999-12-31 23:59:59.9999999, the last tick a date can hold.
constexpr std::int64_t kMaxTicks = 3155378975999999999;

// Overloads are picked by argument count, which is read from the function's type, so each accepted
// count (3, 6 or 7) has a function of its own.
Date FromParts3(int year, int month, int day) { return DateTimeValue::Make(DateTime::FromParts(year, month, day)); }
Date FromParts6(int year, int month, int day, int hour, int minute, int second) {
  return DateTimeValue::Make(DateTime::FromParts(year, month, day, hour, minute, second));
}
Date FromParts7(int year, int month, int day, int hour, int minute, int second, int millisecond) {
  return DateTimeValue::Make(DateTime::FromParts(year, month, day, hour, minute, second, millisecond));
}
Date Now() { return DateTimeValue::Make(DateTime::Now()); }


// `amount` units later, to the nearest tick; a result outside years 1 to
// 9999 (or a NaN) is an ArgumentOutOfRangeError.
template <std::int64_t TicksPerUnit>
Date Add(const DateTimeValue& d, double amount) {
  // AddMilliseconds(1.5) gives 1.5 * 10000 = 15000 ticks; a negative amount moves the date back.
  const double delta = std::round(amount * static_cast<double>(TicksPerUnit));
  const double target = static_cast<double>(d.value.ticks) + delta;
  // Written as a negated range test because NaN fails both comparisons and so is refused. Passing
  // it also bounds delta, which keeps the cast to int64 below defined.
  if (!(target >= 0.0 && target <= static_cast<double>(kMaxTicks)))
    throw core::ArgumentOutOfRangeError("the added time leaves the range of dates");
  // Added in integers so that small steps on a large tick count are exact.
  const std::int64_t ticks = d.value.ticks + static_cast<std::int64_t>(delta);
  // The test on doubles is not enough: kMaxTicks rounds up to 3155378976000000000 as a double, so
  // a sum one tick too late passes there and is caught here.
  if (ticks < 0 || ticks > kMaxTicks) throw core::ArgumentOutOfRangeError("the added time leaves the range of dates");
  return DateTimeValue::Make(DateTime{ticks});
}

double Subtract(const DateTimeValue& d, const Date& other) {
  // Subtracted as integers before the division, so no ticks are lost; a date one minute later than
  // `other` gives 60, one minute earlier gives -60.
  const std::int64_t difference = d.value.ticks - DateTimeValue::ValueOf(other, "DateTime.Subtract").ticks;
  return static_cast<double>(difference) / static_cast<double>(DateTime::kTicksPerSecond);
}
// In Lua, comparing a date with nil by == is false without calling __eq, so the nil error arises
// only on a direct call.
bool Equal(const DateTimeValue& d, const Date& other) {
  return d.value.ticks == DateTimeValue::ValueOf(other, "DateTime ==").ticks;
}
bool Less(const DateTimeValue& d, const Date& other) {
  return d.value.ticks < DateTimeValue::ValueOf(other, "DateTime <").ticks;
}
// Lua evaluates a > b as b < a and a >= b as b <= a, so __lt and __le cover all four orderings.
bool LessOrEqual(const DateTimeValue& d, const Date& other) {
  return d.value.ticks <= DateTimeValue::ValueOf(other, "DateTime <=").ticks;
}
std::string Text(const DateTimeValue& d) { return d.value.ToString(); }

constexpr std::int64_t kTicksPerMillisecond = 10000;
constexpr std::int64_t kTicksPerMinute = 60 * DateTime::kTicksPerSecond;
constexpr std::int64_t kTicksPerHour = 60 * kTicksPerMinute;

}  // namespace

void BindDateTime(lua::Registrar& registrar) {
  // The five Add entries are one template at different tick sizes. Subtract and Text are each
  // bound twice, as a named method and as a metamethod.
  ClassBinder<DateTimeValue>(registrar)
      .Constructor<&FromParts3, &FromParts6, &FromParts7>()
      .StaticProperty<&Now>("Now")
      .Property<&DateTimeValue::Year>("Year")
      .Property<&DateTimeValue::Month>("Month")
      .Property<&DateTimeValue::Day>("Day")
      .Property<&DateTimeValue::Hour>("Hour")
      .Property<&DateTimeValue::Minute>("Minute")
      .Property<&DateTimeValue::Second>("Second")
      .Property<&DateTimeValue::Millisecond>("Millisecond")
      .Property<&DateTimeValue::Ticks>("Ticks")
      .Method<&Add<kTicksPerMillisecond>>("AddMilliseconds")
      .Method<&Add<DateTime::kTicksPerSecond>>("AddSeconds")
      .Method<&Add<kTicksPerMinute>>("AddMinutes")
      .Method<&Add<kTicksPerHour>>("AddHours")
      .Method<&Add<DateTime::kTicksPerDay>>("AddDays")
      .Method<&Subtract>("Subtract")
      .Method<&Subtract>("__sub")
      .Method<&Equal>("__eq")
      .Method<&Less>("__lt")
      .Method<&LessOrEqual>("__le")
      .Method<&Text>("ToString")
      .Method<&Text>("__tostring");
}

}  // namespace moon::bindings
