// QualitySettings: the quality levels and the values of the current one.
// Changing level loads that level's values; setting a value changes the
// current level's.
#pragma once

#include <string>
#include <vector>

namespace moon::engine {

enum class ShadowQuality { Disable = 0, HardOnly = 1, All = 2 };

class QualitySettings {
 public:
  QualitySettings() = delete;

  static const std::vector<std::string>& names();
  static int GetQualityLevel();
  // 0..names().size() - 1; anything else is an ArgumentOutOfRangeError.
  static void SetQualityLevel(int level, bool applyExpensiveChanges = true);

  static float shadowDistance();
  static void SetShadowDistance(float v);
  static int pixelLightCount();
  static void SetPixelLightCount(int v);
  static ShadowQuality shadows();
  static void SetShadows(ShadowQuality q);
  static int antiAliasing();
  static void SetAntiAliasing(int samples);
  static int vSyncCount();
  static void SetVSyncCount(int v);
  static float lodBias();
  static void SetLodBias(float v);
  static int maximumLODLevel();
  static void SetMaximumLODLevel(int v);
  static int masterTextureLimit();
  static void SetMasterTextureLimit(int v);

  static void Reset();
};

}  // namespace moon::engine
