// SystemInfo: what the device offers. Values start from the machine (and
// the GPU once drawing starts); tests may set any of them.
#pragma once

#include <string>

#include "engine/render/RenderTexture.h"

namespace moon::engine {

// The getters read one shared Values object on each call, so a change made through mutableValues
// shows at once in all of them.
class SystemInfo {
 public:
  SystemInfo() = delete;

  // These initialisers stand for whatever the machine reading does not supply. It fills in the
  // operating system, device name, processor count and memory size.
  struct Values {
    std::string deviceModel = "Moonport headless";
    std::string deviceName = "moonport";
    std::string deviceUniqueIdentifier;
    std::string operatingSystem;
    int processorCount = 1;
    // Stays 0 when the system does not report its page count or page size.
    int systemMemorySize = 0;  // MB
    std::string graphicsDeviceName = "none";
    std::string graphicsDeviceVendor = "none";
    std::string graphicsDeviceVersion = "none";
    int graphicsMemorySize = 0;  // MB
    int graphicsShaderLevel = 0;
    // Texture2D checks sizes against its own limit of 16384, so lowering this value does not make
    // its constructor stricter.
    int maxTextureSize = 16384;
    bool supportsRenderTextures = true;
    bool supportsShadows = true;
    bool supportsImageEffects = true;
    // Bit n set: RenderTextureFormat n is supported.
    unsigned renderTextureFormats = ~0u;
  };

  static const Values& values();
  static Values& mutableValues();
  // Assigns into the same object, so references from values() stay valid but show the new
  // contents. Graphics fields return to the defaults above.
  static void Reset();

  static const std::string& deviceModel() { return values().deviceModel; }
  static const std::string& deviceName() { return values().deviceName; }
  static const std::string& deviceUniqueIdentifier() { return values().deviceUniqueIdentifier; }
  static const std::string& operatingSystem() { return values().operatingSystem; }
  static int processorCount() { return values().processorCount; }
  static int systemMemorySize() { return values().systemMemorySize; }
  static const std::string& graphicsDeviceName() { return values().graphicsDeviceName; }
  static const std::string& graphicsDeviceVendor() { return values().graphicsDeviceVendor; }
  static const std::string& graphicsDeviceVersion() { return values().graphicsDeviceVersion; }
  static int graphicsMemorySize() { return values().graphicsMemorySize; }
  static int graphicsShaderLevel() { return values().graphicsShaderLevel; }
  static int maxTextureSize() { return values().maxTextureSize; }
  static bool supportsRenderTextures() { return values().supportsRenderTextures; }
  static bool supportsShadows() { return values().supportsShadows; }
  static bool supportsImageEffects() { return values().supportsImageEffects; }
  // False for each format while supportsRenderTextures is off, and for a format number outside 0
  // to 31.
  static bool SupportsRenderTextureFormat(RenderTextureFormat format);
  // Changes just this format's bit. It does not turn supportsRenderTextures on, so a format
  // enabled here can still be reported as unsupported.
  static void SetRenderTextureFormatSupported(RenderTextureFormat format, bool supported);
};

}  // namespace moon::engine
