// LogEntry: one engine log message waiting to be written to the log file.
#pragma once

#include <string>

#include "engine/log/LogType.h"

namespace moon::diag {

struct LogEntry {
  engine::LogType type;
  std::string message;
  std::string stackTrace;  // kept, never written
};

}  // namespace moon::diag
