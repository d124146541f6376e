// Handheld: the stand-in of the handheld device's movie player and
// vibrator. This headless platform shows no movie and has no motor, so each
// call is recorded for tests to read. Main thread only.
#pragma once

#include <string>
#include <vector>

namespace moon::platform {

class Handheld {
 public:
  Handheld() = delete;

  struct Movie {
    std::string path;
    float background[4];  // r, g, b, a
    int controlMode;      // 3: hidden
    int scalingMode;      // 1: aspect fit
  };

  static void PlayFullScreenMovie(const std::string& path, const float (&background)[4], int controlMode,
                                  int scalingMode);
  static void Vibrate();

  static std::vector<Movie> Movies();
  static int VibrateCount();
  static void Reset();
};

}  // namespace moon::platform
