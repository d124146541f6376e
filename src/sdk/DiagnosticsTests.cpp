/*
 * Subscribes a logging handler to every notification plug-in event and starts push registration.
 * Init connects the message route first, then renews the subscriptions and registers; events later
 * arrive in Handle, which logs them by payload kind. The subscription tokens are shared state of
 * the file, so Subscribe should follow Unsubscribe.
 */
#include "sdk/DiagnosticsTests.h"

#include <array>

#include "LuaCall.h"
#include "lua/runtime/LuaLog.h"
#include "platform/plugin/NotificationPlugin.h"
#include "sdk/PlatformMessages.h"

namespace moon::sdk {

namespace {

using Plugin = platform::NotificationPlugin;

// One subscription token per event, indexed by event number; 0 means not subscribed.
std::array<int, Plugin::kEventCount> tokens{};

std::string Label(int event) { return std::string("notification plug-in: ") + Plugin::EventMethod(event); }

void Handle(int event, const Plugin::Payload& payload) {
  // An index past the end of the payload's texts counts as a missing text.
  const auto text = [&payload](std::size_t i) { return i < payload.texts.size() ? payload.texts[i] : std::nullopt; };
  // Handled ahead of the switch, which would otherwise log the event by its payload kind.
  if (event == Plugin::kRegistrationSucceeded) {
    const std::string token = text(0).value_or("");
    // Not the token itself: it addresses this device.
    lua::LuaLogger::LuaLog(Label(event) + " (token of " + std::to_string(token.size()) + " characters)");
    CallIfSet(DiagnosticsTests::callback, token);
    return;
  }
  switch (Plugin::KindOf(event)) {
    case Plugin::PayloadKind::None:
      lua::LuaLogger::LuaLog(Label(event));
      break;
    case Plugin::PayloadKind::Text:
      lua::LuaLogger::LuaLog(Label(event) + ": " + text(0).value_or(""));
      break;
    case Plugin::PayloadKind::TwoTexts:
      lua::LuaLogger::LuaLog(Label(event) + ": " + text(0).value_or("") + ", and: " + text(1).value_or(""));
      break;
    case Plugin::PayloadKind::OptionalText:
      // Keeps a missing text apart from an empty one, which still gets the colon form.
      lua::LuaLogger::LuaLog(text(0) ? Label(event) + ": " + *text(0) : Label(event) + " without a text");
      break;
    case Plugin::PayloadKind::Dictionary:
      lua::LuaLogger::LuaLog(Label(event));
      lua::LuaLogger::LuaLog(payload.dictionary.dump());
      break;
  }
}

}  // namespace

void DiagnosticsTests::Init(const std::optional<std::string>&) {
  // The sink and the receiver object are in place before registration starts, so its answers have
  // somewhere to go.
  Plugin::SetMessageSink(PlatformMessages());
  NotificationManagerReceiver::Ensure();
  Unsubscribe();
  Subscribe();
  Plugin::SetBadgeCount(0);
  Plugin::RegisterForRemoteNotifications(kNotificationTypes);
}

void DiagnosticsTests::Unsubscribe() {
  for (int event = 0; event < Plugin::kEventCount; ++event) {
    if (tokens[event] != 0) Plugin::Remove(event, tokens[event]);
    tokens[event] = 0;
  }
}

// Overwrites the stored tokens; without Unsubscribe first, the earlier handlers could no longer be
// removed.
void DiagnosticsTests::Subscribe() {
  for (int event = 0; event < Plugin::kEventCount; ++event)
    tokens[event] = Plugin::Add(event, [event](const Plugin::Payload& payload) { Handle(event, payload); });
}

}  // namespace moon::sdk
