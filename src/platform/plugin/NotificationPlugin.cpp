/*
 * Maps numbered events to method names and payload kinds, and keeps handlers, a message sink and a
 * call log in one lazily built state behind one mutex. Outgoing messages leave through the sink as
 * object, method name and text. Deliver goes the other way: it finds the event by name, decodes
 * the text and runs the handlers. The sink must be set before a registration or Send, since a
 * message without one is dropped.
 */
#include "platform/plugin/NotificationPlugin.h"

#include <array>
#include <map>
#include <mutex>

#include "core/Exception.h"

namespace moon::platform {

namespace {

using Kind = NotificationPlugin::PayloadKind;

// The position is the event number, shared with kKinds and the index constants, so entries must
// move together: entry 8, twoFieldPromptFinished, pairs with TwoTexts. A list that is too short
// still compiles and leaves null names at the end, which Deliver would then compare against.
constexpr std::array<const char*, NotificationPlugin::kEventCount> kMethods = {
    "alertViewCancelled",         "alertViewDismissed",         "alertViewClicked",
    "promptCancelled",            "promptFinished",             "webViewClosed",
    "mailComposerCancelled",      "mailComposerFinished",       "twoFieldPromptFinished",
    "remoteRegistrationSucceeded", "remoteRegistrationFailed",  "pushIOCompleted",
    "photoPickerCancelled",       "imagePickerChoseImage",      "remoteNotificationReceived",
    "remoteNotificationReceivedAtLaunch", "localNotificationReceived", "localNotificationReceivedAtLaunch",
    "smsComposerFinished",        "badgeUpdated"};

constexpr std::array<Kind, NotificationPlugin::kEventCount> kKinds = {
    Kind::None,       Kind::None,       Kind::Text,       Kind::None,       Kind::Text,
    Kind::Text,       Kind::None,       Kind::Text,       Kind::TwoTexts,   Kind::Text,
    Kind::Text,       Kind::OptionalText, Kind::None,     Kind::Text,       Kind::Dictionary,
    Kind::Dictionary, Kind::Dictionary, Kind::Dictionary, Kind::Text,       Kind::Text};

struct PluginState {
  // Recursive because the sink is called with the lock held: a sink that calls Deliver on the same
  // thread locks it again.
  std::recursive_mutex mutex;
  std::array<std::map<int, NotificationPlugin::Handler>, NotificationPlugin::kEventCount> handlers;
  // Shared by all events and not rewound by Reset, so an old token cannot match a handler added
  // later.
  int nextToken = 1;
  MessageSink sink;
  std::optional<std::string> token = "stand-in-device-token";
  std::string error;
  std::vector<std::string> calls;
};

PluginState& State() {
  static PluginState state;
  return state;
}

void CheckEvent(int event) {
  if (event < 0 || event >= NotificationPlugin::kEventCount)
    throw core::ArgumentOutOfRangeError("no notification event " + std::to_string(event));
}

// Malformed JSON throws from the parser, and JSON of the wrong shape throws FormatError. For
// example, ["a","b"] as TwoTexts gives two texts, while ["a"] is rejected.
NotificationPlugin::Payload Decode(Kind kind, const std::string& text) {
  NotificationPlugin::Payload payload;
  switch (kind) {
    case Kind::None:
      break;
    case Kind::Text:
      payload.texts.emplace_back(text);
      break;
    case Kind::OptionalText:
      // Empty text still adds one element, a nullopt, so handlers can read texts[0] for this kind
      // without checking the size.
      payload.texts.emplace_back(text.empty() ? std::nullopt : std::optional<std::string>(text));
      break;
    case Kind::TwoTexts: {
      const auto pair = nlohmann::json::parse(text);
      if (!pair.is_array() || pair.size() != 2) throw core::FormatError("two texts expected");
      for (const auto& item : pair) payload.texts.emplace_back(item.get<std::string>());
      break;
    }
    case Kind::Dictionary:
      // The ordered JSON type keeps the keys in the order they were sent.
      payload.dictionary = nlohmann::ordered_json::parse(text);
      if (!payload.dictionary.is_object()) throw core::FormatError("a dictionary expected");
      break;
  }
  return payload;
}

bool OnIPhone() { return CurrentPlatform() == RuntimePlatform::IPhonePlayer; }

}  // namespace

NotificationPlugin::PayloadKind NotificationPlugin::KindOf(int event) {
  CheckEvent(event);
  return kKinds[event];
}

const char* NotificationPlugin::EventMethod(int event) {
  CheckEvent(event);
  return kMethods[event];
}

int NotificationPlugin::Add(int event, Handler handler) {
  CheckEvent(event);
  auto& state = State();
  std::lock_guard lock(state.mutex);
  const int token = state.nextToken++;
  state.handlers[event][token] = std::move(handler);
  return token;
}

void NotificationPlugin::Remove(int event, int token) {
  CheckEvent(event);
  auto& state = State();
  std::lock_guard lock(state.mutex);
  // Erasing an unknown or already removed token does nothing.
  state.handlers[event].erase(token);
}

int NotificationPlugin::HandlerCount(int event) {
  CheckEvent(event);
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return static_cast<int>(state.handlers[event].size());
}

void NotificationPlugin::Deliver(const std::string& method, const std::string& text) {
  int event = 0;
  while (event < kEventCount && method != kMethods[event]) ++event;
  if (event == kEventCount) throw core::ArgumentError("no notification event named " + method);
  // Decoded before any handler is looked up, so bad text throws without a handler having run, even
  // when none is registered.
  const Payload payload = Decode(kKinds[event], text);
  std::vector<Handler> handlers;
  {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // The map is walked by ascending token, so handlers run in the order they were added. The copy
    // lets them run outside the lock and add or remove handlers freely; one removed during a
    // delivery still runs in that delivery.
    for (const auto& [token, handler] : state.handlers[event]) handlers.push_back(handler);
  }
  for (const auto& handler : handlers) handler(payload);
}

void NotificationPlugin::SetBadgeCount(int count) {
  if (!OnIPhone()) return;
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.calls.push_back("setBadgeCount " + std::to_string(count));
}

// The answer is sent before this returns, on the caller's thread, so AnswerRegistrationWith must
// come first. The call is logged even without a sink.
void NotificationPlugin::RegisterForRemoteNotifications(int types) {
  if (!OnIPhone()) return;
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.calls.push_back("registerForRemoteNotifications " + std::to_string(types));
  if (!state.sink) return;
  if (state.token)
    state.sink(kManagerObject, kMethods[kRegistrationSucceeded], *state.token);
  else
    state.sink(kManagerObject, kMethods[kRegistrationFailed], state.error);
}

void NotificationPlugin::SetMessageSink(MessageSink sink) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.sink = std::move(sink);
}

void NotificationPlugin::AnswerRegistrationWith(std::optional<std::string> token, std::string error) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.token = std::move(token);
  state.error = std::move(error);
}

// Unlike the registration, this is not gated on the platform and is not logged.
void NotificationPlugin::Send(int event, const std::string& text) {
  CheckEvent(event);
  auto& state = State();
  std::lock_guard lock(state.mutex);
  if (state.sink) state.sink(kManagerObject, kMethods[event], text);
}

std::vector<std::string> NotificationPlugin::Calls() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.calls;
}

// The sink stays installed, while the registration answer goes back to its initial success.
void NotificationPlugin::Reset() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  for (auto& handlers : state.handlers) handlers.clear();
  state.calls.clear();
  state.token = "stand-in-device-token";
  state.error.clear();
}

}  // namespace moon::platform
