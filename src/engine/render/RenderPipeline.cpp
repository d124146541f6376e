/*
 * Renders a frame from lists of cameras, renderers and lights that register and unregister
 * themselves. RenderFrame() sorts the active cameras by depth and passes each to RenderCamera(),
 * which first collects the visible draws as items, then sorts them, then hands them to the device.
 * The lists, the items and the skinning buffers live in one shared Scratch object. Handlers called
 * while collecting may destroy objects, so unregistering also purges the camera order and the
 * items, and the drawing loop looks up meshes and materials afresh.
 */
#include "engine/render/RenderPipeline.h"

#include <algorithm>

#include "RenderDevice.h"
#include "engine/render/Camera.h"
#include "engine/render/Frustum.h"
#include "engine/render/GL.h"
#include "engine/render/Graphics.h"
#include "engine/render/Light.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderSettings.h"
#include "engine/render/Renderer.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::engine {

namespace {

// A renderer's mesh and materials are looked up again when drawn: a
// handler called later in the pass may have replaced them.
struct Item {
  Renderer* renderer;            // or none, for a queued mesh:
  // Points into the Graphics queue, so the entry must stay in place until the drawing loop is
  // over.
  const Graphics::QueuedMesh* queued;
  int slot;                      // material slot, and the sub-mesh drawn with it
  int queue;
  int sortingOrder;
  int materialId;  // opaque draws are grouped by material
  int index;       // the order found, which settles every tie
  // Squared distances order the same way as true ones and save a square root: 4 and 9 sort like 2
  // and 3.
  float distance;  // squared, from the camera
  Matrix4x4 model;
};

// The bound itself still counts as opaque: kAlphaTest + 50 sorts front to back, kAlphaTest + 51
// back to front.
bool Transparent(int queue) { return queue > render_queue::kAlphaTest + 50; }

// Opaque first, by queue, material, then front to back; transparent by
// queue, sorting order, then back to front.
bool DrawsBefore(const Item& a, const Item& b) {
  bool ta = Transparent(a.queue), tb = Transparent(b.queue);
  // Exactly one of the two is transparent here, so a goes first when that one is b.
  if (ta != tb) return tb;
  if (a.queue != b.queue) return a.queue < b.queue;
  if (ta) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
    // Farther first, so that nearer surfaces blend over it: 9 is drawn before 4. The opaque branch
    // compares the other way round.
    if (a.distance != b.distance) return a.distance > b.distance;
  } else {
    if (a.materialId != b.materialId) return a.materialId < b.materialId;
    if (a.distance != b.distance) return a.distance < b.distance;
  }
  return a.index < b.index;
}

// Kept across frames so that a steady scene renders without allocating.
struct Scratch {
  std::vector<Camera*> cameras;
  std::vector<Renderer*> renderers;
  std::vector<Light*> lights;
  std::vector<Camera*> order;
  std::vector<Item> items;
  std::vector<Vector3> skinVertices;
  std::vector<Vector3> skinNormals;
  RenderPipeline::CanvasPass canvas;
};

// Never destroyed, so that a renderer or camera outliving the statics can
// still unregister.
Scratch& scratch() {
  static Scratch* s = new Scratch;
  return *s;
}

// Erases the first match and keeps the others in order, which the lists need to stay in creation
// order. A pointer that isn't in the list is ignored.
template <typename T>
void Remove(std::vector<T*>& list, T* p) {
  auto it = std::find(list.begin(), list.end(), p);
  if (it != list.end()) list.erase(it);
}

// Ambient light is filled in for every camera. At most one directional light is used: the first in
// creation order that is active and whose object's layer is in the camera's culling mask.
LightSetup Lights(const Camera& camera) {
  LightSetup setup;
  setup.ambient = RenderSettings::ambientLight() * RenderSettings::ambientIntensity();
  for (Light* l : scratch().lights) {
    if (l->type() != LightType::Directional || !l->isActiveAndEnabled()) continue;
    GameObject* go = l->gameObject().get();
    // The mask has one bit per layer: layer 5 is tested with 1 << 5, or 32.
    if (go == nullptr || !(camera.cullingMask() & (1 << go->layer()))) continue;
    setup.hasDirectional = true;
    // The light shines along its forward axis, so the direction towards it is the negative.
    setup.toLight = -go->transformRef().forward();
    setup.color = l->color() * l->intensity();
    break;
  }
  return setup;
}

}  // namespace

