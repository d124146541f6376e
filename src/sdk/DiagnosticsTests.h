// DiagnosticsTests: push registration for scripts. Init resets the icon
// badge, registers for remote notifications and attaches one logging
// handler to each of the notification plug-in's 20 events (detaching its
// earlier ones first, so a second Init leaves one handler per event). The
// registration-success handler hands the device token to `callback`.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lua/runtime/LuaFunctionRef.h"

namespace moon::sdk {

class DiagnosticsTests {
 public:
  // Badge, sound and alert.
  static constexpr int kNotificationTypes = 7;

  static inline std::shared_ptr<lua::LuaFunctionRef> callback;

  static void SetCallback(std::shared_ptr<lua::LuaFunctionRef> value) { callback = std::move(value); }

  // The text is not used.
  static void Init(const std::optional<std::string>& text);
  static void Unsubscribe();
  static void Subscribe();
};

}  // namespace moon::sdk
