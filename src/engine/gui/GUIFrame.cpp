/*
 * Drives the GUI through a frame and then draws the result. Behaviours become clients, each event
 * goes to each client as a Layout pass followed by the real one, and the quads gathered in the
 * current GUIDrawList are later batched into meshes by Render. State that must outlive a frame,
 * such as depths, control id ranges, meshes and materials, sits in one FrameState. Run has to come
 * before Render, because it clears and refills the list that Render reads.
 */
#include "engine/gui/GUIFrame.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "GUIState.h"
#include "RenderDevice.h"
#include "engine/gui/Event.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUIDrawList.h"
#include "engine/gui/GUILayoutUtility.h"
#include "engine/gui/GUITextCache.h"
#include "engine/log/Debug.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/Shader.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::engine {

namespace {

struct FrameState {
  std::unordered_map<int, int> depths;       // per client, from its last pass
  std::unordered_map<int, int> idBases;      // per client: its control ids start here
  std::vector<std::shared_ptr<Mesh>> meshes;  // reused batches
  // The weak pointer is the lookup key; Render drops entries whose texture has gone.
  std::vector<std::pair<std::weak_ptr<Texture>, std::shared_ptr<Material>>> materials;
  std::shared_ptr<Material> plain;
  // Scratch for batch building, kept so that each frame reuses memory.
  std::vector<Vector3> vertices;
  std::vector<Vector2> uvs;
  std::vector<Color32> colors;
  std::vector<int> triangles;
};

FrameState& F() {
  static FrameState f;
  return f;
}

// Gives each client its own block of 2^20 ids, the same in every frame. The size already counts
// the new entry, so the first key starts at 1 and the second at 1048577. Starting at 1 keeps 0
// free to mean that no control is held.
int IdBase(int key) {
  auto& bases = F().idBases;
  auto [it, fresh] = bases.try_emplace(key, 0);
  if (fresh) it->second = 1 + static_cast<int>(bases.size() - 1) * (1 << 20);
  return it->second;
}

// Runs one client for one event. Whatever the client leaves behind, be it groups, clips, a moved
// mouse position or the raised flag, is undone before returning, so the next client starts from a
// known state.
void RunPass(const GUIFrame::Client& client, const std::shared_ptr<Event>& event) {
  GUIState& s = GUIState::Get();
  auto& list = GUIDrawList::Current();
  Event& e = *event;
  std::shared_ptr<Event> previous = Event::currentShared();
  Event::SetCurrent(event);
  GUI::ResetState();
  // A client that does not set its depth keeps the one from its last pass; a new client starts at
  // 0.
  s.depth = F().depths[client.key];
  // Numbering restarts in every pass, so a control has the same id in Layout and in the event pass
  // as long as the client makes the same calls in the same order.
  s.nextControlId = IdBase(client.key);
  s.groupShifts.clear();
  GUILayoutUtility::BeginPass(client.key, e.type == EventType::Layout);
  // The next client sees the event as it came, whatever matrix this one set.
  const Vector2 mouse = e.mousePosition;
  try {
    client.onGUI();
  } catch (...) {
    Debug::LogException(std::current_exception());
  }
  // Groups a failing or careless OnGUI left open are closed here.
  while (!s.groupShifts.empty()) {
    e.mousePosition = e.mousePosition + s.groupShifts.back();
    s.groupShifts.pop_back();
    list.PopClip();
  }
  while (list.clipDepth() > 0) list.PopClip();
  e.mousePosition = mouse;
  // An exception inside a window could otherwise leave later clients drawing into the raised list.
  list.SetRaised(false);
  GUILayoutUtility::EndPass();
  // The order was sorted before the first pass, so a changed depth takes effect in the next frame.
  F().depths[client.key] = s.depth;
  Event::SetCurrent(std::move(previous));
}

}  // namespace

void GUIFrame::Run(const std::vector<Client>& clients) {
  GUIState& s = GUIState::Get();
  GUIDrawList::Current().Clear();
  std::deque<Event> events = GUIEventQueue::Drain();
  Event repaint;
  repaint.type = EventType::Repaint;
  repaint.mousePosition = GUIEventQueue::mousePosition();
  // Repaint goes last so that what is drawn already reflects all of this frame's input.
  events.push_back(repaint);

  // Front (lowest depth) first for input; repaint goes back to front.
  std::vector<const Client*> order;
  order.reserve(clients.size());
  for (const Client& c : clients) order.push_back(&c);
  // Stable, so clients of equal depth keep their given order. With depths 0 and 5, input visits 0
  // and then 5, while Repaint visits 5 and then 0, leaving depth 0 on top.
  std::stable_sort(order.begin(), order.end(),
                   [](const Client* a, const Client* b) { return F().depths[a->key] < F().depths[b->key]; });

  for (const Event& input : events) {
    // One copy is shared by all clients, so a change that a front client makes to the event is
    // seen by those behind it. `input` stays untouched for the type checks.
    auto current = std::make_shared<Event>(input);
    bool isRepaint = input.type == EventType::Repaint;
    for (size_t i = 0; i < order.size(); ++i) {
      const Client& c = *order[isRepaint ? order.size() - 1 - i : i];
      // Made anew for each client, so nothing done to it in a Layout pass reaches the real event
      // or another client.
      auto layout = std::make_shared<Event>();
      layout->type = EventType::Layout;
      layout->mousePosition = input.mousePosition;
      layout->modifiers = input.modifiers;
      RunPass(c, layout);
      RunPass(c, current);
    }
    // A press that nobody ended (its control went away) lets go here.
    if (input.type == EventType::MouseUp) s.hotControl = 0;
  }
  GUITextCache::EndFrame();
}

