// An idle event-system frame allocates nothing: the pointer moving over an
// overlay canvas of 100 graphics, with nothing pressed, entered or left,
// reuses the raycaster, module, result and handler lists of earlier frames.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/gui/Event.h"
#include "engine/input/Input.h"
#include "engine/input/InputFeed.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"

// Counts the C++ heap allocations of this test binary, as the benchmarks do.
#include "../../bench/AllocationCount.h"

namespace {

using namespace moon::engine;
using moon::bench::gAllocations;

TEST(UiEventFrameAllocationTest, AnIdleFrameOverAHundredGraphicsAllocatesNothing) {
  ManualClock clock;
  Player player{clock};
  Screen::SetResolution(400, 300, false);
  Input::Reset();
  auto es = GameObject::Create("EventSystem");
  auto system = es->AddComponent<EventSystem>();
  es->AddComponent<StandaloneInputModule>();
  auto canvasGo = GameObject::Create("canvas");
  auto canvas = canvasGo->AddComponent<Canvas>();
  canvasGo->AddComponent<GraphicRaycaster>();
  // Buttons under the pointer all the way up: a handler list to fill on
  // every send, and a selected button that gets its update event.
  std::shared_ptr<Button> selected;
  for (int i = 0; i < 100; ++i) {
    auto go = GameObject::Create("image" + std::to_string(i));
    auto& r = RequireRectTransform(*go);
    r.SetParent(canvas->rectTransform(), false);
    r.SetAnchorMin({0, 0});
    r.SetAnchorMax({0, 0});
    r.SetPivot({0, 0});
    r.SetSizeDelta({20, 20});
    r.SetAnchoredPosition({(i % 10) * 25.0f + 3, (i / 10) * 25.0f + 3});
    go->AddComponent<Image>();
    if (i % 10 == 0) selected = go->AddComponent<Button>();
  }
  selected->Select();

  auto frame = [&](float x) {
    InputFeed::MouseMove({x, 8});
    Input::BeginFrame();
    GUIEventQueue::Clear();
    const long before = gAllocations.load();
    system->UpdateModules();
    return gAllocations.load() - before;
  };
  // The first frames make the pointer's data, enter the first image and
  // grow the buffers: the counter does see the engine's allocations.
  EXPECT_GT(frame(5), 0);
  frame(6);
  frame(5);
  long counted = 0;
  for (int i = 0; i < 20; ++i) counted += frame(5.0f + static_cast<float>(i % 2));
  EXPECT_EQ(counted, 0);
  const PointerEventData* mouse =
      es->GetComponent<StandaloneInputModule>()->GetPointerData(StandaloneInputModule::kMouseLeftId);
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->pointerEnter, GameObject::Find("canvas/image0"));  // the frames did raycast
  EXPECT_EQ(system->currentSelectedGameObject(), selected->gameObject());
  Input::Reset();
}

}  // namespace
