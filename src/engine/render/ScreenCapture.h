// ScreenCapture: the screen buffer as a texture or a PNG file. Needs
// drawing; without it there are no pixels to capture.
#pragma once

#include <memory>
#include <string>

#include "engine/render/Texture2D.h"

namespace moon::engine {

class ScreenCapture {
 public:
  ScreenCapture() = delete;

  // The screen as the last frame left it; none while drawing is off.
  static std::shared_ptr<Texture2D> CaptureScreenshotAsTexture();
  // Writes the screen as PNG to `path`. False (and a logged error) when
  // drawing is off or the file cannot be written.
  static bool CaptureScreenshot(const std::string& path);
};

}  // namespace moon::engine
