/*
 * Keeps a table of quality levels and the index of the current one in a single state object built
 * on first use. The getters and setters for individual values go through cur(), so they touch only
 * the selected level's row. An edit therefore stays with its level: it is out of effect while
 * another level is selected and back when that level is selected again. Reset() discards the edits
 * and the selection together.
 */
#include "engine/render/QualitySettings.h"

#include "core/Exception.h"

namespace moon::engine {

namespace {
struct Level {
  std::string name;
  float shadowDistance;
  int pixelLights;
  ShadowQuality shadows;
  int antiAliasing;
  int vSync;
  float lodBias;
  // Defaults() leaves this and textureLimit out of its rows, so both start at 0 in every level.
  int maxLod = 0;
  int textureLimit = 0;
};

// The engine's six default levels.
std::vector<Level> Defaults() {
  return {{"Very Low", 15, 0, ShadowQuality::Disable, 0, 0, 0.3f},
          {"Low", 20, 0, ShadowQuality::Disable, 0, 0, 0.4f},
          {"Medium", 20, 1, ShadowQuality::HardOnly, 0, 1, 0.7f},
          {"High", 40, 2, ShadowQuality::All, 0, 1, 1.0f},
          {"Very High", 70, 3, ShadowQuality::All, 2, 1, 1.5f},
          {"Ultra", 150, 4, ShadowQuality::All, 2, 1, 2.0f}};
}

struct State {
  std::vector<Level> levels = Defaults();
  // Index of "Ultra", the last of the six defaults.
  int current = 5;
  std::vector<std::string> names;
};
State& state() {
  static State s;
  return s;
}
// Indexes without a check. That holds because SetQualityLevel() rejects an index outside the table
// and Reset() replaces table and index together.
Level& cur() { return state().levels[static_cast<size_t>(state().current)]; }
}  // namespace

// Refills one stored vector on each call, so the returned reference stays valid but references to
// its strings do not outlast the next call.
const std::vector<std::string>& QualitySettings::names() {
  State& s = state();
  s.names.clear();
  for (const Level& l : s.levels) s.names.push_back(l.name);
  return s.names;
}

int QualitySettings::GetQualityLevel() { return state().current; }

void QualitySettings::SetQualityLevel(int level, bool) {
  // Checked before the assignment, so a rejected level leaves the current one selected.
  if (level < 0 || level >= static_cast<int>(state().levels.size()))
    throw core::ArgumentOutOfRangeError("Quality level " + std::to_string(level) + " does not exist");
  state().current = level;
}

float QualitySettings::shadowDistance() { return cur().shadowDistance; }
// Negative distances are stored as 0.
void QualitySettings::SetShadowDistance(float v) { cur().shadowDistance = v < 0 ? 0 : v; }
int QualitySettings::pixelLightCount() { return cur().pixelLights; }
void QualitySettings::SetPixelLightCount(int v) { cur().pixelLights = v < 0 ? 0 : v; }
ShadowQuality QualitySettings::shadows() { return cur().shadows; }
void QualitySettings::SetShadows(ShadowQuality q) { cur().shadows = q; }
int QualitySettings::antiAliasing() { return cur().antiAliasing; }
void QualitySettings::SetAntiAliasing(int samples) {
  // Throws before storing, so the level keeps its earlier sample count.
  if (samples != 0 && samples != 2 && samples != 4 && samples != 8)
    throw core::ArgumentError("QualitySettings.antiAliasing is 0, 2, 4 or 8, not " + std::to_string(samples));
  cur().antiAliasing = samples;
}
int QualitySettings::vSyncCount() { return cur().vSync; }
// Clamped to 0..4: -1 becomes 0 and 7 becomes 4.
void QualitySettings::SetVSyncCount(int v) { cur().vSync = v < 0 ? 0 : (v > 4 ? 4 : v); }
float QualitySettings::lodBias() { return cur().lodBias; }
void QualitySettings::SetLodBias(float v) { cur().lodBias = v; }
int QualitySettings::maximumLODLevel() { return cur().maxLod; }
void QualitySettings::SetMaximumLODLevel(int v) { cur().maxLod = v; }
int QualitySettings::masterTextureLimit() { return cur().textureLimit; }
void QualitySettings::SetMasterTextureLimit(int v) { cur().textureLimit = v; }
void QualitySettings::Reset() { state() = State(); }

}  // namespace moon::engine
