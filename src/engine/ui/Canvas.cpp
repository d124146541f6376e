/*
 * Sizes and places root canvases and works out their pixel scale. Scale, pixel size and overlay
 * mode are answered from the topmost enabled canvas, so a nested canvas follows its root. Enabling
 * a root, or changing the mode, camera, distance or scale of an enabled one, recomputes its
 * placement at once. CanvasScaler feeds into this: Handle turns the covered pixels into a factor
 * and passes it to SetScaleFactor, which places the canvas again.
 */
#include "engine/ui/Canvas.h"

#include <cmath>

#include "UiSystem.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/math/Mathf.h"
#include "engine/render/Camera.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Canvas, "UnityEngine", UIBehaviour, Sealed)
MOON_DEFINE_TYPE(CanvasScaler, "UnityEngine.UI", UIBehaviour)

Canvas::Canvas() : drawList_(std::make_unique<CanvasDrawList>()) {}

Canvas::~Canvas() { ui_system::Unregister(this); }

void Canvas::OnEnable() {
  ui_system::Register(this);
  if (isRootCanvas()) UpdateRootPlacement();
}

void Canvas::OnDisable() { ui_system::Unregister(this); }

void Canvas::SetRenderMode(RenderMode mode) {
  renderMode_ = mode;
  if (isActiveAndEnabled() && isRootCanvas()) UpdateRootPlacement();
}

void Canvas::SetWorldCamera(const std::shared_ptr<Camera>& camera) {
  camera_ = camera;
  if (isActiveAndEnabled() && isRootCanvas()) UpdateRootPlacement();
}

void Canvas::SetPlaneDistance(float d) {
  planeDistance_ = d;
  if (isActiveAndEnabled() && isRootCanvas()) UpdateRootPlacement();
}

float Canvas::scaleFactor() const {
  Canvas* root = rootCanvas();
  return root == this || root == nullptr ? scaleFactor_ : root->scaleFactor_;
}

void Canvas::SetScaleFactor(float factor) {
  if (!(factor > 0)) throw core::ArgumentError("The canvas scale factor must be above zero");
  scaleFactor_ = factor;
  if (isActiveAndEnabled() && isRootCanvas()) UpdateRootPlacement();
}

bool Canvas::isRootCanvas() const { return rootCanvas() == this; }

// Walks the whole parent chain without stopping at the first hit, so the last enabled canvas found
// is the topmost. Disabled canvases are passed over, which makes a canvas under a disabled one a
// root if no other is above. The result is never null: without a match it is the canvas itself.
Canvas* Canvas::rootCanvas() const {
  const Canvas* top = this;
  GameObject* go = gameObjectRaw();
  if (go == nullptr) return const_cast<Canvas*>(this);
  for (auto t = go->transformRef().parent(); t; t = t->parent()) {
    GameObject* above = t->gameObject().get();
    if (above == nullptr) continue;
    for (const auto& c : above->components())
      if (auto* canvas = dynamic_cast<Canvas*>(c.get()); canvas && !c->IsDestroyed() && canvas->isActiveAndEnabled())
        top = canvas;
  }
  return const_cast<Canvas*>(top);
}

bool Canvas::drawsAsOverlay() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode_ == RenderMode::ScreenSpaceOverlay) return true;
  if (root->renderMode_ == RenderMode::ScreenSpaceCamera) {
    auto cam = root->camera_.lock();
    return !cam || cam->IsDestroyed();
  }
  return false;
}

