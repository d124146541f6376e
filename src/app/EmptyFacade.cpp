/*
 * Formats what is left of the countdown, after ruling out times outside it so that the minutes and
 * seconds are never negative.
 */
#include "app/EmptyFacade.h"

#include <cstdio>

namespace moon::app {

std::string EmptyFacade::CountdownText(core::DateTime now) {
  if (now.ticks <= startTime.ticks) return kCountdownOver;
  const std::int64_t elapsed = now.ticks - startTime.ticks;
  // Exactly 180 s gone still gives 00:00; one tick more gives the dashes.
  if (elapsed > kCountdownSeconds * core::DateTime::kTicksPerSecond) return kCountdownOver;
  // Whole seconds gone, truncated: 30.7 s gone leaves 2:30.
  const std::int64_t remaining = kCountdownSeconds - elapsed / core::DateTime::kTicksPerSecond;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(remaining / 60), static_cast<int>(remaining % 60));
  return text;
}

}  // namespace moon::app
