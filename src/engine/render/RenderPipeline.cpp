#include "engine/render/RenderPipeline.h"

#include <algorithm>
#include <cmath>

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

struct Item {
  const Mesh* mesh;
  int subMesh;
  const Material* material;
  Renderer* renderer;  // none for a queued mesh
  const Matrix4x4* model;
  int queue;
  int sortingOrder;
  float distance;  // squared, from the camera
};

// Kept across frames so that a steady scene renders without allocating.
struct Scratch {
  std::vector<Camera*> cameras;
  std::vector<Renderer*> renderers;
  std::vector<Light*> lights;
  std::vector<Camera*> order;
  std::vector<Item> items;
  std::vector<Vector3> skinVertices;
  std::vector<Vector3> skinNormals;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

template <typename T>
void Remove(std::vector<T*>& list, T* p) {
  auto it = std::find(list.begin(), list.end(), p);
  if (it != list.end()) list.erase(it);
}

bool Live(const Component& c) {
  const GameObject* go = c.gameObject().get();
  return !c.IsDestroyed() && go != nullptr && go->activeInHierarchy();
}

LightSetup Lights(const Camera& camera) {
  LightSetup setup;
  setup.ambient = RenderSettings::ambientLight() * RenderSettings::ambientIntensity();
  for (Light* l : scratch().lights) {
    if (l->type() != LightType::Directional || !l->isActiveAndEnabled()) continue;
    GameObject* go = l->gameObject().get();
    if (go == nullptr || !(camera.cullingMask() & (1 << go->layer()))) continue;
    setup.hasDirectional = true;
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
void RenderPipeline::Unregister(Camera* c) {
  Remove(scratch().cameras, c);
  Remove(scratch().order, c);
}
void RenderPipeline::Register(Renderer* r) { scratch().renderers.push_back(r); }
void RenderPipeline::Unregister(Renderer* r) {
  Remove(scratch().renderers, r);
  auto& items = scratch().items;
  items.erase(std::remove_if(items.begin(), items.end(), [r](const Item& i) { return i.renderer == r; }), items.end());
}
void RenderPipeline::Register(Light* l) { scratch().lights.push_back(l); }
void RenderPipeline::Unregister(Light* l) { Remove(scratch().lights, l); }

void RenderPipeline::RenderFrame() {
  Scratch& s = scratch();
  for (Renderer* r : s.renderers) r->visibleThisFrame_ = false;
  s.order.clear();
  for (Camera* c : s.cameras)
    if (c->isActiveAndEnabled()) s.order.push_back(c);
  if (!s.order.empty()) Graphics::StartDrawing();
  std::stable_sort(s.order.begin(), s.order.end(), [](Camera* a, Camera* b) { return a->depth() < b->depth(); });
  // By index: a camera destroyed by a handler leaves the list.
  for (size_t i = 0; i < s.order.size(); ++i) RenderCamera(*s.order[i]);
  for (Renderer* r : s.renderers) r->visible_ = r->visibleThisFrame_;
  Graphics::ClearQueuedMeshes();
}

void RenderPipeline::RenderCamera(Camera& camera) {
  Scratch& s = scratch();
  GameObject* camObject = camera.gameObject().get();
  if (camera.IsDestroyed() || camObject == nullptr) return;
  Matrix4x4 view = camera.worldToCameraMatrix();
  Matrix4x4 projection = camera.projectionMatrix();
  Frustum frustum = Frustum::FromMatrix(projection * view);
  Vector3 eye = camObject->transformRef().position();
  int mask = camera.cullingMask();

  Camera* previous = Camera::current();
  Camera::SetCurrent(&camera);
  s.items.clear();
  for (size_t i = 0; i < s.renderers.size(); ++i) {
    Renderer* r = s.renderers[i];
    if (!r->enabled() || !Live(*r)) continue;
    GameObject* go = r->gameObject().get();
    if (!(mask & (1 << go->layer()))) continue;
    const Mesh* mesh = r->drawnMesh();
    if (mesh == nullptr) continue;
    Bounds b = r->bounds();
    if (!frustum.Intersects(b)) continue;
    World::SendWillRenderObject(*go);
    if (r->IsDestroyed() || i >= s.renderers.size() || s.renderers[i] != r) continue;
    r->visibleThisFrame_ = true;
    r->visible_ = true;
    const auto& mats = r->sharedMaterials();
    int subMeshes = std::max(1, mesh->subMeshCount());
    float d = (b.center - eye).sqrMagnitude();
    for (int sm = 0; sm < static_cast<int>(mats.size()); ++sm) {
      if (!mats[static_cast<size_t>(sm)]) continue;
      // More materials than sub-meshes draw the last sub-mesh again.
      int drawn = std::min(sm, subMeshes - 1);
      const Material* m = mats[static_cast<size_t>(sm)].get();
      s.items.push_back({mesh, drawn, m, r, nullptr, m->renderQueue(), r->sortingOrder(), d});
    }
  }
  for (const auto& q : Graphics::queuedMeshes()) {
    if (q.camera != nullptr && q.camera != &camera) continue;
    if (!(mask & (1 << q.layer))) continue;
    Bounds b = q.mesh->bounds();
    Bounds wb;
    wb.center = q.matrix.MultiplyPoint3x4(b.center);
    const Matrix4x4& m = q.matrix;
    const Vector3& e = b.extents;
    wb.extents = Vector3(std::fabs(m(0, 0)) * e.x + std::fabs(m(0, 1)) * e.y + std::fabs(m(0, 2)) * e.z,
                         std::fabs(m(1, 0)) * e.x + std::fabs(m(1, 1)) * e.y + std::fabs(m(1, 2)) * e.z,
                         std::fabs(m(2, 0)) * e.x + std::fabs(m(2, 1)) * e.y + std::fabs(m(2, 2)) * e.z);
    if (!frustum.Intersects(wb)) continue;
    s.items.push_back({q.mesh.get(), std::min(q.subMesh, std::max(0, q.mesh->subMeshCount() - 1)), q.material.get(),
                       nullptr, &q.matrix, q.material->renderQueue(), 0, (wb.center - eye).sqrMagnitude()});
  }
  Camera::SetCurrent(previous);

  RenderDevice* device = RenderDevice::Current();
  if (device == nullptr) return;

  std::stable_sort(s.items.begin(), s.items.end(), [](const Item& a, const Item& b) {
    bool ta = a.queue > render_queue::kAlphaTest + 50, tb = b.queue > render_queue::kAlphaTest + 50;
    if (ta != tb) return tb;
    if (a.queue != b.queue) return a.queue < b.queue;
    if (ta) {
      if (a.sortingOrder != b.sortingOrder) return a.sortingOrder < b.sortingOrder;
      return a.distance > b.distance;
    }
    return a.distance < b.distance;
  });

  CameraSetup setup;
  setup.target = camera.targetTexture().get();
  setup.pixelRect = camera.pixelRect();
  setup.view = view;
  setup.projection = projection;
  CameraClearFlags flags = camera.clearFlags();
  setup.clearColor = flags == CameraClearFlags::Skybox || flags == CameraClearFlags::SolidColor;
  setup.clearDepth = flags != CameraClearFlags::Nothing;
  setup.background = camera.backgroundColor();
  setup.invertCulling = GL::invertCulling();
  device->BeginCamera(setup, Lights(camera));
  for (const Item& item : s.items) {
    DrawCall call;
    call.mesh = item.mesh;
    call.subMesh = item.subMesh;
    call.material = item.material;
    if (item.renderer != nullptr) {
      GameObject* go = item.renderer->gameObject().get();
      if (go == nullptr) continue;
      call.model = go->transformRef().localToWorldMatrix();
      if (auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(item.renderer);
          skinned && skinned->Skin(s.skinVertices, s.skinNormals)) {
        call.vertices = &s.skinVertices;
        call.normals = &s.skinNormals;
      }
    } else {
      call.model = *item.model;
    }
    device->Draw(call);
  }
  device->EndCamera();
}

}  // namespace moon::engine
