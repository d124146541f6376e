// RenderSettings: the scene's fog, ambient light and sky. Main thread.
#pragma once

#include <memory>

#include "engine/math/Color.h"
#include "engine/render/Material.h"

namespace moon::engine {

enum class FogMode { Linear = 1, Exponential = 2, ExponentialSquared = 3 };

class RenderSettings {
 public:
  RenderSettings() = delete;

  static bool fog();
  static void SetFog(bool on);
  static FogMode fogMode();
  static void SetFogMode(FogMode mode);
  static Color fogColor();
  static void SetFogColor(const Color& c);
  static float fogDensity();
  static void SetFogDensity(float v);
  static float fogStartDistance();
  static void SetFogStartDistance(float v);
  static float fogEndDistance();
  static void SetFogEndDistance(float v);
  static Color ambientLight();
  static void SetAmbientLight(const Color& c);
  static float ambientIntensity();
  static void SetAmbientIntensity(float v);
  static std::shared_ptr<Material> skybox();
  static void SetSkybox(std::shared_ptr<Material> m);
  // Back to the defaults of a new scene.
  static void Reset();
};

}  // namespace moon::engine