const std::vector<Camera*>& RenderPipeline::cameras() { return scratch().cameras; }
const std::vector<Renderer*>& RenderPipeline::renderers() { return scratch().renderers; }
const std::vector<Light*>& RenderPipeline::lights() { return scratch().lights; }
void RenderPipeline::Register(Camera* c) { scratch().cameras.push_back(c); }
// RenderFrame() may be walking the camera order when a handler destroys a camera, so the pointer
// has to leave that list as well.
void RenderPipeline::Unregister(Camera* c) {
  Remove(scratch().cameras, c);
  Remove(scratch().order, c);
}
void RenderPipeline::Register(Renderer* r) { scratch().renderers.push_back(r); }
// A renderer can have one item per material slot, so all its items go. Otherwise the drawing loop
// could follow a pointer to a destroyed renderer.
void RenderPipeline::Unregister(Renderer* r) {
  Remove(scratch().renderers, r);
  auto& items = scratch().items;
  items.erase(std::remove_if(items.begin(), items.end(), [r](const Item& i) { return i.renderer == r; }), items.end());
}
void RenderPipeline::Register(Light* l) { scratch().lights.push_back(l); }
void RenderPipeline::SetCanvasPass(const CanvasPass& pass) { scratch().canvas = pass; }
void RenderPipeline::Unregister(Light* l) { Remove(scratch().lights, l); }

void RenderPipeline::RenderFrame() {
  Scratch& s = scratch();
  // Cleared once per frame, not per camera, so that being seen by one camera is enough to count as
  // visible.
  for (Renderer* r : s.renderers) r->visibleThisFrame_ = false;
  s.order.clear();
  for (Camera* c : s.cameras)
    if (c->isActiveAndEnabled()) s.order.push_back(c);
  // Runs before StartDrawing() because its answer helps decide whether there is anything to draw.
  // Each canvas callback may be null and is then skipped.
  bool canvasOnScreen = s.canvas.prepare && s.canvas.prepare();
  if (!s.order.empty() || canvasOnScreen) Graphics::StartDrawing();
  // Insertion sort: stable (equal depths keep creation order) and, unlike
  // std::stable_sort, without a heap buffer.
  for (size_t i = 1; i < s.order.size(); ++i)
    for (size_t j = i; j > 0 && s.order[j]->depth() < s.order[j - 1]->depth(); --j) std::swap(s.order[j], s.order[j - 1]);
  // By index: a camera destroyed by a handler leaves the list.
  for (size_t i = 0; i < s.order.size(); ++i) RenderCamera(*s.order[i]);
  if (s.canvas.overlay) s.canvas.overlay();
  // Published after the last camera; this is where a renderer that no camera saw turns invisible.
  for (Renderer* r : s.renderers) r->visible_ = r->visibleThisFrame_;
  // Only now, since a queued mesh without a camera is drawn by each camera in turn.
  Graphics::ClearQueuedMeshes();
}

