// EmptyFacade: stored values that scripts read and write, a three-minute
// countdown from the stored start time, and report calls that do nothing.
#pragma once

#include <string>

#include "core/DateTime.h"

namespace moon::app {

class EmptyFacade {
 public:
  EmptyFacade() = delete;

  static inline std::string text1;
  static inline std::string text2;
  static inline std::string text3;
  static inline int number1 = 0;
  static inline int number2 = 0;
  static inline core::DateTime startTime{};

  static constexpr int kCountdownSeconds = 180;
  // Before the start, after the three minutes, or with no start time.
  static constexpr const char* kCountdownOver = "--:--";

  // "MM:SS" left of the three minutes after startTime, at `now`.
  static std::string CountdownText(core::DateTime now);
  static std::string CountdownText() { return CountdownText(core::DateTime::Now()); }
  // True when the third stored text is not empty.
  static bool HasText() { return !text3.empty(); }

  // Report calls: the start-up component makes the first when the
  // application loses focus and when it quits. They do nothing.
  static void Report(const std::string&, const std::string&) {}
  static void Report() {}
};

}  // namespace moon::app
