// The event system driven through the player's frames by fed input: which
// handler each pointer, drag and selection event reaches.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/eventsystems/BaseRaycaster.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/ExecuteEvents.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/eventsystems/UnityEvent.h"
#include "engine/gui/Event.h"
#include "engine/input/Input.h"
#include "engine/input/InputFeed.h"
#include "engine/input/InputScript.h"
#include "engine/math/Rect.h"
#include "engine/runtime/Player.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/Transform.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;

namespace {

// Global because the handlers are made by AddComponent and have no link to the fixture. It is
// emptied in SetUp and at the start of each Frame.
std::vector<std::string> g_log;

// Logs every event it receives as "<object>:<event>".
class Recorder : public MonoBehaviour,
                 public IPointerEnterHandler,
                 public IPointerExitHandler,
                 public IPointerDownHandler,
                 public IPointerUpHandler,
                 public IPointerClickHandler,
                 public IScrollHandler,
                 public ISelectHandler,
                 public IDeselectHandler,
                 public ISubmitHandler,
                 public ICancelHandler,
                 public IMoveHandler {
 public:
  void OnPointerEnter(PointerEventData&) override { Log("Enter"); }
  void OnPointerExit(PointerEventData&) override { Log("Exit"); }
  void OnPointerDown(PointerEventData&) override { Log("Down"); }
  void OnPointerUp(PointerEventData&) override { Log("Up"); }
  // The count is part of the entry, so a single click logs "Click1" and a quick second one
  // "Click2".
  void OnPointerClick(PointerEventData& e) override { Log("Click" + std::to_string(e.clickCount)); }
  // The cast drops any fraction, so a scroll of 2 logs "Scroll2".
  void OnScroll(PointerEventData& e) override { Log("Scroll" + std::to_string(static_cast<int>(e.scrollDelta.y))); }
  void OnSelect(BaseEventData&) override { Log("Select"); }
  void OnDeselect(BaseEventData&) override { Log("Deselect"); }
  void OnSubmit(BaseEventData&) override { Log("Submit"); }
  void OnCancel(BaseEventData&) override { Log("Cancel"); }
  // Logs the direction as its number; the right arrow gives "Move2" below.
  void OnMove(AxisEventData& e) override { Log("Move" + std::to_string(static_cast<int>(e.moveDir))); }

 protected:
  // Uses the name of the object the handler sits on, which shows how far up the hierarchy an event
  // travelled.
  void Log(const std::string& what) { g_log.push_back(gameObject()->name() + ":" + what); }
};

// Adds the drag handlers to all of Recorder's. Objects with a plain Recorder cannot take a drag,
// which lets the list test split the press from the drag.
class DragRecorder : public Recorder,
                     public IInitializePotentialDragHandler,
                     public IBeginDragHandler,
                     public IDragHandler,
                     public IEndDragHandler {
 public:
  void OnInitializePotentialDrag(PointerEventData&) override { Log("InitDrag"); }
  void OnBeginDrag(PointerEventData&) override { Log("BeginDrag"); }
  // Logs the pointer's x in whole pixels, so a drag to 310 reads "Drag310".
  void OnDrag(PointerEventData& e) override { Log("Drag" + std::to_string(static_cast<int>(e.position.x))); }
  void OnEndDrag(PointerEventData&) override { Log("EndDrag"); }
};

// Hits the registered rectangles (screen pixels) that contain the pointer.
class RectRaycaster final : public BaseRaycaster {
 public:
  struct Target {
    std::shared_ptr<GameObject> go;
    Rect rect;
    int depth;
  };
  std::vector<Target> targets;
  // Reports each hit in the order of registration and leaves it to the event system to pick the
  // topmost. Overlapping targets therefore all land in the list, each with its own depth.
  void Raycast(const PointerEventData& e, std::vector<RaycastResult>& out) override {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      if (!targets[i].rect.Contains(e.position)) continue;
      RaycastResult r;
      r.gameObject = targets[i].go;
      r.module = this;
      r.depth = targets[i].depth;
      // The place in the target list, stored as a float because the result's field takes one.
      r.index = static_cast<float>(i);
      out.push_back(r);
    }
  }
};

class EventSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The coordinates in these tests are pixels on this 400 by 300 screen.
    Screen::SetResolution(400, 300, false);
    Input::Reset();
    g_log.clear();
    auto es = GameObject::Create("EventSystem");
    system = es->AddComponent<EventSystem>().get();
    module = es->AddComponent<StandaloneInputModule>().get();
    // Must come before the calls to Make below, which register their rectangles with it. The
    // fixture keeps only raw pointers to these components and does not own them.
    raycaster = GameObject::Create("raycaster")->AddComponent<RectRaycaster>().get();
    // panel > button > label (the label, on top, has no handler); overlay is
    // another root drawn over the panel's corner.
    panel = Make("panel", nullptr, {0, 0, 200, 200}, 0, true);
    button = Make("button", panel, {50, 50, 50, 50}, 1, true);
    label = Make("label", button, {50, 50, 50, 50}, 2, false);
    overlay = Make("overlay", nullptr, {150, 150, 100, 100}, 5, true);
  }
  // Input and the GUI event queue are reached through static calls, so what a test fed is cleared
  // before the next one.
  void TearDown() override {
    Input::Reset();
    GUIEventQueue::Clear();
  }

  std::shared_ptr<GameObject> Make(const std::string& name, const std::shared_ptr<GameObject>& parent, Rect rect,
                                   int depth, bool handles) {
    auto go = GameObject::Create(name);
    if (parent) go->transform()->SetParent(parent->transform());
    // Without a recorder the object is still hit by the raycast, but events have to find a handler
    // further up.
    if (handles) go->AddComponent<Recorder>();
    raycaster->targets.push_back({go, rect, depth});
    return go;
  }
  // One frame of the player, after feeding the script's lines for it.
  std::vector<std::string> Frame(const std::string& lines = "") {
    g_log.clear();
    if (!lines.empty()) InputScript::Parse("1 " + Replace(lines), "test").FeedFrame(1);
    clock.Advance(0.1);
    player.Step();
    return g_log;
  }
  // Lets one string carry several script lines, each needing the leading frame number 1. "mouse
  // move 70 70;mouse up 0" becomes "1 mouse move 70 70", a line break and "1 mouse up 0", once
  // Frame has put the first "1 " in front.
  static std::string Replace(const std::string& lines) {
    std::string out;
    for (char c : lines) out += c == ';' ? std::string("\n1 ") : std::string(1, c);
    return out;
  }

  ManualClock clock;
  Player player{clock};
  EventSystem* system = nullptr;
  StandaloneInputModule* module = nullptr;
  RectRaycaster* raycaster = nullptr;
  std::shared_ptr<GameObject> panel, button, label, overlay;
};

using Log = std::vector<std::string>;

TEST_F(EventSystemTest, PointerEventsReachTheNearestHandlerOfTheTopmostGraphic) {
  EXPECT_EQ(EventSystem::current(), system);
  // The label is hit on top but has no handler, so the first entry comes from its parent. Enter
  // goes on up to the panel, while the press below stops at the button.
  EXPECT_EQ(Frame("mouse move 70 70"), (Log{"button:Enter", "panel:Enter"}));
  EXPECT_EQ(Frame("mouse down 0"), (Log{"button:Down"}));
  EXPECT_EQ(Frame("mouse up 0"), (Log{"button:Up", "button:Click1"}));
  // Over the overlay, which shares no root with the label: all three exit.
  EXPECT_EQ(Frame("mouse move 160 160"), (Log{"button:Exit", "panel:Exit", "overlay:Enter"}));
  // Back onto the panel alone: the overlay exits, the panel enters.
  EXPECT_EQ(Frame("mouse move 10 10"), (Log{"overlay:Exit", "panel:Enter"}));
  // Pressed on the panel, released on the button: no click anywhere.
  EXPECT_EQ(Frame("mouse down 0"), (Log{"panel:Down"}));
  // The release re-enters from the root, then the move finds nothing new.
  EXPECT_EQ(Frame("mouse move 70 70;mouse up 0"), (Log{"panel:Up", "panel:Exit", "button:Enter", "panel:Enter"}));
  // Like a press, a scroll goes to the nearest handler only; the panel logs nothing.
  EXPECT_EQ(Frame("scroll 0 2"), (Log{"button:Scroll2"}));
}

