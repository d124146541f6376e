// LightmapSettings: the scene's baked lightmaps, indexed by the renderers'
// and terrains' lightmapIndex.
#pragma once

#include <memory>
#include <vector>

#include "engine/render/Texture2D.h"

namespace moon::engine {

struct LightmapData {
  std::shared_ptr<Texture2D> lightmapColor;
  std::shared_ptr<Texture2D> lightmapDir;
  std::shared_ptr<Texture2D> shadowMask;
};

enum class LightmapsMode { NonDirectional = 0, CombinedDirectional = 1 };

class LightmapSettings {
 public:
  LightmapSettings() = delete;

  static const std::vector<LightmapData>& lightmaps();
  static void SetLightmaps(std::vector<LightmapData> maps);
  static LightmapsMode lightmapsMode();
  static void SetLightmapsMode(LightmapsMode mode);
};

}  // namespace moon::engine
