/*
 * Finds which graphics of one canvas lie under a pointer. Raycast walks the canvas's transform
 * tree depth first, testing the pointer against each rect projected to the screen and carrying
 * mask cuts down to the children. The walk fills the shared hits_ buffer in draw order; Raycast
 * then reads it backwards, works out distances when there is a camera, drops what is behind the
 * ray or blocked, and appends the rest to the caller's list.
 */
#include "engine/ui/GraphicRaycaster.h"

#include <limits>
#include <string>

#include "core/Exception.h"
#include "engine/physics/Physics.h"
#include "engine/render/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"

namespace moon::engine {

MOON_DEFINE_TYPE(GraphicRaycaster, "UnityEngine.UI", BaseRaycaster, Sealed)

namespace {

struct Quad {
  Vector2 p[4];
};

// The rect's corners in screen pixels; false when the canvas cannot place them.
bool ScreenQuad(const Camera* cam, const RectTransform& rt, Quad& out) {
  // One corner behind the camera rejects the whole rect. Its graphic then cannot be hit, and if it
  // is a mask the pointer counts as outside it. Without a camera, world x and y are taken as
  // screen pixels.
  Vector3 world[4];
  rt.GetWorldCorners(world);
  for (int i = 0; i < 4; ++i) {
    if (cam) {
      const Vector3 s = cam->WorldToScreenPoint(world[i]);
      if (s.z < 0) return false;  // behind the camera
      out.p[i] = {s.x, s.y};
    } else {
      out.p[i] = {world[i].x, world[i].y};
    }
  }
  return true;
}

// Twice the signed area of triangle a, b, c: negative when the corners run clockwise with y up.
// For (0,0), (0,1), (1,1) it is -1.
float Cross(Vector2 a, Vector2 b, Vector2 c) { return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x); }

// Inside the (convex) quad, edges included; `reversed` tells a quad wound
// the other way, a rect seen from behind.
bool Inside(const Quad& q, Vector2 point, bool& reversed) {
  const float area = Cross(q.p[0], q.p[1], q.p[2]);
  reversed = area > 0;  // corners run clockwise from the bottom left when seen from the front
  // The point must lie on the same side of all four edges, and the sign of the area says which
  // side that is. A zero result is a point on the edge line and passes. A quad with no area, such
  // as a rect seen edge-on, is refused at the end.
  for (int i = 0; i < 4; ++i) {
    const float c = Cross(q.p[i], q.p[(i + 1) % 4], point);
    if (area < 0 ? c > 0 : c < 0) return false;
  }
  return area != 0;
}

struct Walk {
  const Camera* camera;
  Vector2 point;
  bool ignoreReversed;
  std::vector<std::pair<Graphic*, int>>& hits;
  int order = 0;

  void Visit(const Transform& t, bool cut) {
    auto go = t.gameObject();
    // An inactive object ends the walk of its branch, and nothing in it takes a depth number.
    if (!go || !go->activeSelf()) return;
    const auto* rt = dynamic_cast<const RectTransform*>(&t);
    Graphic* graphic = nullptr;
    bool masks = false;
    for (const auto& c : go->components()) {
      Component* p = c.get();
      // The transform is neither graphic nor mask: spare it the casts.
      if (p == static_cast<const Component*>(&t) || p->IsDestroyed()) continue;
      // The first enabled graphic on the object is the one tested; later ones are ignored.
      if (auto* g = dynamic_cast<Graphic*>(p); g && !graphic && g->isActiveAndEnabled()) graphic = g;
      if (auto* m = dynamic_cast<Mask*>(p); m && m->MaskEnabled()) masks = true;
      if (auto* r = dynamic_cast<RectMask2D*>(p); r && r->isActiveAndEnabled()) masks = true;
    }
    // Stays false without a RectTransform, so a mask on such an object cuts everything below it.
    bool inside = false, reversed = false;
    Quad q;
    if (rt && ScreenQuad(camera, *rt, q)) inside = Inside(q, point, reversed);
    // Parents are numbered before their children and siblings in order. Cut branches are still
    // walked and numbered, so a graphic's depth does not depend on where the pointer is.
    const int depth = order++;
    if (graphic && !cut && inside && graphic->raycastTarget() && !(ignoreReversed && reversed))
      hits.push_back({graphic, depth});
    // Outside a mask nothing below it is hit.
    const bool cutBelow = cut || (masks && !inside);
    for (int i = 0; i < t.childCount(); ++i) Visit(*t.GetChild(i), cutBelow);
  }
};

}  // namespace

