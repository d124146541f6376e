// Screen: the display's settings. Headless there is no display: the values
// are kept so that the game and its tests can read back what was asked,
// and the size is that of the offscreen buffer cameras draw the screen into.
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

  // The display the game draws to: headless, the offscreen screen buffer.
  static int width();
  static int height();
  // Positive sizes; anything else is an ArgumentError.
  static void SetResolution(int width, int height, bool fullScreen);
  static bool fullScreen();
  static void SetFullScreen(bool value);
  // Dots per inch; 0 when unknown.
  static float dpi();
  static void SetDpi(float value);

  enum class Orientation { Unknown = 0, Portrait = 1, PortraitUpsideDown = 2, LandscapeLeft = 3, LandscapeRight = 4, AutoRotation = 5 };
  static Orientation orientation();
  static void SetOrientation(Orientation value);
};

}  // namespace moon::engine
