/*
 * Keeps one process-wide lightmap list and one mode; setting either leaves the other unchanged.
 */
#include "engine/render/LightmapSettings.h"

namespace moon::engine {

namespace {
// A function-local static is built on first use, so static initialisers elsewhere can call this.
std::vector<LightmapData>& maps() {
  static std::vector<LightmapData> m;
  return m;
}
LightmapsMode mode = LightmapsMode::NonDirectional;
}  // namespace

const std::vector<LightmapData>& LightmapSettings::lightmaps() { return maps(); }
void LightmapSettings::SetLightmaps(std::vector<LightmapData> m) { maps() = std::move(m); }
LightmapsMode LightmapSettings::lightmapsMode() { return mode; }
void LightmapSettings::SetLightmapsMode(LightmapsMode m) { mode = m; }

}  // namespace moon::engine
