// NativeMessageLogger: receives the by-name messages native plug-ins send
// (NativeMessages) and writes each to the log. Not bound for scripts.
#pragma once

#include <string>

#include "engine/scene/MessageHandlers.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

class NativeMessageLogger final : public engine::MonoBehaviour {
  MOON_OBJECT(NativeMessageLogger)
  MOON_MESSAGE_HANDLERS(NativeMessageLogger)

 public:
  // The message names with the text each logs before the message's text.
  static constexpr const char* kTextMessages[7][2] = {
      {"OnInitResult", "native init: "},   {"OnLoginResult", "native login: "},
      {"OnLogoutResult", "native logout: "}, {"OnPayResult", "native pay: "},
      {"OnShareResult", "native share: "}, {"OnPushToken", "native push token: "},
      {"OnNativeError", "native error: "}};
  static constexpr const char* kExitMessage = "OnExit";
  static constexpr const char* kExitText = "native exit";
  static constexpr const char* kPauseMessage = "OnPause";
  static constexpr const char* kPauseText = "native pause";
  // Received and ignored.
  static constexpr const char* kIgnoredMessage = "OnNativeHeartbeat";

  NativeMessageLogger() = default;

  void OnInitResult(const std::string& text);
  void OnLoginResult(const std::string& text);
  void OnLogoutResult(const std::string& text);
  void OnPayResult(const std::string& text);
  void OnShareResult(const std::string& text);
  void OnPushToken(const std::string& text);
  void OnNativeError(const std::string& text);
  void OnExit();
  void OnPause();
  void OnNativeHeartbeat(const std::string&) {}
};

}  // namespace moon::app