Canvas* GraphicRaycaster::canvas() const {
  auto c = GetComponent<Canvas>();
  return c ? c.get() : nullptr;
}

void GraphicRaycaster::SetBlockingObjects(BlockingObjects b) {
  if (b != BlockingObjects::None && b != BlockingObjects::ThreeD) {
    throw core::NotSupportedError("blocking by 2D objects is not available: this engine has no 2D physics (blocking " +
                                  std::to_string(static_cast<int>(b)) + ")");
  }
  blocking_ = b;
}

// Null covers both an overlay canvas and one without a live camera; Raycast then works directly in
// screen pixels with distance 0.
Camera* GraphicRaycaster::eventCamera() const {
  Canvas* c = canvas();
  if (!c || c->drawsAsOverlay()) return nullptr;
  std::shared_ptr<Camera> cam = c->worldCamera();
  return cam && !cam->IsDestroyed() ? cam.get() : nullptr;
}

int GraphicRaycaster::sortOrderPriority() const {
  Canvas* c = canvas();
  return c && c->drawsAsOverlay() ? c->sortingOrder() : 0;
}

int GraphicRaycaster::renderOrderPriority() const {
  Canvas* c = canvas();
  return c && c->drawsAsOverlay() ? c->rootCanvas()->sortingOrder() : 0;
}

void GraphicRaycaster::Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& out) {
  Canvas* c = canvas();
  if (!c || !c->isActiveAndEnabled()) return;
  RectTransform* root = c->rectTransformRaw();
  if (!root) return;
  Camera* cam = eventCamera();
  // Walk writes through a reference to this buffer. The plain pointers from the last call stay in
  // it until this clear, so they must not be used between calls.
  hits_.clear();
  Walk walk{cam, eventData.position, ignoreReversed_, hits_};
  // A canvas under a masked parent is still cut by nothing above it: its own tree only.
  walk.Visit(*root, false);
  Ray ray;
  // Infinity stands for no blocker, so the comparison below then rejects nothing at a finite
  // distance.
  float blockedAt = std::numeric_limits<float>::infinity();
  if (cam) {
    ray = cam->ScreenPointToRay({eventData.position.x, eventData.position.y, 0});
    RaycastHit blocker;
    if (blocking_ == BlockingObjects::ThreeD &&
        Physics::Raycast(ray, &blocker, cam->farClipPlane() - cam->nearClipPlane()))
      blockedAt = blocker.distance;
  }
  // Drawn last is hit first.
  for (auto it = walk.hits.rbegin(); it != walk.hits.rend(); ++it) {
    float distance = 0;
    if (cam) {
      const Transform& t = it->first->gameObject()->transformRef();
      // Intersects the ray with the graphic's plane. With forward (0,0,1), the ray starting 10
      // units in front and direction (0,0.6,0.8), this is 10 / 0.8 = 12.5. A ray parallel to the
      // plane gets 0. Negative distances lie behind the ray's start, and a graphic exactly as far
      // as the blocker is blocked too.
      const Vector3 forward = t.forward();
      const float along = Vector3::Dot(forward, ray.direction);
      distance = along != 0 ? Vector3::Dot(forward, t.position() - ray.origin) / along : 0;
      if (distance < 0 || distance >= blockedAt) continue;
    }
    RaycastResult r;
    r.distance = distance;
    r.gameObject = it->first->gameObject();
    r.module = this;
    r.depth = it->second;
    r.sortingOrder = c->sortingOrder();
    // The position in the shared list, counting results that were there before this call.
    r.index = static_cast<float>(out.size());
    r.screenPosition = eventData.position;
    out.push_back(r);
  }
}

}  // namespace moon::engine
