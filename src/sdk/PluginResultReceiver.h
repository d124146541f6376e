// PluginResultReceiver: the component the native platform plug-in sends
// its JSON result to by name. It reads the six known keys into a record
// and routes the result by its code to one of PlatformPluginBridge's three
// Lua functions. Main thread only.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "engine/scene/MessageHandlers.h"
#include "engine/scene/MonoBehaviour.h"
#include "net/web/DebugInfoRecord.h"

namespace moon::sdk {

class PluginResultReceiver final : public engine::MonoBehaviour {
  MOON_OBJECT(PluginResultReceiver)
  MOON_MESSAGE_HANDLERS(PluginResultReceiver)

 public:
  // The known keys, in record order: code, first text, number, second,
  // third and fourth text.
  static constexpr const char* kKeys[6] = {"code", "message", "number", "detail", "payload", "info"};
  // Forwarded to the second function when one key cannot be read.
  static constexpr const char* kKeyErrorText = "plugin result unreadable";

  PluginResultReceiver() { record_.Init(); }

  // The plug-in's entry. Text that is not JSON is an error (the record
  // keeps the previous message's values); JSON that is not an object is
  // logged and ignored.
  void OnPluginMessage(const std::string& text);
  // The last message's value under `key`; the empty text when absent.
  std::string GetValue(const std::string& key) const;
  const net::DebugInfoRecord& record() const { return record_; }

 protected:
  void Awake() override;

 private:
  void ParseResult();
  void DispatchResult();

  net::DebugInfoRecord record_;
  nlohmann::ordered_json keys_ = nlohmann::ordered_json::object();
};

}  // namespace moon::sdk
