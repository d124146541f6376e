// DeviceLog: the device's system log as the native payment glue writes it.
// Any thread may write; the latest lines are kept for whoever reads them
// (the log viewer of a device, a test) and also go to standard error.
#pragma once

#include <string>
#include <vector>

namespace moon::platform {

class DeviceLog {
 public:
  DeviceLog() = delete;
  static constexpr std::size_t kKeptLines = 256;

  static void Write(std::string line);
  // The kept lines, oldest first.
  static std::vector<std::string> Lines();
  static void Clear();
};

}  // namespace moon::platform
