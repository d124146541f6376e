// Camera: a view into the scene. Every enabled camera renders each frame,
// after LateUpdate, in depth order, into its target texture or the screen.
// Its matrices follow its transform, field of view and clipping planes
// unless set explicitly; point conversions use them.
//   world -> camera: the transform's inverse with z flipped (the camera
//   looks down +z in the world, down -z in camera space, as OpenGL does).
#pragma once

#include <memory>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Ray.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "engine/scene/Behaviour.h"

namespace moon::engine {

class RenderTexture;

// The engine's numbering.
enum class CameraClearFlags { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };
enum class DepthTextureMode { None = 0, Depth = 1, DepthNormals = 2 };
enum class RenderingPath { UsePlayerSettings = -1, VertexLit = 0, Forward = 1, DeferredLighting = 2, DeferredShading = 3 };

class Camera final : public Behaviour {
  MOON_OBJECT(Camera)

 public:
  Camera();
  ~Camera() override;

  // The camera rendering right now (during OnWillRenderObject); none outside a render.
  static Camera* current();
  // The first enabled camera tagged "MainCamera".
  static std::shared_ptr<Camera> main();
  // Enabled cameras on active objects, in creation order.
  static std::vector<std::shared_ptr<Camera>> allCameras();
  static int allCamerasCount();

  float fieldOfView() const { return fieldOfView_; }
  void SetFieldOfView(float degrees) { fieldOfView_ = degrees; }
  float nearClipPlane() const { return near_; }
  void SetNearClipPlane(float v) { near_ = v; }
  float farClipPlane() const { return far_; }
  void SetFarClipPlane(float v) { far_ = v; }
  bool orthographic() const { return orthographic_; }
  void SetOrthographic(bool v) { orthographic_ = v; }
  float orthographicSize() const { return orthographicSize_; }
  void SetOrthographicSize(float v) { orthographicSize_ = v; }
  // Width over height: the pixel rectangle's unless set.
  float aspect() const;
  void SetAspect(float aspect) { aspect_ = aspect; }
  void ResetAspect() { aspect_ = 0.0f; }
  float depth() const { return depth_; }
  void SetDepth(float d) { depth_ = d; }
  int cullingMask() const { return cullingMask_; }
  void SetCullingMask(int mask) { cullingMask_ = mask; }
  CameraClearFlags clearFlags() const { return clearFlags_; }
  void SetClearFlags(CameraClearFlags f) { clearFlags_ = f; }
  const Color& backgroundColor() const { return background_; }
  void SetBackgroundColor(const Color& c) { background_ = c; }
  DepthTextureMode depthTextureMode() const { return depthTextureMode_; }
  void SetDepthTextureMode(DepthTextureMode m) { depthTextureMode_ = m; }
  RenderingPath renderingPath() const { return renderingPath_; }
  void SetRenderingPath(RenderingPath p) { renderingPath_ = p; }
  const std::shared_ptr<RenderTexture>& targetTexture() const { return target_; }
  void SetTargetTexture(std::shared_ptr<RenderTexture> t) { target_ = std::move(t); }

  // Normalised viewport rectangle, and the same in pixels of the target.
  const Rect& rect() const { return rect_; }
  void SetRect(const Rect& r) { rect_ = r; }
  Rect pixelRect() const;
  int pixelWidth() const { return static_cast<int>(pixelRect().width); }
  int pixelHeight() const { return static_cast<int>(pixelRect().height); }

  Matrix4x4 worldToCameraMatrix() const;
  void SetWorldToCameraMatrix(const Matrix4x4& m);
  void ResetWorldToCameraMatrix() { customView_ = false; }
  Matrix4x4 projectionMatrix() const;
  void SetProjectionMatrix(const Matrix4x4& m);
  void ResetProjectionMatrix() { customProjection_ = false; }
  Matrix4x4 cameraToWorldMatrix() const { return worldToCameraMatrix().inverse(); }
  // The projection with its near plane replaced by `clipPlane` (camera space).
  Matrix4x4 CalculateObliqueMatrix(const Vector4& clipPlane) const;

  // Viewport points are normalised (0..1); screen points are pixels of the
  // target from its bottom left; z is the distance in front of the camera.
  Vector3 WorldToViewportPoint(const Vector3& p) const;
  Vector3 WorldToScreenPoint(const Vector3& p) const;
  Vector3 ViewportToWorldPoint(const Vector3& p) const;
  Vector3 ScreenToWorldPoint(const Vector3& p) const;
  Vector3 ScreenToViewportPoint(const Vector3& p) const;
  Vector3 ViewportToScreenPoint(const Vector3& p) const;
  // From the near plane, through the point.
  Ray ViewportPointToRay(const Vector3& p) const;
  Ray ScreenPointToRay(const Vector3& p) const { return ViewportPointToRay(ScreenToViewportPoint(p)); }

  // Renders this camera now, enabled or not.
  void Render();

 private:
  friend class RenderPipeline;
  static void SetCurrent(Camera* camera);
  Vector3 Unproject(float ndcX, float ndcY, float distance) const;

  float fieldOfView_ = 60.0f;
  float near_ = 0.3f;
  float far_ = 1000.0f;
  bool orthographic_ = false;
  float orthographicSize_ = 5.0f;
  float aspect_ = 0.0f;  // 0: from the pixel rectangle
  float depth_ = 0.0f;
  int cullingMask_ = -1;
  CameraClearFlags clearFlags_ = CameraClearFlags::Skybox;
  Color background_{0.19215687f, 0.3019608f, 0.4745098f, 0.0f};
  DepthTextureMode depthTextureMode_ = DepthTextureMode::None;
  RenderingPath renderingPath_ = RenderingPath::UsePlayerSettings;
  std::shared_ptr<RenderTexture> target_;
  Rect rect_{0, 0, 1, 1};
  bool customView_ = false;
  bool customProjection_ = false;
  Matrix4x4 view_;
  Matrix4x4 projection_;
};

}  // namespace moon::engine
