/*
 * Holds the process-wide drawing state: at most one render device, whether drawing is allowed,
 * whether it was tried, and the meshes queued for rendering. StartDrawing makes the device on
 * demand, and a failed try is not repeated until EnableDrawing clears `tried`. The queue works
 * with or without a device and grows until ClearQueuedMeshes empties it.
 */
#include "engine/render/Graphics.h"

#include "RenderDevice.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Screen.h"

namespace moon::engine {

namespace {
struct State {
  std::unique_ptr<RenderDevice> device;
  bool allowed = true;
  bool tried = false;
  std::string reason;
  std::vector<Graphics::QueuedMesh> queued;
};
// Never destroyed: closing the context at exit would unload the driver
// while its allocations are still listed as live, which leak checks report.
State& state() {
  static State* s = new State;
  return *s;
}
}  // namespace

RenderDevice* RenderDevice::Current() { return state().device.get(); }

void Graphics::DisableDrawing(const std::string& reason) {
  State& s = state();
  s.device.reset();
  // Silent only when drawing was already disabled, so repeated calls log once.
  if (s.allowed || !s.tried) Debug::Log("Rendering: drawing is off (" + reason + ")");
  s.allowed = false;
  s.tried = true;
  s.reason = reason;
}

void Graphics::EnableDrawing() {
  State& s = state();
  s.allowed = true;
  s.tried = false;
  s.reason.clear();
}

bool Graphics::StartDrawing() {
  State& s = state();
  if (s.device) return true;
  if (!s.allowed || s.tried) return false;
  // Set before the attempt, so a failure is logged once instead of every frame.
  s.tried = true;
  std::string why;
  s.device = CreateGlDevice(Screen::width(), Screen::height(), why);
  if (!s.device) {
    s.reason = why;
    Debug::Log("Rendering: drawing is off (" + why + ")");
  }
  return s.device != nullptr;
}

bool Graphics::drawing() { return state().device != nullptr; }
const std::string& Graphics::drawingOffReason() { return state().reason; }

void Graphics::DrawMesh(std::shared_ptr<Mesh> mesh, const Matrix4x4& matrix, std::shared_ptr<Material> material,
                        int layer, Camera* camera, int subMesh) {
  // The queue's shared pointers keep mesh and material alive until it is cleared; `camera` is a
  // plain pointer and is not kept alive.
  if (!mesh || !material) return;
  state().queued.push_back({std::move(mesh), matrix, std::move(material), layer, camera, subMesh});
}

const std::vector<Graphics::QueuedMesh>& Graphics::queuedMeshes() { return state().queued; }
void Graphics::ClearQueuedMeshes() { state().queued.clear(); }

}  // namespace moon::engine
