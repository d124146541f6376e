// Light: a light source. The vertex-lit program is lit by the first enabled
// directional light (on the camera's culling mask) and the ambient light.
#pragma once

#include "engine/math/Color.h"
#include "engine/scene/Behaviour.h"

namespace moon::engine {

// The engine's numbering.
enum class LightType { Spot = 0, Directional = 1, Point = 2, Area = 3 };
// The values are written out, as for LightType, so that integers cast to or from them keep their
// meaning if the enumerators are reordered.
enum class LightShadows { None = 0, Hard = 1, Soft = 2 };
enum class LightRenderMode { Auto = 0, ForcePixel = 1, ForceVertex = 2 };

// A plain holder of settings: setters store what they are given, without clamping or notifying
// anything, so a change takes effect when a getter is next read.
class Light final : public Behaviour {
  MOON_OBJECT(Light)

 public:
  Light();
  ~Light() override;

  LightType type() const { return type_; }
  void SetType(LightType t) { type_ = t; }
  const Color& color() const { return color_; }
  void SetColor(const Color& c) { color_ = c; }
  float intensity() const { return intensity_; }
  void SetIntensity(float v) { intensity_ = v; }
  float range() const { return range_; }
  void SetRange(float v) { range_ = v; }
  float spotAngle() const { return spotAngle_; }
  void SetSpotAngle(float v) { spotAngle_ = v; }
  LightShadows shadows() const { return shadows_; }
  void SetShadows(LightShadows s) { shadows_ = s; }
  float shadowStrength() const { return shadowStrength_; }
  void SetShadowStrength(float v) { shadowStrength_ = v; }
  float shadowBias() const { return shadowBias_; }
  void SetShadowBias(float v) { shadowBias_ = v; }
  LightRenderMode renderMode() const { return renderMode_; }
  void SetRenderMode(LightRenderMode m) { renderMode_ = m; }
  int cullingMask() const { return cullingMask_; }
  void SetCullingMask(int mask) { cullingMask_ = mask; }

 private:
  // A new light is a point light; the vertex-lit program uses a directional one, so SetType is
  // needed before this light can serve it.
  LightType type_ = LightType::Point;
  Color color_{1, 1, 1, 1};
  float intensity_ = 1.0f;
  float range_ = 10.0f;
  float spotAngle_ = 30.0f;
  LightShadows shadows_ = LightShadows::None;
  float shadowStrength_ = 1.0f;
  float shadowBias_ = 0.05f;
  LightRenderMode renderMode_ = LightRenderMode::Auto;
  // -1 has all 32 bits set, so by default the mask includes every layer.
  int cullingMask_ = -1;
};

}  // namespace moon::engine