void GUIFrame::Run(World& world) {
  // The list is completed before any OnGUI runs, so scripts may add or remove objects without
  // disturbing the loops over the world.
  std::vector<Client> clients;
  for (const auto& go : world.gameObjects()) {
    if (go->IsDestroyed() || !go->activeInHierarchy()) continue;
    for (auto& b : go->GetComponents<Behaviour>()) {
      if (!b->awoken_ || !b->isActiveAndEnabled() || b->pendingDestroy_ || b->noGUI_) continue;
      Behaviour* raw = b.get();
      // `keep` holds a share of the behaviour, so `raw` stays valid even if an earlier pass
      // destroyed it.
      clients.push_back({b->GetInstanceID(), [raw, keep = b] {
                           // A pass may have disabled or destroyed it.
                           if (raw->isActiveAndEnabled() && !raw->pendingDestroy_ && !raw->IsDestroyed() &&
                               !raw->noGUI_)
                             raw->OnGUI();
                         }});
    }
  }
  Run(clients);
}

void GUIFrame::Render() {
  auto& list = GUIDrawList::Current();
  if (list.quads().empty() && list.raisedQuads().empty()) return;
  if (!Graphics::StartDrawing()) return;
  RenderDevice* device = RenderDevice::Current();
  if (device == nullptr) return;
  FrameState& f = F();
  const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());

  CameraSetup setup;
  setup.pixelRect = {0, 0, w, h};
  setup.view = Matrix4x4::identity();
  // GUI points (y down) to clip space.
  Matrix4x4 p = Matrix4x4::identity();
  // On an 800 by 600 screen, x = 0, 400 and 800 become -1, 0 and 1, and y = 0 and 600 become 1 and
  // -1; the negative scale turns y upwards.
  p(0, 0) = 2.0f / w;
  p(0, 3) = -1.0f;
  p(1, 1) = -2.0f / h;
  p(1, 3) = 1.0f;
  p(2, 2) = -1.0f;
  setup.projection = p;
  // The scene's colours stay as the background, while its depth is cleared so that it cannot hide
  // the GUI.
  setup.clearColor = false;
  setup.clearDepth = true;
  device->BeginCamera(setup, LightSetup{});

  auto shader = Shader::Find("UI/Default");
  if (!f.plain) f.plain = std::make_shared<Material>(shader);
  std::erase_if(f.materials, [](const auto& m) { return m.first.expired(); });
  auto materialFor = [&](int texture) -> std::shared_ptr<Material> {
    if (texture < 0) return f.plain;
    const auto& tex = list.textures()[static_cast<size_t>(texture)];
    for (const auto& [t, m] : f.materials)
      if (t.lock() == tex) return m;
    auto m = std::make_shared<Material>(shader);
    m->SetTexture("_MainTex", tex);
    f.materials.emplace_back(tex, m);
    return m;
  };

  // Counts on across both lists, so no two runs of a frame share a mesh.
  size_t batch = 0;
  // Draws quads [begin, end) in one call. They must share texture and matrix, since only the first
  // quad is asked for them.
  auto drawRun = [&](const std::vector<GUIQuad>& quads, size_t begin, size_t end) {
    f.vertices.clear(), f.uvs.clear(), f.colors.clear(), f.triangles.clear();
    for (size_t i = begin; i < end; ++i) {
      const GUIQuad& q = quads[i];
      int base = static_cast<int>(f.vertices.size());
      f.vertices.insert(f.vertices.end(), {{q.x0, q.y0, 0}, {q.x1, q.y0, 0}, {q.x1, q.y1, 0}, {q.x0, q.y1, 0}});
      f.uvs.insert(f.uvs.end(), {{q.u0, q.v0}, {q.u1, q.v0}, {q.u1, q.v1}, {q.u0, q.v1}});
      f.colors.insert(f.colors.end(), {q.color, q.color, q.color, q.color});
      f.triangles.insert(f.triangles.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    if (batch == f.meshes.size()) f.meshes.push_back(std::make_shared<Mesh>());
    Mesh& mesh = *f.meshes[batch++];
    mesh.Clear();
    // 16383 quads make 65532 vertices and fit 16-bit indices; one more makes 65536 and needs 32
    // bits.
    if (f.vertices.size() > 65535) mesh.SetIndexFormat(IndexFormat::UInt32);
    mesh.SetVertices(f.vertices);
    mesh.SetUv(f.uvs);
    mesh.SetColors32(f.colors);
    mesh.SetTriangles(f.triangles);
    auto material = materialFor(quads[begin].texture);
    DrawCall call;
    call.mesh = &mesh;
    call.material = material.get();
    const int m = quads[begin].matrix;
    call.model = m < 0 ? Matrix4x4::identity() : list.matrices()[static_cast<size_t>(m)];
    device->Draw(call);
  };
  // Only neighbours are merged, because reordering would change what covers what. Textures A, A, B
  // give the runs [0, 2) and [2, 3). Going up to i == size closes the last run, and an empty list
  // never enters the loop.
  for (const auto* quads : {&list.quads(), &list.raisedQuads()}) {
    size_t start = 0;
    for (size_t i = 1; i <= quads->size(); ++i)
      if (i == quads->size() || (*quads)[i].texture != (*quads)[start].texture ||
          (*quads)[i].matrix != (*quads)[start].matrix) {
        drawRun(*quads, start, i);
        start = i;
      }
  }
  device->EndCamera();
}

}  // namespace moon::engine
