// UiSystem: the UI's share of each frame. Before any camera renders, root
// canvases are placed, pending layout is rebuilt and changed graphics are
// meshed; then each canvas's graphics, in hierarchy order, are gathered into
// batches of one material, texture, mask state and clip, kept until
// something they show changes, so that an unchanged frame allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/Matrix4x4.h"
#include "engine/math/Rect.h"

namespace moon::engine {

class Camera;
class Canvas;
class Graphic;
class Material;
class Mesh;
class Texture;
class RenderDevice;
class LayoutController;

// How a draw treats the stencil: masks raise the level over their graphic,
// their contents draw where it holds, and the mask lowers it again after.
enum class UiStencil : uint8_t { Off, Test, Increment, Decrement };

struct UiDrawEntry {
  Graphic* graphic = nullptr;
  uint64_t meshVersion = 0;
  Matrix4x4 model;
  const Material* material = nullptr;
  const Texture* texture = nullptr;
  UiStencil stencil = UiStencil::Off;
  int stencilRef = 0;
  bool colorWrite = true;
  bool clipped = false;
  Rect clip;  // target pixels
  bool operator==(const UiDrawEntry& o) const;
};

struct UiBatch {
  std::shared_ptr<Mesh> mesh;
  std::shared_ptr<Material> material;
  std::shared_ptr<Texture> texture;
  UiStencil stencil = UiStencil::Off;
  int stencilRef = 0;
  bool colorWrite = true;
  bool clipped = false;
  Rect clip;
};

struct CanvasDrawList {
  std::vector<UiDrawEntry> entries;  // what the batches show
  std::vector<UiDrawEntry> next;     // this frame's walk
  std::vector<UiBatch> batches;      // reused; the first batchCount are live
  size_t batchCount = 0;
  uint64_t rebuilds = 0;             // times the batches were rebuilt
};

namespace ui_system {

void Register(Canvas* c);
void Unregister(Canvas* c);
void Register(LayoutController* l);
void Unregister(LayoutController* l);

// Places canvases, rebuilds layout and meshes, and gathers batches.
void Prepare();

}  // namespace ui_system

}  // namespace moon::engine
