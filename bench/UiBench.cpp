// A frame of an overlay canvas holding 100 unchanged images, against the
// same 100 quads prebuilt into one mesh and drawn by the render pass as a
// queued mesh. Both end with glFinish. The UI frame reports its heap
// allocations per frame, which must be none.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "AllocationCount.h"
#include "UiGrid.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderPipeline.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"

using moon::bench::gAllocations;

namespace {

using namespace moon::engine;

constexpr int kGraphics = moon::bench::kGridImages;
constexpr int kSide = 256;

using moon::bench::GridCell;
Color Tint(int i) { return {(i % 3) * 0.5f, 1 - (i % 5) * 0.2f, 0.5f, 1}; }

struct Scene {
  ManualClock clock;
  Player player{clock};
  std::shared_ptr<GameObject> canvasObject;
  std::shared_ptr<Mesh> prebuilt = std::make_shared<Mesh>("quads");
  std::shared_ptr<Material> material;
  std::shared_ptr<Camera> camera;

  Scene() {
    Screen::SetResolution(kSide, kSide, false);
    canvasObject = GameObject::Create("canvas");
    auto canvas = canvasObject->AddComponent<Canvas>();
    std::vector<Vector3> vertices;
    std::vector<Color> colours;
    std::vector<int> triangles;
    for (int i = 0; i < kGraphics; ++i) {
      moon::bench::AddGridImage(*canvas, i)->SetColor(Tint(i));
      Rect c = GridCell(i);
      int base = static_cast<int>(vertices.size());
      vertices.insert(vertices.end(), {{c.xMin(), c.yMin(), 0}, {c.xMin(), c.yMax(), 0}, {c.xMax(), c.yMax(), 0},
                                       {c.xMax(), c.yMin(), 0}});
      colours.insert(colours.end(), 4, Tint(i));
      triangles.insert(triangles.end(), {base, base + 1, base + 2, base + 2, base + 3, base});
    }
    prebuilt->SetVertices(vertices);
    prebuilt->SetColors(colours);
    prebuilt->SetTriangles(triangles);
    material = Graphic::defaultGraphicMaterial();
    if (!Graphics::StartDrawing()) {
      std::fprintf(stderr, "no drawing: %s\n", Graphics::drawingOffReason().c_str());
      std::abort();
    }
  }

  // For the baseline: the canvas off, a camera showing screen pixels.
  void UseBaseline() {
    canvasObject->SetActive(false);
    auto cam = GameObject::Create("cam");
    cam->transformRef().SetLocalPosition({kSide * 0.5f, kSide * 0.5f, -10});
    camera = cam->AddComponent<Camera>();
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(kSide * 0.5f);
    camera->SetClearFlags(CameraClearFlags::Depth);
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

[[gnu::noinline]] void UiFrame() {
  RenderPipeline::RenderFrame();
  glFinish();
}

[[gnu::noinline]] void BaselineFrame(Scene& s) {
  Graphics::DrawMesh(s.prebuilt, Matrix4x4::identity(), s.material, 0);
  RenderPipeline::RenderFrame();
  glFinish();
}

void BM_UiFrame(benchmark::State& state) {
  TheScene();
  // Meshes, batches, uploads, outside the counted frames: callgrind
  // --toggle-collect on UiFrame and BaselineFrame counts steady frames only.
  RenderPipeline::RenderFrame();
  RenderPipeline::RenderFrame();
  long before = gAllocations.load();
  long frames = 0;
  for (auto _ : state) {
    UiFrame();
    ++frames;
  }
  // Read before the counters' own insertions allocate.
  const double allocations = static_cast<double>(gAllocations.load() - before);
  state.counters["allocs"] = allocations;
  state.counters["allocs_per_frame"] = benchmark::Counter(allocations / static_cast<double>(frames));
  state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_UiFrame)->Unit(benchmark::kMicrosecond);

void BM_UiFrame_Baseline(benchmark::State& state) {
  Scene& s = TheScene();
  if (!s.camera) s.UseBaseline();
  Graphics::DrawMesh(s.prebuilt, Matrix4x4::identity(), s.material, 0);
  RenderPipeline::RenderFrame();
  for (auto _ : state) BaselineFrame(s);
  state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_UiFrame_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
