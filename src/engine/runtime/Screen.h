// Screen: the display's settings. Headless there is no display: the values
// are kept so that the game and its tests can read back what was asked.
#pragma once

namespace moon::engine {

class Screen {
 public:
  Screen() = delete;

  // sleepTimeout values other than a number of seconds.
  static constexpr int kNeverSleep = -1;
  static constexpr int kSystemSetting = -2;

  static int sleepTimeout();
  static void SetSleepTimeout(int value);
};

}  // namespace moon::engine
