// RenderPipeline: the render pass the player runs each frame after
// LateUpdate. Every enabled camera on an active object renders, lowest depth
// first: each renderer on an active object whose layer is in the camera's
// culling mask and whose bounds meet its frustum gets OnWillRenderObject
// (with Camera::current set) and is drawn: opaque queues first, front to
// back, then transparent ones back to front. A renderer's isVisible says
// whether any camera drew it in the last frame.
#pragma once

#include <vector>

namespace moon::engine {

class Camera;
class Light;
class Renderer;

class RenderPipeline {
 public:
  RenderPipeline() = delete;

  static void RenderFrame();
  static void RenderCamera(Camera& camera);

  // The UI's part of the frame: `prepare` before any camera renders (true
  // when it will draw on the screen), `camera` after each camera's scene,
  // `overlay` over the screen at the end.
  struct CanvasPass {
    bool (*prepare)() = nullptr;
    void (*camera)(Camera& camera) = nullptr;
    void (*overlay)() = nullptr;
  };
  static void SetCanvasPass(const CanvasPass& pass);

  // Every camera, renderer and light alive, in creation order.
  static const std::vector<Camera*>& cameras();
  static const std::vector<Renderer*>& renderers();
  static const std::vector<Light*>& lights();

 private:
  friend class Camera;
  friend class Renderer;
  friend class Light;
  static void Register(Camera* c);
  static void Unregister(Camera* c);
  static void Register(Renderer* r);
  static void Unregister(Renderer* r);
  static void Register(Light* l);
  static void Unregister(Light* l);
};

}  // namespace moon::engine