TEST_F(EventSystemTest, AQuickSecondClickCountsTwoAndADisabledHandlerIsPassedOver) {
  Frame("mouse move 70 70");
  Frame("mouse down 0");
  Frame("mouse up 0");
  // This press comes one frame, or 0.1 s, after the first click, soon enough to count as the
  // second of a pair.
  EXPECT_EQ(Frame("mouse down 0"), (Log{"button:Down"}));
  EXPECT_EQ(Frame("mouse up 0"), (Log{"button:Up", "button:Click2"}));
  // A disabled behaviour no longer counts as a handler, so the press climbs from the button to the
  // panel.
  button->GetComponent<Recorder>()->SetEnabled(false);
  // A full second on top of the frame's own 0.1 s separates the next press from the double click.
  clock.Advance(1);
  EXPECT_EQ(Frame("mouse down 0"), (Log{"panel:Down"}));
  EXPECT_EQ(Frame("mouse up 0"), (Log{"panel:Up", "panel:Click1"}));
}

TEST_F(EventSystemTest, APressBecomesADragOnceItMovesTheThreshold) {
  auto slider = GameObject::Create("slider");
  slider->AddComponent<DragRecorder>();
  // Depth 9 puts it above the other targets, and its left edge at 300 is where each press starts.
  raycaster->targets.push_back({slider, {300, 0, 100, 100}, 9});
  struct Case {
    int threshold;
    float moveTo;
    bool drags;
  };
  // Each drag starts at x 300. A move of 9 stays below the threshold of 10, while a move of
  // exactly 10 reaches it. With 0, a single pixel is enough, and 25 is short of 30.
  for (const Case c : {Case{10, 309, false}, Case{10, 310, true}, Case{0, 301, true}, Case{30, 325, false}}) {
    SCOPED_TRACE(c.threshold);
    system->SetPixelDragThreshold(c.threshold);
    Frame("mouse move 300 50");
    EXPECT_EQ(Frame("mouse down 0"), (Log{"slider:Down", "slider:InitDrag"}));
    const Log moved = Frame("mouse move " + std::to_string(c.moveTo) + " 50");
    const Log released = Frame("mouse up 0");
    if (c.drags) {
      EXPECT_EQ(moved, (Log{"slider:BeginDrag", "slider:Drag" + std::to_string(static_cast<int>(c.moveTo))}));
      // The slider handles both the press and the drag, so it keeps its press and still gets a
      // click, before the drag ends.
      EXPECT_EQ(released, (Log{"slider:Up", "slider:Click1", "slider:EndDrag"}));
    } else {
      EXPECT_EQ(moved, Log{});
      EXPECT_EQ(released, (Log{"slider:Up", "slider:Click1"}));
    }
    // Leaves the slider, so the next case enters it afresh. Its exit is not checked, and the next
    // Frame empties the log.
    Frame("mouse move 390 390");
  }
  // A drag of the list started over its item takes the press from the item: no click.
  system->SetPixelDragThreshold(10);
  auto list = GameObject::Create("list");
  list->AddComponent<DragRecorder>();
  auto item = GameObject::Create("item");
  item->transform()->SetParent(list->transform());
  item->AddComponent<Recorder>();
  raycaster->targets.push_back({list, {300, 150, 100, 100}, 0});
  raycaster->targets.push_back({item, {300, 150, 50, 50}, 1});
  EXPECT_EQ(Frame("mouse move 310 160"), (Log{"item:Enter", "list:Enter"}));
  // The item has no drag handler, so the press goes to the item but the possible drag goes to its
  // parent.
  EXPECT_EQ(Frame("mouse down 0"), (Log{"item:Down", "list:InitDrag"}));
  // 20 pixels pass the threshold of 10. The item gets its Up at this moment, between the start of
  // the drag and its first move, even though the pointer is still over it.
  EXPECT_EQ(Frame("mouse move 330 160"), (Log{"list:BeginDrag", "item:Up", "list:Drag330"}));
  EXPECT_EQ(Frame("mouse up 0"), (Log{"list:EndDrag"}));
}