Vector2 Canvas::pixelSize() const {
  const Canvas* root = rootCanvas();
  if (root->renderMode_ == RenderMode::ScreenSpaceCamera)
    if (auto cam = root->camera_.lock(); cam && !cam->IsDestroyed()) return cam->pixelRect().size();
  return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

// As an overlay without a parent, 1920x1080 pixels at scale 2 give a sizeDelta of 960x540 units, a
// scale of 2 and a position of (960, 540, 0), so the centred pivot sits mid-screen and one world
// unit is one pixel.
void Canvas::UpdateRootPlacement() {
  RectTransform* rt = rectTransformRaw();
  if (rt == nullptr || renderMode_ == RenderMode::WorldSpace) return;
  Vector2 pixels = pixelSize();
  float s = scaleFactor_;
  if (rt->anchorMin() != Vector2::zero()) rt->SetAnchorMin(Vector2::zero());
  if (rt->anchorMax() != Vector2::zero()) rt->SetAnchorMax(Vector2::zero());
  if (rt->pivot() != Vector2(0.5f, 0.5f)) rt->SetPivot({0.5f, 0.5f});
  Vector2 size = pixels / s;
  if (rt->sizeDelta().x != size.x || rt->sizeDelta().y != size.y) rt->SetSizeDelta(size);

  Vector3 position, scale;
  Quaternion rotation = Quaternion::identity();
  auto cam = camera_.lock();
  if (drawsAsOverlay() || !cam) {
    position = {pixels.x * 0.5f, pixels.y * 0.5f, 0};
    scale = {s, s, s};
  } else {
    Transform& ct = cam->gameObject()->transformRef();
    rotation = ct.rotation();
    position = ct.position() + ct.forward() * planeDistance_;
    float worldHeight = cam->orthographic() ? 2.0f * cam->orthographicSize()
                                            : 2.0f * planeDistance_ * std::tan(cam->fieldOfView() * Mathf::Deg2Rad * 0.5f);
    // worldHeight is what the camera sees at planeDistance_. With orthographicSize 5, 1000 pixels
    // and s 2 it is 10, so unit is 0.02; the canvas is 500 units high, and 500 * 0.02 fills the
    // view.
    float unit = pixels.y > 0 ? worldHeight / pixels.y * s : 0.0f;
    scale = {unit, unit, unit};
  }
  // Placed in the world whatever the objects above it.
  if (rt->parent()) {
    // The parent's scale multiplies the local one, so it is divided out: wanting 1 under a parent
    // scaled 2 gives 0.5. An axis scaled 0 cannot be undone and keeps the undivided value.
    Vector3 parentScale = rt->parent()->lossyScale();
    auto divide = [](float a, float b) { return b != 0.0f ? a / b : a; };
    scale = {divide(scale.x, parentScale.x), divide(scale.y, parentScale.y), divide(scale.z, parentScale.z)};
    if (rt->position() != position) rt->SetPosition(position);
    if (rt->rotation() != rotation) rt->SetRotation(rotation);
  } else {
    if (rt->localPosition() != position) rt->SetLocalPosition(position);
    if (rt->localRotation() != rotation) rt->SetLocalRotation(rotation);
  }
  if (rt->localScale() != scale) rt->SetLocalScale(scale);
}

void Canvas::ForceUpdateCanvases() { ui_system::Prepare(); }

void CanvasScaler::SetScaleFactor(float f) {
  if (!(f > 0)) throw core::ArgumentError("The scale factor must be above zero");
  scaleFactor_ = f;
}

void CanvasScaler::SetReferenceResolution(const Vector2& r) {
  if (!(r.x > 0) || !(r.y > 0)) throw core::ArgumentError("The reference resolution must be above zero");
  referenceResolution_ = r;
}

void CanvasScaler::SetMatchWidthOrHeight(float m) { match_ = Mathf::Clamp01(m); }

float CanvasScaler::ScaleFor(const Vector2& pixels) const {
  if (mode_ == ScaleMode::ConstantPixelSize) return scaleFactor_;
  // An empty area would lead to a zero ratio, which has no finite logarithm and is no valid scale
  // factor.
  if (!(pixels.x > 0) || !(pixels.y > 0)) return 1.0f;
  float rx = pixels.x / referenceResolution_.x, ry = pixels.y / referenceResolution_.y;
  switch (matchMode_) {
    case ScreenMatchMode::Expand: return std::min(rx, ry);
    case ScreenMatchMode::Shrink: return std::max(rx, ry);
    case ScreenMatchMode::MatchWidthOrHeight: break;
  }
  // Blended in log space, so that halving one ratio and doubling the
  // other balance out.
  float logW = std::log2(rx), logH = std::log2(ry);
  // With 1600x600 against 800x600 the logs are 1 and 0: match 0 gives 2 (width alone), match 1
  // gives 1 (height alone), and 0.5 gives about 1.41.
  return std::pow(2.0f, Mathf::Lerp(logW, logH, match_));
}

void CanvasScaler::Handle() {
  if (!isActiveAndEnabled()) return;
  auto canvas = GetComponent<Canvas>();
  if (!canvas || !canvas->isRootCanvas()) return;
  canvas->SetReferencePixelsPerUnit(referencePixelsPerUnit_);
  float s = ScaleFor(canvas->pixelSize());
  // SetScaleFactor recomputes the placement of an enabled root, so it is called only when the
  // factor really changes.
  if (canvas->scaleFactor() != s) canvas->SetScaleFactor(s);
}

void CanvasScaler::OnDisable() {
  auto canvas = GetComponent<Canvas>();
  if (canvas && canvas->isRootCanvas() && canvas->scaleFactor() != 1.0f) canvas->SetScaleFactor(1.0f);
}

}  // namespace moon::engine
