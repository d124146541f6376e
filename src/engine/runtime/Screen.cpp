/*
 * Keeps each display setting in a file-local atomic of its own, so getters and setters can be
 * called from different threads without a lock. Nothing here reaches a real display, and only
 * SetResolution checks its arguments.
 */
#include "engine/runtime/Screen.h"

#include <atomic>
#include <string>

#include "core/Exception.h"

namespace moon::engine {

namespace {
std::atomic<int> sleepTimeoutValue{Screen::kSystemSetting};
std::atomic<int> widthValue{1280};
std::atomic<int> heightValue{720};
std::atomic<bool> fullScreenValue{true};
std::atomic<float> dpiValue{96.0f};
std::atomic<Screen::Orientation> orientationValue{Screen::Orientation::LandscapeLeft};
}

int Screen::sleepTimeout() { return sleepTimeoutValue.load(); }
void Screen::SetSleepTimeout(int value) { sleepTimeoutValue.store(value); }

int Screen::width() { return widthValue.load(); }
int Screen::height() { return heightValue.load(); }

void Screen::SetResolution(int width, int height, bool fullScreen) {
  // Both sizes are checked before the first store, so a rejected call leaves size and mode as they
  // were: 16384x1 passes, 0x720 and 16385x720 throw.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    throw core::ArgumentError("Screen resolution " + std::to_string(width) + "x" + std::to_string(height) +
                              " is outside 1..16384");
  // These are three separate stores, so a reader on another thread can briefly see the new width
  // with the old height.
  widthValue.store(width);
  heightValue.store(height);
  fullScreenValue.store(fullScreen);
}

bool Screen::fullScreen() { return fullScreenValue.load(); }
void Screen::SetFullScreen(bool value) { fullScreenValue.store(value); }
float Screen::dpi() { return dpiValue.load(); }
void Screen::SetDpi(float value) { dpiValue.store(value); }
Screen::Orientation Screen::orientation() { return orientationValue.load(); }
void Screen::SetOrientation(Orientation value) { orientationValue.store(value); }

}  // namespace moon::engine
