/*
 * Reads the screen back into a texture and, for the file version, encodes that texture as PNG and
 * writes it out. CaptureScreenshot builds on CaptureScreenshotAsTexture, so both need a current
 * RenderDevice. The read goes through the active render target, which is switched for the capture
 * and put back afterwards.
 */
#include "engine/render/ScreenCapture.h"

#include <fstream>

#include "RenderDevice.h"
#include "engine/log/Debug.h"
#include "engine/render/RenderTexture.h"

namespace moon::engine {

std::shared_ptr<Texture2D> ScreenCapture::CaptureScreenshotAsTexture() {
  RenderDevice* device = RenderDevice::Current();
  if (device == nullptr) return nullptr;
  auto shot = std::make_shared<Texture2D>(device->screenWidth(), device->screenHeight(), TextureFormat::RGBA32, false);
  auto active = RenderTexture::active();
  // ReadPixels reads the active target, and a null one stands for the screen.
  RenderTexture::SetActive(nullptr);
  shot->ReadPixels(Rect(0, 0, static_cast<float>(shot->width()), static_cast<float>(shot->height())), 0, 0);
  RenderTexture::SetActive(active);
  return shot;
}

bool ScreenCapture::CaptureScreenshot(const std::string& path) {
  auto shot = CaptureScreenshotAsTexture();
  if (!shot) {
    Debug::LogError("Screenshot " + path + ": drawing is off, there is nothing to capture");
    return false;
  }
  std::vector<uint8_t> png = shot->EncodeToPNG();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Closing flushes the buffered bytes first, so the test below catches a failed last write as
  // well as a failed open.
  out.close();
  if (!out) {
    Debug::LogError("Screenshot " + path + ": cannot write the file");
    return false;
  }
  return true;
}

}  // namespace moon::engine
