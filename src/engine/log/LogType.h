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

}  // namespace moon::engine
