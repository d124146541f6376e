/*
 * Holds one set of fog, ambient and sky values for the whole program, in a state object built on
 * first use. The accessors read and write it directly and check no ranges. The render pipeline
 * reads the ambient colour and intensity anew for each camera, so a change made between two
 * cameras affects the second.
 */
#include "engine/render/RenderSettings.h"

namespace moon::engine {

namespace {
struct State {
  bool fog = false;
  FogMode mode = FogMode::ExponentialSquared;
  Color fogColor{0.5f, 0.5f, 0.5f, 1};
  float density = 0.01f;
  float start = 0.0f;
  float end = 300.0f;
  Color ambient{0.212f, 0.227f, 0.259f, 1};
  float ambientIntensity = 1.0f;
  std::shared_ptr<Material> skybox;
};
State& state() {
  static State s;
  return s;
}
}  // namespace

bool RenderSettings::fog() { return state().fog; }
void RenderSettings::SetFog(bool on) { state().fog = on; }
FogMode RenderSettings::fogMode() { return state().mode; }
void RenderSettings::SetFogMode(FogMode mode) { state().mode = mode; }
Color RenderSettings::fogColor() { return state().fogColor; }
void RenderSettings::SetFogColor(const Color& c) { state().fogColor = c; }
float RenderSettings::fogDensity() { return state().density; }
void RenderSettings::SetFogDensity(float v) { state().density = v; }
float RenderSettings::fogStartDistance() { return state().start; }
void RenderSettings::SetFogStartDistance(float v) { state().start = v; }
float RenderSettings::fogEndDistance() { return state().end; }
void RenderSettings::SetFogEndDistance(float v) { state().end = v; }
// Kept apart from the intensity; the pipeline multiplies the two.
Color RenderSettings::ambientLight() { return state().ambient; }
void RenderSettings::SetAmbientLight(const Color& c) { state().ambient = c; }
float RenderSettings::ambientIntensity() { return state().ambientIntensity; }
void RenderSettings::SetAmbientIntensity(float v) { state().ambientIntensity = v; }
std::shared_ptr<Material> RenderSettings::skybox() { return state().skybox; }
// Shares ownership, so the material lives at least until it is replaced or Reset() lets go of it.
void RenderSettings::SetSkybox(std::shared_ptr<Material> m) { state().skybox = std::move(m); }
// Assigns a fresh State, so a default is changed in one place only, the struct above.
void RenderSettings::Reset() { state() = State(); }

}  // namespace moon::engine
