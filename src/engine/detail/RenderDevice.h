// RenderDevice: what the render pass asks of the GPU. One device exists
// while drawing is on (Graphics starts it); without one, every render step
// but the drawing still runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector3.h"

namespace moon::engine {

class Material;
class Mesh;
class RenderTexture;
class Texture;

struct CameraSetup {
  RenderTexture* target = nullptr;  // none: the screen
  Rect pixelRect;
  Matrix4x4 view;
  Matrix4x4 projection;
  bool clearColor = true;
  bool clearDepth = true;
  Color background;
  bool invertCulling = false;
};

struct LightSetup {
  Color ambient{0.2f, 0.2f, 0.2f, 1};
  bool hasDirectional = false;
  Vector3 toLight{0, 1, 0};  // world direction towards the light
  Color color{1, 1, 1, 1};
};

struct DrawCall {
  const Mesh* mesh = nullptr;
  int subMesh = 0;
  const Material* material = nullptr;
  Matrix4x4 model;
  // Skinned vertices replacing the mesh's, or none.
  const std::vector<Vector3>* vertices = nullptr;
  const std::vector<Vector3>* normals = nullptr;
  // UI draws: a texture in place of the material's main one; the stencil
  // (0 off, 1 test equal to stencilRef, 2 raise where equal, 3 lower where
  // equal); colour writes; a scissor rectangle in target pixels.
  const Texture* mainTexture = nullptr;
  uint8_t stencil = 0;
  int stencilRef = 0;
  bool colorWrite = true;
  const Rect* scissor = nullptr;
};

class RenderDevice {
 public:
  virtual ~RenderDevice() = default;

  static RenderDevice* Current();

  virtual int screenWidth() const = 0;
  virtual int screenHeight() const = 0;
  virtual void BeginCamera(const CameraSetup& camera, const LightSetup& lights) = 0;
  virtual void Draw(const DrawCall& call) = 0;
  virtual void EndCamera() = 0;
  // RGBA bytes of a rectangle (bottom-left origin), bottom row first.
  virtual void ReadPixels(RenderTexture* target, int x, int y, int w, int h, std::vector<uint8_t>& rgba) = 0;
  virtual void CreateRenderTexture(RenderTexture& target) = 0;
};

// The OpenGL device on a headless EGL context, or none (with the reason in
// `why`) when no context can be made.
std::unique_ptr<RenderDevice> CreateGlDevice(int screenWidth, int screenHeight, std::string& why);

}  // namespace moon::engine
