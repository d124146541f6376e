/*
 * Turns the plug-in's JSON answer into a call of one of the bridge's three result functions.
 * OnPluginMessage parses the text and stores the object in keys_, ParseResult copies the known
 * keys into record_, and DispatchResult picks the function by the record's code. Each step relies
 * on the one before it, and GetValue reads the same keys_.
 */
#include "sdk/PluginResultReceiver.h"

#include <charconv>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/scene/World.h"
#include "sdk/PlatformPluginBridge.h"

namespace moon::sdk {

MOON_DEFINE_TYPE(PluginResultReceiver, "", engine::MonoBehaviour, Sealed)

namespace {

// Strings come back without their JSON quotes, other values as JSON text, so 5 and "5" both give
// 5.
std::string TextForm(const nlohmann::ordered_json& value) {
  if (value.is_null()) throw core::NullReferenceError("the value is null");
  return value.is_string() ? value.get<std::string>() : value.dump();
}

std::int32_t ParseInt32(const std::string& text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts a minus sign but no plus sign, so a leading plus is skipped here.
  const char* start = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  auto [stop, error] = std::from_chars(start, end, value);
  // The whole text must be one number in range: an empty text, 12.0 and 2147483648 all throw.
  if (error != std::errc() || stop != end || start == end)
    throw core::FormatError("'" + text + "' is not a 32-bit integer");
  return value;
}

// Logs the text in full, which is why the payload of code 1 does not go through here.
void Forward(void (*route)(const std::string&), const char* format, const std::string& text) {
  route(text);
  engine::Debug::LogWarning(std::string(format) + text);
}

}  // namespace

const engine::MessageHandlers& PluginResultReceiver::Messages() {
  static const engine::MessageHandlers table = engine::MessageHandlers::Of<PluginResultReceiver>(
      {{PlatformPluginBridge::kReceiverMethod, &PluginResultReceiver::OnPluginMessage}});
  return table;
}

void PluginResultReceiver::Awake() { engine::World::DontDestroyOnLoad(gameObject()); }

void PluginResultReceiver::OnPluginMessage(const std::string& text) {
  auto parsed = nlohmann::ordered_json::parse(text);
  if (!parsed.is_object()) {
    engine::Debug::LogWarning("plug-in result ignored: not a JSON object");
    return;
  }
  std::string names;
  for (const auto& item : parsed.items()) names += (names.empty() ? "" : ",") + item.key();
  // The keys only: the values may carry account data.
  engine::Debug::Log("plug-in result with keys: " + names);
  // Replaced only once the text has proved to be an object, so a rejected message leaves the
  // previous keys in place.
  keys_ = std::move(parsed);
  ParseResult();
  DispatchResult();
}

// A key that is present with a null value throws in TextForm; only an absent key gives the empty
// text.
std::string PluginResultReceiver::GetValue(const std::string& key) const {
  auto found = keys_.find(key);
  return found == keys_.end() ? std::string() : TextForm(*found);
}

void PluginResultReceiver::ParseResult() {
  record_.Init();
  for (const auto& item : keys_.items()) {
    // The try is inside the loop, so one unreadable key does not stop the rest. Dispatch still
    // follows: with code 1, number "x" and a payload, function B gets the error text and then A
    // gets the payload.
    try {
      const std::string& key = item.key();
      if (key == kKeys[0]) record_.kind = ParseInt32(TextForm(item.value()));
      else if (key == kKeys[1]) record_.text = TextForm(item.value());
      else if (key == kKeys[2]) record_.number = ParseInt32(TextForm(item.value()));
      else if (key == kKeys[3]) record_.textB = TextForm(item.value());
      else if (key == kKeys[4]) record_.textC = TextForm(item.value());
      else if (key == kKeys[5]) record_.textD = TextForm(item.value());
    } catch (const std::exception& error) {
      engine::Debug::LogError(std::string("plug-in result key unreadable: ") + error.what());
      Forward(&PlatformPluginBridge::OnResultB, "plug-in result B: ", kKeyErrorText);
    }
  }
}

void PluginResultReceiver::DispatchResult() {
  switch (record_.kind) {
    case 1:
      // The payload may carry account data: its size only.
      PlatformPluginBridge::OnResultA(record_.textC);
      engine::Debug::LogWarning("plug-in result A: " + std::to_string(record_.textC.size()) + " bytes");
      break;
    case 2:
      Forward(&PlatformPluginBridge::OnResultB, "plug-in result B: ", "2");
      break;
    case 3:
      Forward(&PlatformPluginBridge::OnResultC, "plug-in result C: ", "3");
      break;
    default:
      // An unlisted code goes to function B as its decimal text, so 7 arrives as "7".
      Forward(&PlatformPluginBridge::OnResultB, "plug-in result B: ", std::to_string(record_.kind));
      engine::Debug::LogError("plug-in result with unlisted code " + std::to_string(record_.kind) + ": " +
                              record_.textD);
  }
}

}  // namespace moon::sdk
