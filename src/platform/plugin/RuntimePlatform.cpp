/*
 * Holds the current platform in an atomic, so any thread can read or change it without a lock, and
 * starts as LinuxPlayer.
 */
#include "platform/plugin/RuntimePlatform.h"

#include <atomic>
#include <utility>

namespace moon::platform {

namespace {
std::atomic<RuntimePlatform> current{RuntimePlatform::LinuxPlayer};
}

RuntimePlatform CurrentPlatform() { return current.load(); }
void SetCurrentPlatform(RuntimePlatform platform) { current.store(platform); }

// Matching is exact and case-sensitive, so "android" fails. On failure the output is left
// untouched.
bool ParseRuntimePlatform(std::string_view name, RuntimePlatform* platform) {
  static constexpr std::pair<std::string_view, RuntimePlatform> kNames[] = {
      {"IPhonePlayer", RuntimePlatform::IPhonePlayer},
      {"Android", RuntimePlatform::Android},
      {"LinuxPlayer", RuntimePlatform::LinuxPlayer},
      {"tvOS", RuntimePlatform::tvOS},
  };
  for (const auto& [text, value] : kNames) {
    if (text == name) {
      *platform = value;
      return true;
    }
  }
  return false;
}

// Wider than a check for the iPhone player, since tvOS counts too.
bool IsApplePlatform(RuntimePlatform platform) {
  return platform == RuntimePlatform::IPhonePlayer || platform == RuntimePlatform::tvOS;
}

}  // namespace moon::platform