// Collects, sorts and draws for one camera. It neither resets the visibility flags nor empties the
// mesh queue; RenderFrame() does both around its calls.
void RenderPipeline::RenderCamera(Camera& camera) {
  Scratch& s = scratch();
  GameObject* camObject = camera.gameObject().get();
  if (camera.IsDestroyed() || camObject == nullptr) return;
  Matrix4x4 view = camera.worldToCameraMatrix();
  Matrix4x4 projection = camera.projectionMatrix();
  // Built from projection times view, so its planes are in world space, like the transformed
  // bounds tested against it.
  Frustum frustum = Frustum::FromMatrix(projection * view);
  Vector3 eye = camObject->transformRef().position();
  int mask = camera.cullingMask();

  Camera* previous = Camera::current();
  Camera::SetCurrent(&camera);
  s.items.clear();
  // By index, since a handler may add or remove renderers, which would invalidate iterators.
  for (size_t i = 0; i < s.renderers.size(); ++i) {
    Renderer* r = s.renderers[i];
    GameObject* go = r->gameObjectRaw();
    if (!r->enabled() || r->IsDestroyed() || go == nullptr || !(mask & (1 << go->layer())) ||
        !go->activeInHierarchy())
      continue;
    const Mesh* mesh = r->drawnMesh();
    if (mesh == nullptr) continue;
    Matrix4x4 model = go->transformRef().localToWorldMatrix();
    Bounds b = TransformBounds(model, mesh->bounds());
    if (!frustum.Intersects(b)) continue;
    World::SendWillRenderObject(*go);
    // A handler may have destroyed this renderer: look before touching it.
    if (i >= s.renderers.size() || s.renderers[i] != r || r->IsDestroyed()) continue;
    r->visibleThisFrame_ = true;
    // Raised at once too, so a direct RenderCamera() call also marks the renderer; the next
    // RenderFrame() overwrites it.
    r->visible_ = true;
    // Read after the handler has run, so materials it replaced are sorted by their new queue.
    const auto& mats = r->sharedMaterials();
    float d = (b.center - eye).sqrMagnitude();
    // One item per slot that has a material; empty slots draw nothing. All slots share the
    // renderer's distance.
    for (int slot = 0; slot < static_cast<int>(mats.size()); ++slot)
      if (const Material* m = mats[static_cast<size_t>(slot)].get())
        s.items.push_back({r, nullptr, slot, m->renderQueue(), r->sortingOrder(), m->GetInstanceID(),
                           static_cast<int>(s.items.size()), d, model});
  }
  for (const auto& q : Graphics::queuedMeshes()) {
    // A queued mesh without a camera is meant for all of them.
    if (q.camera != nullptr && q.camera != &camera) continue;
    if (!(mask & (1 << q.layer))) continue;
    Bounds wb = TransformBounds(q.matrix, q.mesh->bounds());
    if (!frustum.Intersects(wb)) continue;
    s.items.push_back({nullptr, &q, q.subMesh, q.material->renderQueue(), 0, q.material->GetInstanceID(),
                       static_cast<int>(s.items.size()), (wb.center - eye).sqrMagnitude(), q.matrix});
  }
  // Restored before drawing, so the camera is current only while its handlers run.
  Camera::SetCurrent(previous);

  RenderDevice* device = RenderDevice::Current();
  // Without a device the culling, the handlers and the visibility flags have still been dealt
  // with; only the drawing and the canvas callback are left out.
  if (device == nullptr) return;

  std::sort(s.items.begin(), s.items.end(), DrawsBefore);

  CameraSetup setup;
  setup.target = camera.targetTexture().get();
  setup.pixelRect = camera.pixelRect();
  setup.view = view;
  setup.projection = projection;
  CameraClearFlags flags = camera.clearFlags();
  // Skybox clears the colour just as SolidColor does. Depth is cleared for every flag but Nothing.
  setup.clearColor = flags == CameraClearFlags::Skybox || flags == CameraClearFlags::SolidColor;
  setup.clearDepth = flags != CameraClearFlags::Nothing;
  setup.background = camera.backgroundColor();
  setup.invertCulling = GL::invertCulling();
  device->BeginCamera(setup, Lights(camera));
  for (const Item& item : s.items) {
    DrawCall call;
    if (item.renderer != nullptr) {
      GameObject* go = item.renderer->gameObjectRaw();
      const auto& mats = item.renderer->sharedMaterials();
      call.mesh = item.renderer->drawnMesh();
      // The slot was valid when collected, but a later handler may have shortened the list or
      // emptied the slot.
      if (go == nullptr || call.mesh == nullptr || static_cast<size_t>(item.slot) >= mats.size() ||
          !mats[static_cast<size_t>(item.slot)])
        continue;
      call.material = mats[static_cast<size_t>(item.slot)].get();
      // More materials than sub-meshes draw the last sub-mesh again.
      call.subMesh = std::min(item.slot, std::max(0, call.mesh->subMeshCount() - 1));
      call.model = item.model;
      // The two buffers are shared by all skinned draws and refilled for the next one, so Draw()
      // must be finished with them when it returns. If Skin() returns false, no replacement
      // vertices are set.
      if (auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(item.renderer);
          skinned && skinned->Skin(s.skinVertices, s.skinNormals)) {
        call.vertices = &s.skinVertices;
        call.normals = &s.skinNormals;
      }
    } else {
      call.mesh = item.queued->mesh.get();
      call.material = item.queued->material.get();
      call.subMesh = item.slot;
      call.model = item.model;
    }
    device->Draw(call);
  }
  // Before EndCamera(), so the canvas draws on top of the scene within the same camera pass.
  if (s.canvas.camera) s.canvas.camera(camera);
  device->EndCamera();
}

}  // namespace moon::engine
