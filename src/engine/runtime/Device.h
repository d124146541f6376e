// Device: facts and switches of the device the game runs on.
#pragma once

#include <string>

namespace moon::engine {

class Device {
 public:
  Device() = delete;
  // Keeps a file out of the device's cloud backup (a file the game can fetch
  // again). This headless platform has no backup service, so there is
  // nothing to mark; the count tells tests that the call was made.
  static void SetNoBackupFlag(const std::string& path);
  static int NoBackupFlagCount();
};

}  // namespace moon::engine
