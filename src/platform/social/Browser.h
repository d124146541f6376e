// The device's browser as this machine has it: it records every URL it is
// asked to open and hands it to what a test installed (the test plays the
// user on the opened page).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace moon::platform {

class Browser {
 public:
  static void OpenUrl(const std::string& url);
  static void SetUser(std::function<void(const std::string& url)> user);
  static std::vector<std::string> Opened();
  static void Reset();
};

}  // namespace moon::platform
