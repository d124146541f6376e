/*
 * Turns messages that arrive by name into log lines. Messages builds the table from name to
 * handler, and the handlers for text messages pass their row number to LogText, which puts that
 * row's prefix before the text. The exit and pause handlers log a fixed text.
 */
#include "app/NativeMessageLogger.h"

#include "engine/log/Debug.h"

namespace moon::app {

MOON_DEFINE_TYPE(NativeMessageLogger, "", engine::MonoBehaviour, Sealed)

namespace {
using L = NativeMessageLogger;
// `index` is a row of kTextMessages, 0 to 6, and is not checked.
void LogText(int index, const std::string& text) { engine::Debug::Log(L::kTextMessages[index][1] + text); }
}  // namespace

const engine::MessageHandlers& NativeMessageLogger::Messages() {
  // Built once, on the first call. Row numbers here must match those the handlers pass to LogText,
  // or a message would be logged under another's prefix.
  static const engine::MessageHandlers table = engine::MessageHandlers::Of<L>({
      {L::kTextMessages[0][0], &L::OnInitResult},
      {L::kTextMessages[1][0], &L::OnLoginResult},
      {L::kTextMessages[2][0], &L::OnLogoutResult},
      {L::kTextMessages[3][0], &L::OnPayResult},
      {L::kTextMessages[4][0], &L::OnShareResult},
      {L::kTextMessages[5][0], &L::OnPushToken},
      {L::kTextMessages[6][0], &L::OnNativeError},
      {L::kExitMessage, &L::OnExit},
      {L::kPauseMessage, &L::OnPause},
      {L::kIgnoredMessage, &L::OnNativeHeartbeat},
  });
  return table;
}

void NativeMessageLogger::OnInitResult(const std::string& text) { LogText(0, text); }
// Row 1: the text "ok" is logged as "native login: ok".
void NativeMessageLogger::OnLoginResult(const std::string& text) { LogText(1, text); }
void NativeMessageLogger::OnLogoutResult(const std::string& text) { LogText(2, text); }
void NativeMessageLogger::OnPayResult(const std::string& text) { LogText(3, text); }
void NativeMessageLogger::OnShareResult(const std::string& text) { LogText(4, text); }
void NativeMessageLogger::OnPushToken(const std::string& text) { LogText(5, text); }
void NativeMessageLogger::OnNativeError(const std::string& text) { LogText(6, text); }
void NativeMessageLogger::OnExit() { engine::Debug::Log(kExitText); }
void NativeMessageLogger::OnPause() { engine::Debug::Log(kPauseText); }

}  // namespace moon::app
