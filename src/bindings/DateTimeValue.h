// DateTimeValue: a core::DateTime as scripts hold it, the class library's
// System.DateTime. Scripts never change one: every operation makes a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/DateTime.h"
#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/runtime/Registrar.h"

namespace moon::bindings {

class DateTimeValue final : public core::Object {
  MOON_OBJECT(DateTimeValue)

 public:
  explicit DateTimeValue(core::DateTime value_) : value(value_) {}
  static std::shared_ptr<DateTimeValue> Make(core::DateTime value) { return std::make_shared<DateTimeValue>(value); }
  // Nil is an ArgumentError naming `what`.
  static core::DateTime ValueOf(const std::shared_ptr<DateTimeValue>& date, const char* what);

  int Year() const { return value.Year(); }
  int Month() const { return value.Month(); }
  int Day() const { return value.Day(); }
  int Hour() const { return value.Hour(); }
  int Minute() const { return value.Minute(); }
  int Second() const { return value.Second(); }
  int Millisecond() const { return static_cast<int>(value.ticks % core::DateTime::kTicksPerSecond / 10000); }
  std::int64_t Ticks() const { return value.ticks; }

  std::string ToString() const override { return value.ToString(); }

  core::DateTime value;
};

// System.DateTime: New(year, month, day[, hour, minute, second[, millisecond]]),
// Now, the parts, Ticks, the Add functions, Subtract (seconds between two
// dates, also as a - b), ==, <, <= and ToString. Inside the System module.
void BindDateTime(lua::Registrar& registrar);

}  // namespace moon::bindings
