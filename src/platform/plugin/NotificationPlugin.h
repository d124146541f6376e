// The notification plug-in as this machine has it: its manager's 20 events
// (handlers added and removed by token), the icon badge and the remote
// notification registration. Like the real plug-in, the binding acts only
// on the iPhone player, and the native side answers by a text message sent
// by name to the manager's object, which Deliver turns back into the event.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/plugin/RuntimePlatform.h"

namespace moon::platform {

class NotificationPlugin {
 public:
  static constexpr int kEventCount = 20;
  static constexpr int kRegistrationSucceeded = 9;
  static constexpr int kRegistrationFailed = 10;
  static constexpr const char* kManagerObject = "NotificationPluginManager";

  // What an event carries. On the wire: nothing, the text, a JSON array of
  // two texts, the text (empty for none), a JSON object.
  enum class PayloadKind { None, Text, TwoTexts, OptionalText, Dictionary };
  struct Payload {
    std::vector<std::optional<std::string>> texts;
    nlohmann::ordered_json dictionary;
  };
  using Handler = std::function<void(const Payload& payload)>;

  static PayloadKind KindOf(int event);
  // The by-name method through which the native side raises the event.
  static const char* EventMethod(int event);

  static int Add(int event, Handler handler);
  static void Remove(int event, int token);
  static int HandlerCount(int event);
  // The manager's by-name entry: raises the event `method` names with the
  // payload read from `text`; an unknown method is an ArgumentError.
  static void Deliver(const std::string& method, const std::string& text);

  static void SetBadgeCount(int count);
  static void RegisterForRemoteNotifications(int types);

  // Where the native side's messages go, addressed to the manager object.
  static void SetMessageSink(MessageSink sink);

  // Test side.
  // What a registration answers: a token, or (none) a failure with `error`.
  static void AnswerRegistrationWith(std::optional<std::string> token, std::string error = {});
  // Sends an event as the native side does.
  static void Send(int event, const std::string& text);
  // "setBadgeCount 0", "registerForRemoteNotifications 7", ...
  static std::vector<std::string> Calls();
  static void Reset();
};

}  // namespace moon::platform