TEST_F(EventSystemTest, TouchesTakeThePlaceOfTheMouseAndLeaveNothingHovered) {
  // A touch has no hovering before it, so enter and press arrive in the same frame.
  EXPECT_EQ(Frame("touch begin 3 70 70"), (Log{"button:Enter", "panel:Enter", "button:Down"}));
  EXPECT_EQ(Frame("touch end 3"), (Log{"button:Up", "button:Click1", "button:Exit", "panel:Exit"}));
  // The data kept for this finger is dropped once it lifts; the id 3 is the one given in the
  // script lines.
  EXPECT_EQ(module->GetPointerData(3), nullptr);
}

TEST_F(EventSystemTest, TheSelectedObjectGetsSubmitCancelAndMovesAndLosesItOnAClickElsewhere) {
  // Runs one frame first, then empties the log by hand, because the selection below is made
  // outside Frame.
  Frame();
  g_log.clear();
  system->SetSelectedGameObject(button);
  EXPECT_EQ(g_log, (Log{"button:Select"}));
  EXPECT_EQ(system->currentSelectedGameObject(), button);
  EXPECT_EQ(Frame("key down Return"), (Log{"button:Submit"}));
  EXPECT_EQ(Frame("key up Return;key down Escape"), (Log{"button:Cancel"}));
  // Escape is released in the same frame, so only the newly pressed arrow has an effect.
  EXPECT_EQ(Frame("key up Escape;key down RightArrow"), (Log{"button:Move2"}));
  EXPECT_EQ(Frame(), Log{});  // held: repeats only after the 0.5 s delay
  EXPECT_EQ(Frame(), Log{});
  // The two held frames reach 0.2 s after the first move. This and the next frame's 0.1 s make
  // 0.55 s, past the delay of 0.5.
  clock.Advance(0.25);
  EXPECT_EQ(Frame(), (Log{"button:Move2"}));
  // A press over something that is not selectable deselects.
  Frame("key up RightArrow;mouse move 390 290");
  EXPECT_EQ(Frame("mouse down 0"), (Log{"button:Deselect"}));
  EXPECT_EQ(system->currentSelectedGameObject(), nullptr);
}

TEST(UnityEventTest, ListenersRunInOrderAndChangesDuringInvokeWaitForTheNext) {
  UnityEvent<int> e;
  std::vector<std::string> seen;
  // Declared before the first listener, which captures it by reference and reads it only when
  // invoked. By then it holds the second listener's id.
  UnityEvent<int>::ListenerId second = 0;
  e.AddListener([&](int v) {
    seen.push_back("a" + std::to_string(v));
    // Takes the second listener out while the event is running; "b1" is logged all the same, since
    // this round goes on with the listeners it began with.
    e.RemoveListener(second);
    e.AddListener([&](int w) { seen.push_back("c" + std::to_string(w)); });
  });
  second = e.AddListener([&](int v) {
    seen.push_back("b" + std::to_string(v));
    // The exception does not leave Invoke, or the test would end at the call below.
    throw std::runtime_error("listener failed");
  });
  e.Invoke(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "b1"}));
  // False because the first listener has already removed it during the call.
  EXPECT_FALSE(e.RemoveListener(second));
  seen.clear();
  e.Invoke(2);
  EXPECT_EQ(seen, (std::vector<std::string>{"a2", "c2"}));
  // The first listener stays and has added another one in each of the two calls: 1 + 2 = 3.
  EXPECT_EQ(e.GetListenerCount(), 3);
}

}  // namespace
