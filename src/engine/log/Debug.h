// Debug: the engine's log. Messages go to standard error (unless switched
// off) and to every registered handler, on the thread that logs; handlers may
// be added and removed from any thread, and a handler may log or remove
// itself.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/log/LogType.h"

namespace moon::engine {

class Debug {
 public:
  using Handler = std::function<void(LogType type, const std::string& message, const std::string& stackTrace)>;

  static void Log(std::string_view message);
  static void LogWarning(std::string_view message);
  static void LogError(std::string_view message);
  // "<exception type>: <message>", logged as LogType::Exception.
  static void LogException(const std::exception& error);
  static void LogException(std::exception_ptr error);
  static void Write(LogType type, std::string_view message, std::string_view stackTrace = {});

  // Returns a token for RemoveHandler.
  static int AddHandler(Handler handler);
  static void RemoveHandler(int token);
  // Whether messages are also printed to standard error (default true).
  static void SetConsoleOutput(bool enabled);
};

}  // namespace moon::engine
