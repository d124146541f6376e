/*
 * Turns the object trees under root canvases into batched meshes and submits them to the render
 * device. Registering a canvas hooks three functions into RenderPipeline. Prepare settles scaling,
 * placement and layout, then Gather walks each live canvas into a list of draw entries and
 * rebuilds its batches if that list changed. The camera and overlay passes draw the batches as
 * Prepare left them, so it has to run first. The registered lists and scratch buffers sit in one
 * shared State without a lock.
 */
#include "UiSystem.h"

#include <algorithm>

#include "RenderDevice.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderPipeline.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/Layout.h"

namespace moon::engine {

// Decides whether a canvas keeps its batches, so anything that affects a batch has to be compared
// here. Mesh contents are represented by their version number. The clip rect counts only when
// clipping is on; a leftover rect in an unclipped entry causes no rebuild.
bool UiDrawEntry::operator==(const UiDrawEntry& o) const {
  return graphic == o.graphic && meshVersion == o.meshVersion && model == o.model && material == o.material &&
         texture == o.texture && stencil == o.stencil && stencilRef == o.stencilRef && colorWrite == o.colorWrite &&
         clipped == o.clipped && (!clipped || clip == o.clip);
}

namespace ui_system {

namespace {

struct State {
  // Plain pointers that own nothing, kept in registration order. A canvas or layout has to
  // unregister before it dies.
  std::vector<Canvas*> canvases;
  std::vector<LayoutController*> layouts;
  std::vector<Canvas*> order;  // scratch for sorting
  // Scratch for batch building, kept so that rebuilding reuses memory.
  std::vector<Vector3> positions;
  std::vector<Vector2> uvs;
  std::vector<Color32> colors;
  std::vector<int> indices;
  bool hooked = false;
};

// Never destroyed: components outliving the statics still unregister.
State& state() {
  static State* s = new State;
  return *s;
}

template <typename T>
void Remove(std::vector<T*>& list, T* p) {
  auto it = std::find(list.begin(), list.end(), p);
  if (it != list.end()) list.erase(it);
}

bool Prepared();
void DrawCamera(Camera& camera);
void DrawOverlay();

void Hook() {
  State& s = state();
  if (s.hooked) return;
  s.hooked = true;
  RenderPipeline::SetCanvasPass({&Prepared, &DrawCamera, &DrawOverlay});
}

// Nested canvases fail this test because their objects are reached by the walk from the root;
// accepting them would draw them twice.
bool Live(const Canvas* c) { return c->isActiveAndEnabled() && !c->IsDestroyed() && c->isRootCanvas(); }

// Screen pixels of a world point, for clipping.
Vector2 ToScreen(const Canvas& canvas, const Vector3& world) {
  if (!canvas.drawsAsOverlay()) {
    auto cam = canvas.worldCamera();
    if (cam && !cam->IsDestroyed()) {
      Vector3 p = cam->WorldToScreenPoint(world);
      return {p.x, p.y};
    }
  }
  return {world.x, world.y};
}

// Axis-aligned box around the four transformed corners. For a rotated rect it is larger than the
// rect itself: a 100 by 100 square turned by 45 degrees gives a box about 141 wide.
Rect ScreenBounds(const Canvas& canvas, const Matrix4x4& model, const Rect& local) {
  const Vector3 corners[4] = {{local.xMin(), local.yMin(), 0}, {local.xMin(), local.yMax(), 0},
                              {local.xMax(), local.yMax(), 0}, {local.xMax(), local.yMin(), 0}};
  Vector2 lo(INFINITY, INFINITY), hi(-INFINITY, -INFINITY);
  for (const Vector3& c : corners) {
    Vector2 p = ToScreen(canvas, model.MultiplyPoint3x4(c));
    lo = Vector2::Min(lo, p);
    hi = Vector2::Max(hi, p);
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

// Depth-first walk that appends a parent's entry before those of its children, and siblings in
// child order. That order is the drawing order, so later entries land on top.
struct Walk {
  const Canvas& canvas;
  CanvasDrawList& list;

  // The clip state is passed by value, so a narrowing made here reaches the children but not the
  // siblings. `clip` has meaning only while `clipped` is true, and `depth` counts the masks
  // enclosing this object.
  void Visit(const Transform& t, const Matrix4x4& parent, int depth, bool clipped, Rect clip) {
    auto go = t.gameObject();
    // Returning here leaves out the whole subtree, not just this object.
    if (!go || !go->activeSelf()) return;
    Matrix4x4 model = parent * Matrix4x4::TRS(t.localPosition(), t.localRotation(), t.localScale());
    Graphic* graphic = nullptr;
    Mask* mask = nullptr;
    RectMask2D* rectMask = nullptr;
    for (const auto& c : go->components()) {
      Component* p = c.get();
      if (p->IsDestroyed()) continue;
      // The first enabled graphic is the one drawn; further ones on the same object are ignored.
      if (auto* g = dynamic_cast<Graphic*>(p); g && !graphic && g->isActiveAndEnabled()) graphic = g;
      else if (auto* m = dynamic_cast<Mask*>(p); m && m->isActiveAndEnabled()) mask = m;
      else if (auto* r = dynamic_cast<RectMask2D*>(p); r && r->isActiveAndEnabled()) rectMask = r;
    }
    const auto* rect = dynamic_cast<const RectTransform*>(&t);
    if (rectMask && rect) {
      Rect r = ScreenBounds(canvas, model, rect->rect());
      // Nested rect masks can only narrow the area: x from 0 to 100 inside x from 50 to 150 leaves
      // 50 to 100.
      clip = clipped ? Rect::Intersection(clip, r) : r;
      clipped = true;
    }
    // A mask needs a graphic to supply its shape; without one it has no effect on the children.
    bool masking = mask != nullptr && graphic != nullptr;
    if (graphic) {
      graphic->UpdateGeometry();
      auto* maskable = dynamic_cast<MaskableGraphic*>(graphic);
      bool clips = maskable != nullptr && maskable->maskable();
      UiDrawEntry e;
      e.graphic = graphic;
      e.meshVersion = graphic->meshVersion();
      e.model = model;
      e.material = graphic->materialForRendering().get();
      e.texture = graphic->mainTexture().get();
      // An outermost mask writes with reference 0 and its children test against 1. A mask inside
      // it writes with 1, and its children test against 2.
      if (masking) {
        e.stencil = UiStencil::Increment;
        e.stencilRef = depth;
        e.colorWrite = mask->showMaskGraphic();
      } else if (depth > 0 && clips) {
        e.stencil = UiStencil::Test;
        e.stencilRef = depth;
      }
      if (clipped && clips) {
        e.clipped = true;
        e.clip = clip;
      }
      // A mask's graphic stays even when it lies outside the clip, because its children's stencil
      // tests depend on it. Graphics that aren't maskable skip both the clip and this culling.
      bool culled = e.clipped && !masking && rect && !ScreenBounds(canvas, model, rect->rect()).Overlaps(clip);
      if (!culled && e.material != nullptr) list.next.push_back(e);
    }
    int childDepth = depth + (masking ? 1 : 0);
    for (int i = 0; i < t.childCount(); ++i) Visit(*t.GetChild(i), model, childDepth, clipped, clip);
    // The undo entry follows the children, so siblings drawn later find the stencil as it was
    // before the mask. If the graphic had no material, no Increment entry exists, the search finds
    // nothing and no unmatched Decrement is added.
    if (masking && !list.next.empty()) {
      // Lowers the stencil again over the mask's graphic.
      for (auto it = list.next.rbegin(); it != list.next.rend(); ++it)
        if (it->graphic == graphic && it->stencil == UiStencil::Increment) {
          // Copied first, since push_back may reallocate the list and invalidate both `it` and
          // what it refers to. The loop ends right after for the same reason.
          UiDrawEntry undo = *it;
          undo.stencil = UiStencil::Decrement;
          undo.stencilRef = depth + 1;
          undo.colorWrite = false;
          list.next.push_back(undo);
          break;
        }
    }
  }
};

// The model matrix and mesh are left out because vertices are baked into world space, so
// differently placed graphics can share a batch.
bool Compatible(const UiBatch& b, const UiDrawEntry& e) {
  return b.material.get() == e.material && b.texture.get() == e.texture && b.stencil == e.stencil &&
         b.stencilRef == e.stencilRef && b.colorWrite == e.colorWrite && b.clipped == e.clipped &&
         (!b.clipped || b.clip == e.clip);
}

// Moves the scratch buffers' contents into the batch's mesh. Indices are 16 bits wide unless the
// vertex count exceeds what they can address.
void CloseBatch(UiBatch& b) {
  State& s = state();
  Mesh& m = *b.mesh;
  m.Clear();
  m.SetIndexFormat(s.positions.size() > static_cast<size_t>(Mesh::kMaxUInt16Vertices) ? IndexFormat::UInt32
                                                                                       : IndexFormat::UInt16);
  m.SetVertices(s.positions);
  m.SetUv(s.uvs);
  m.SetColors32(s.colors);
  m.SetTriangles(s.indices, 0);
}

// Merges neighbouring entries only, since reordering them would change what overlaps what. Entries
// with materials A, A, B, A therefore give three batches, not two. Batch slots and their meshes
// are reused from the last build.
void RebuildBatches(CanvasDrawList& list) {
  State& s = state();
  list.batchCount = 0;
  UiBatch* open = nullptr;
  for (const UiDrawEntry& e : list.entries) {
    if (open == nullptr || !Compatible(*open, e)) {
      // The finished batch takes the scratch data before it is cleared for the next one, and
      // before the list grows, as `open` points into it.
      if (open) CloseBatch(*open);
      if (list.batchCount == list.batches.size()) list.batches.emplace_back();
      open = &list.batches[list.batchCount++];
      if (!open->mesh) open->mesh = std::make_shared<Mesh>("UI batch");
      // Asked from the graphic again because the entry holds a bare pointer, while the batch
      // shares ownership and keeps the material alive until drawing.
      open->material = e.graphic->materialForRendering();
      open->texture = e.graphic->mainTexture();
      open->stencil = e.stencil;
      open->stencilRef = e.stencilRef;
      open->colorWrite = e.colorWrite;
      open->clipped = e.clipped;
      open->clip = e.clip;
      s.positions.clear();
      s.uvs.clear();
      s.colors.clear();
      s.indices.clear();
    }
    const VertexHelper& vh = e.graphic->mesh();
    // Shifts the graphic's own indices past the vertices already collected. After one quad of four
    // vertices, the next graphic's 0, 1, 2 become 4, 5, 6.
    int base = static_cast<int>(s.positions.size());
    for (const UIVertex& v : vh.vertices()) {
      s.positions.push_back(e.model.MultiplyPoint3x4(v.position));
      s.uvs.push_back(v.uv0);
      s.colors.push_back(v.color);
    }
    for (int i : vh.indices()) s.indices.push_back(base + i);
  }
  if (open) CloseBatch(*open);
  // Batches no longer used let go of what they held.
  for (size_t i = list.batchCount; i < list.batches.size(); ++i) {
    list.batches[i].material.reset();
    list.batches[i].texture.reset();
  }
  ++list.rebuilds;
}

void Gather(Canvas& canvas) {
  CanvasDrawList& list = canvas.drawList();
  list.next.clear();
  RectTransform* rt = canvas.rectTransformRaw();
  if (rt == nullptr) return;
  auto parent = rt->parent();
  Matrix4x4 above = parent ? parent->localToWorldMatrix() : Matrix4x4::identity();
  Walk{canvas, list}.Visit(*rt, above, 0, false, Rect());
  // An unchanged canvas costs the walk and this comparison, but no mesh work.
  if (list.next != list.entries) {
    // A copy, not a swap: both keep their capacity for the next frame.
    list.entries = list.next;
    RebuildBatches(list);
  }
}

// Brings the canvases up to date and reports whether an overlay pass has anything to draw.
bool Prepared() {
  Prepare();
  for (Canvas* c : state().canvases)
    if (Live(c) && c->drawsAsOverlay()) return true;
  return false;
}

void Draw(CanvasDrawList& list, RenderDevice& device) {
  for (size_t i = 0; i < list.batchCount; ++i) {
    const UiBatch& b = list.batches[i];
    if (b.mesh->vertexCount() == 0) continue;
    DrawCall call;
    call.mesh = b.mesh.get();
    call.model = Matrix4x4::identity();  // vertices are in world space
    call.material = b.material.get();
    call.mainTexture = b.texture.get();
    call.stencil = static_cast<uint8_t>(b.stencil);
    call.stencilRef = b.stencilRef;
    call.colorWrite = b.colorWrite;
    // Points into the batch rather than at a copy, so the list must stay unchanged until the
    // device has taken the call.
    call.scissor = b.clipped ? &b.clip : nullptr;
    device.Draw(call);
  }
}

// Canvases for which `pick` holds, by sorting order (ties: creation order).
template <typename F>
void DrawSorted(RenderDevice& device, F&& pick) {
  State& s = state();
  s.order.clear();
  for (Canvas* c : s.canvases)
    if (Live(c) && pick(*c)) s.order.push_back(c);
  // Insertion sort, which is stable because of the strict comparison: orders 1, 0, 1 become 0, 1,
  // 1 with the two ones in their former order.
  for (size_t i = 1; i < s.order.size(); ++i)
    for (size_t j = i; j > 0 && s.order[j]->sortingOrder() < s.order[j - 1]->sortingOrder(); --j)
      std::swap(s.order[j], s.order[j - 1]);
  for (Canvas* c : s.order) Draw(c->drawList(), device);
}

void DrawCamera(Camera& camera) {
  RenderDevice* device = RenderDevice::Current();
  if (device == nullptr) return;
  DrawSorted(*device, [&camera](const Canvas& c) {
    // A camera-space canvas appears in its own camera alone. One that falls back to overlay
    // drawing is left to DrawOverlay.
    if (c.renderMode() == RenderMode::ScreenSpaceCamera) return !c.drawsAsOverlay() && c.worldCamera().get() == &camera;
    if (c.renderMode() != RenderMode::WorldSpace) return false;
    auto go = c.gameObject();
    // World-space canvases follow the culling mask: layer 5 is tested as bit value 32.
    return go && (camera.cullingMask() & (1 << go->layer())) != 0;
  });
}

void DrawOverlay() {
  RenderDevice* device = RenderDevice::Current();
  if (device == nullptr) return;
  bool any = false;
  for (Canvas* c : state().canvases) any = any || (Live(c) && c->drawsAsOverlay());
  // Leaving before BeginCamera avoids a pass that would clear depth for nothing.
  if (!any) return;
  float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
  CameraSetup setup;
  setup.pixelRect = Rect(0, 0, w, h);
  setup.view = Matrix4x4::identity();
  // Pixels to clip space, depth flattened: overlays draw in order.
  Matrix4x4 p = Matrix4x4::identity();
  // With a width of 800, pixel 0 maps to -1, 400 to 0 and 800 to 1; the height works likewise.
  p(0, 0) = 2.0f / w;
  p(0, 3) = -1.0f;
  p(1, 1) = 2.0f / h;
  p(1, 3) = -1.0f;
  p(2, 2) = 0.0f;
  setup.projection = p;
  // The colour stays, so the overlay goes on top of what the cameras drew.
  setup.clearColor = false;
  setup.clearDepth = true;
  device->BeginCamera(setup, LightSetup{});
  DrawSorted(*device, [](const Canvas& c) { return c.drawsAsOverlay(); });
  device->EndCamera();
}

}  // namespace

void Register(Canvas* c) {
  Hook();
  auto& list = state().canvases;
  // A second entry would make the canvas gather and draw twice.
  if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
}
void Unregister(Canvas* c) {
  Remove(state().canvases, c);
  // The scratch list keeps its pointers after a draw, so it has to forget the canvas as well.
  Remove(state().order, c);
}
void Register(LayoutController* l) {
  auto& list = state().layouts;
  if (std::find(list.begin(), list.end(), l) == list.end()) list.push_back(l);
}
void Unregister(LayoutController* l) { Remove(state().layouts, l); }

// The order matters: layouts measure against roots already scaled and placed, and gathering reads
// the transforms that the layout rebuild leaves behind. The loops use indices and read the size
// anew, so a list that grows during a call doesn't invalidate them.
void Prepare() {
  State& s = state();
  for (size_t i = 0; i < s.canvases.size(); ++i) {
    Canvas* c = s.canvases[i];
    if (!Live(c)) continue;
    if (auto scaler = c->GetComponent<CanvasScaler>()) scaler->Handle();
    c->UpdateRootPlacement();
  }
  for (size_t i = 0; i < s.layouts.size(); ++i)
    if (s.layouts[i]->isActiveAndEnabled()) s.layouts[i]->CheckForChanges();
  LayoutRebuilder::RebuildPending();
  for (size_t i = 0; i < s.canvases.size(); ++i)
    if (Live(s.canvases[i])) Gather(*s.canvases[i]);
}

}  // namespace ui_system

}  // namespace moon::engine
