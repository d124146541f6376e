// LogType: the kind of an engine log message, with the engine's codes.
#pragma once

namespace moon::engine {

enum class LogType : int {
  Error = 0,
  Assert = 1,
  Warning = 2,
  Log = 3,
  Exception = 4,
};

// The type's name as logs show it ("Warning").
constexpr const char* LogTypeName(LogType type) {
  switch (type) {
    case LogType::Error: return "Error";
    case LogType::Assert: return "Assert";
    case LogType::Warning: return "Warning";
    case LogType::Log: return "Log";
    case LogType::Exception: return "Exception";
  }
  return "Log";
}

}  // namespace moon::engine
