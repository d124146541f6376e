// An idle event-system frame (the pointer moving over an overlay canvas of
// 100 images, nothing pressed, entered or left) against the same hit test
// done by a plain loop over the images' world corners. The frame reports its
// heap allocations per frame, which must be none.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/gui/Event.h"
#include "engine/input/Input.h"
#include "engine/input/InputFeed.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"

using moon::bench::gAllocations;

namespace {

using namespace moon::engine;

constexpr int kGraphics = 100;

Rect Cell(int i) { return {static_cast<float>(i % 10) * 25.0f + 3, static_cast<float>(i / 10) * 25.0f + 3, 20, 20}; }

struct Scene {
  ManualClock clock;
  Player player{clock};
  std::shared_ptr<EventSystem> system;
  std::vector<std::shared_ptr<Image>> images;

  Scene() {
    Screen::SetResolution(256, 256, false);
    auto es = GameObject::Create("EventSystem");
    system = es->AddComponent<EventSystem>();
    es->AddComponent<StandaloneInputModule>();
    auto canvasGo = GameObject::Create("canvas");
    auto canvas = canvasGo->AddComponent<Canvas>();
    canvasGo->AddComponent<GraphicRaycaster>();
    for (int i = 0; i < kGraphics; ++i) {
      auto go = GameObject::Create("image");
      auto& r = RequireRectTransform(*go);
      r.SetParent(canvas->rectTransform(), false);
      r.SetAnchorMin({0, 0});
      r.SetAnchorMax({0, 0});
      r.SetPivot({0, 0});
      r.SetSizeDelta(Cell(i).size());
      r.SetAnchoredPosition(Cell(i).position());
      images.push_back(go->AddComponent<Image>());
    }
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

// The pointer within one image, so nothing enters or leaves.
void FeedMove(long frame) {
  InputFeed::MouseMove({5.0f + static_cast<float>(frame % 2), 8});
  Input::BeginFrame();
  GUIEventQueue::Clear();
}

[[gnu::noinline]] void EventFrame(Scene& s) { s.system->UpdateModules(); }

// What the frame finds, by hand: each image's corners tested against the
// point, the topmost hit kept.
[[gnu::noinline]] const Image* BaselineFrame(const Scene& s, Vector2 point) {
  const Image* top = nullptr;
  Vector3 c[4];
  for (const auto& image : s.images) {
    image->rectTransform()->GetWorldCorners(c);
    if (point.x >= c[0].x && point.x <= c[2].x && point.y >= c[0].y && point.y <= c[2].y && image->raycastTarget())
      top = image.get();
  }
  return top;
}

void BM_UiEventFrame(benchmark::State& state) {
  Scene& s = TheScene();
  // The pointer's data, the enter and the buffers' growth, outside the
  // counted frames.
  for (long f = 0; f < 3; ++f) {
    FeedMove(f);
    s.system->UpdateModules();
  }
  long allocations = 0;
  long frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FeedMove(frames);
    state.ResumeTiming();
    const long before = gAllocations.load();
    EventFrame(s);
    allocations += gAllocations.load() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(frames));
  state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_UiEventFrame)->Unit(benchmark::kMicrosecond);

void BM_UiEventFrame_Baseline(benchmark::State& state) {
  Scene& s = TheScene();
  long frame = 0;
  for (auto _ : state) {
    const Vector2 point{5.0f + static_cast<float>(frame++ % 2), 8};
    benchmark::DoNotOptimize(BaselineFrame(s, point));
  }
  state.SetItemsProcessed(state.iterations() * kGraphics);
}
BENCHMARK(BM_UiEventFrame_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace
