/*
 * Derives a camera's view and projection matrices and converts points between world, viewport and
 * screen space with them. The matrices are computed on each request from the transform, lens
 * settings and target size, unless a custom one is set, so nothing needs refreshing after a
 * change. Screen conversions go through viewport space and pixelRect. Each camera registers with
 * RenderPipeline on construction, and the static lookups walk that list.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/math/Mathf.h"
#include "engine/render/RenderPipeline.h"
#include "engine/render/RenderTexture.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Camera, "UnityEngine", Behaviour, Sealed)

namespace {
Camera* currentCamera = nullptr;
}

Camera::Camera() { RenderPipeline::Register(this); }
Camera::~Camera() {
  // Keeps current() from returning a destroyed camera.
  if (currentCamera == this) currentCamera = nullptr;
  RenderPipeline::Unregister(this);
}

Camera* Camera::current() { return currentCamera; }
void Camera::SetCurrent(Camera* camera) { currentCamera = camera; }

std::shared_ptr<Camera> Camera::main() {
  for (Camera* c : RenderPipeline::cameras())
    if (c->isActiveAndEnabled() && c->CompareTag("MainCamera"))
      return std::static_pointer_cast<Camera>(c->shared_from_this());
  return nullptr;
}

std::vector<std::shared_ptr<Camera>> Camera::allCameras() {
  std::vector<std::shared_ptr<Camera>> out;
  for (Camera* c : RenderPipeline::cameras())
    if (c->isActiveAndEnabled()) out.push_back(std::static_pointer_cast<Camera>(c->shared_from_this()));
  return out;
}

int Camera::allCamerasCount() {
  int n = 0;
  for (Camera* c : RenderPipeline::cameras()) n += c->isActiveAndEnabled() ? 1 : 0;
  return n;
}

float Camera::aspect() const {
  if (aspect_ > 0.0f) return aspect_;
  Rect r = pixelRect();
  // An empty rectangle gives 1, which avoids a division by zero here and in projectionMatrix.
  return r.height > 0.0f ? r.width / r.height : 1.0f;
}

Rect Camera::pixelRect() const {
  float w = static_cast<float>(target_ ? target_->width() : Screen::width());
  float h = static_cast<float>(target_ ? target_->height() : Screen::height());
  // The edges are clamped rather than the size, so the part outside the target is cut off: x =
  // -0.25 with width 1 on 800 pixels gives x 0 and width 600.
  float x0 = Mathf::Clamp01(rect_.x), y0 = Mathf::Clamp01(rect_.y);
  float x1 = Mathf::Clamp01(rect_.xMax()), y1 = Mathf::Clamp01(rect_.yMax());
  return {x0 * w, y0 * h, std::max(0.0f, x1 - x0) * w, std::max(0.0f, y1 - y0) * h};
}

Matrix4x4 Camera::worldToCameraMatrix() const {
  if (customView_) return view_;
  Matrix4x4 flip = Matrix4x4::Scale({1, 1, -1});
  GameObject* go = gameObjectRaw();
  // The flip is applied last, after the point is in the object's frame: a point 5 in front ends at
  // z = -5.
  return go ? flip * go->transformRef().worldToLocalMatrix() : flip;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4& m) {
  view_ = m;
  customView_ = true;
}

Matrix4x4 Camera::projectionMatrix() const {
  if (customProjection_) return projection_;
  Matrix4x4 p;
  float n = near_, f = far_;
  // Half the visible height is orthographicSize_: at 5, a point at y = 5 lands on the top edge, 1.
  // Near and far map to depths -1 and 1, so the two must differ.
  if (orthographic_) {
    float h = orthographicSize_, w = h * aspect();
    p(0, 0) = 1.0f / w;
    p(1, 1) = 1.0f / h;
    p(2, 2) = -2.0f / (f - n);
    p(2, 3) = -(f + n) / (f - n);
    p(3, 3) = 1.0f;
  } else {
    // The field of view is vertical: 60 degrees gives t = 1 / tan(30) = 1.732, and at aspect 2 the
    // x scale is 0.866. The -1 in the last row puts the distance in front into w, for the
    // perspective divide.
    float t = 1.0f / std::tan(fieldOfView_ * Mathf::Deg2Rad * 0.5f);
    p(0, 0) = t / aspect();
    p(1, 1) = t;
    p(2, 2) = -(f + n) / (f - n);
    p(2, 3) = -2.0f * f * n / (f - n);
    p(3, 2) = -1.0f;
  }
  return p;
}

void Camera::SetProjectionMatrix(const Matrix4x4& m) {
  projection_ = m;
  customProjection_ = true;
}

Matrix4x4 Camera::CalculateObliqueMatrix(const Vector4& clipPlane) const {
  // Moves the near plane onto clipPlane, keeping the far plane's corners.
  Matrix4x4 p = projectionMatrix();
  // The camera-space corner of the far plane that lies on the side the clip plane faces.
  Vector4 q = p.inverse() * Vector4(Mathf::Sign(clipPlane.x), Mathf::Sign(clipPlane.y), 1.0f, 1.0f);
  Vector4 c = clipPlane * (2.0f / Vector4::Dot(clipPlane, q));
  // The near plane is the sum of rows 2 and 3, so this makes it equal c. The factor 2 above keeps
  // the far plane passing through q.
  p(2, 0) = c.x - p(3, 0);
  p(2, 1) = c.y - p(3, 1);
  p(2, 2) = c.z - p(3, 2);
  p(2, 3) = c.w - p(3, 3);
  return p;
}

Vector3 Camera::WorldToViewportPoint(const Vector3& p) const {
  Matrix4x4 view = worldToCameraMatrix();
  Vector3 v = view.MultiplyPoint(p);
  Vector4 clip = projectionMatrix() * Vector4(v.x, v.y, v.z, 1.0f);
  // A point in the camera's own plane has w = 0 under perspective; it is left undivided.
  float w = clip.w != 0.0f ? clip.w : 1.0f;
  return {(clip.x / w + 1.0f) * 0.5f, (clip.y / w + 1.0f) * 0.5f, -v.z};
}

Vector3 Camera::ViewportToScreenPoint(const Vector3& p) const {
  Rect r = pixelRect();
  return {r.x + p.x * r.width, r.y + p.y * r.height, p.z};
}

Vector3 Camera::ScreenToViewportPoint(const Vector3& p) const {
  Rect r = pixelRect();
  return {r.width != 0.0f ? (p.x - r.x) / r.width : 0.0f, r.height != 0.0f ? (p.y - r.y) / r.height : 0.0f, p.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& p) const { return ViewportToScreenPoint(WorldToViewportPoint(p)); }

Vector3 Camera::Unproject(float ndcX, float ndcY, float distance) const {
  // The camera-space points of the near and far planes under (x, y), then
  // the one `distance` in front of the camera on the line between them.
  Matrix4x4 inv = projectionMatrix().inverse();
  auto at = [&](float z) {
    Vector4 h = inv * Vector4(ndcX, ndcY, z, 1.0f);
    return Vector3(h.x, h.y, h.z) / h.w;
  };
  Vector3 a = at(-1.0f), b = at(1.0f);
  // The line is met by its z, as camera space looks down -z. With planes at 0.3 and 1000, distance
  // 10 gives t = 9.7 / 999.7, about 0.0097. t is not clamped, so distances beyond the planes work
  // too.
  float t = (b.z != a.z) ? (-distance - a.z) / (b.z - a.z) : 0.0f;
  Vector3 c = a + (b - a) * t;
  return worldToCameraMatrix().inverse().MultiplyPoint(c);
}

// Viewport 0..1 becomes -1..1: 0.25 turns into -0.5.
Vector3 Camera::ViewportToWorldPoint(const Vector3& p) const { return Unproject(p.x * 2 - 1, p.y * 2 - 1, p.z); }

Vector3 Camera::ScreenToWorldPoint(const Vector3& p) const { return ViewportToWorldPoint(ScreenToViewportPoint(p)); }

// p.z is ignored: the ray runs from the near plane's point under (x, y) towards the far plane's.
Ray Camera::ViewportPointToRay(const Vector3& p) const {
  Matrix4x4 inv = (projectionMatrix() * worldToCameraMatrix()).inverse();
  float x = p.x * 2 - 1, y = p.y * 2 - 1;
  Vector3 nearPoint = inv.MultiplyPoint({x, y, -1.0f});
  Vector3 farPoint = inv.MultiplyPoint({x, y, 1.0f});
  return Ray(nearPoint, farPoint - nearPoint);
}

void Camera::Render() { RenderPipeline::RenderCamera(*this); }

}  // namespace moon::engine
