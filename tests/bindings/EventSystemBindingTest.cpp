// The UI event system as scripts reach it: listeners added from Lua run on
// clicks delivered through the event system, the event data handed to a
// handler reads as the engine filled it, and rects cross as tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/TypeInfo.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/gui/Event.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

using namespace engine;

// Hands each click's event data to the script function `onPointer`, as a
// script-side handler would receive it.
class ScriptClickHandler final : public MonoBehaviour, public IPointerClickHandler {
  MOON_OBJECT(ScriptClickHandler)

 public:
  // This must be set before the first click, because OnPointerClick uses it without a null check.
  std::shared_ptr<lua::LuaFunctionRef> handler;
  // The data is passed as a shared pointer taken from the object itself, so Lua shares ownership
  // and a script may keep it after the handler returns. The call follows a fixed order: begin,
  // push the arguments, call, end.
  void OnPointerClick(PointerEventData& data) override {
    handler->BeginPCall();
    handler->PushArg(std::static_pointer_cast<PointerEventData>(data.shared_from_this()));
    handler->PCall();
    handler->EndPCall();
  }
};

}  // namespace
MOON_DEFINE_TYPE(ScriptClickHandler, "Tests", MonoBehaviour)
namespace {

class EventSystemBindingTest : public test::BoundVmTest {
 protected:
  // The screen is fixed at 400 by 300 so that the pixel positions in the tests are known. The
  // input state is static, so it is reset before the event system, its input module and a canvas
  // with a raycaster are made. Everything Place creates hangs under that canvas.
  EventSystemBindingTest()
      : BoundVmTest("GameObject = UnityEngine.GameObject; UI = UnityEngine.UI; ES = UnityEngine.EventSystems") {
    Screen::SetResolution(400, 300, false);
    Input::Reset();
    auto es = GameObject::Create("EventSystem");
    es->AddComponent<EventSystem>();
    es->AddComponent<StandaloneInputModule>();
    auto canvasGo = GameObject::Create("canvas");
    canvasGo->AddComponent<Canvas>();
    canvasGo->AddComponent<GraphicRaycaster>();
    canvas_ = canvasGo->transform();
  }
  // Input and the GUI event queue are static and outlive the fixture, so what one test leaves
  // there would reach the next.
  ~EventSystemBindingTest() override {
    Input::Reset();
    GUIEventQueue::Clear();
  }

  // The Image is what the raycaster can hit. An object made with Place alone has no graphic until
  // a test adds one.
  std::shared_ptr<Image> Panel(const std::string& name, Rect r) { return Place(name, r)->AddComponent<Image>(); }
  // Anchors and pivot all lie at the bottom left, so the size delta is the size itself and the
  // anchored position is the lower left corner. A rect of {100, 50, 100, 100} then covers x from
  // 100 to 200 and y from 50 to 150.
  std::shared_ptr<GameObject> Place(const std::string& name, Rect r) {
    auto go = GameObject::Create(name);
    auto& rt = RequireRectTransform(*go);
    rt.SetParent(canvas_, false);
    rt.SetAnchorMin({0, 0});
    rt.SetAnchorMax({0, 0});
    rt.SetPivot({0, 0});
    rt.SetSizeDelta(r.size());
    rt.SetAnchoredPosition(r.position());
    return go;
  }
  // Runs one frame of 0.1 seconds, with optional input. Commands are separated by semicolons, and
  // each becomes a script line for frame 1: "a;b" turns into "1 a", a line break and "1 b".
  void Frame(const std::string& lines = "") {
    std::string script = "1 ";
    for (char c : lines) script += c == ';' ? std::string("\n1 ") : std::string(1, c);
    // The input is fed before the step, so the same step already sees it. The script is built anew
    // for each call, which is why the frame number is 1 every time.
    if (!lines.empty()) InputScript::Parse(script, "test").FeedFrame(1);
    clock_.Advance(0.1);
    player_.Step();
  }
  // Press and release go into separate frames, so the event system sees the button held before it
  // is let go. The pointer stays where it was pressed.
  void Click(float x, float y) {
    Frame("mouse move " + std::to_string(x) + " " + std::to_string(y) + ";mouse down 0");
    Frame("mouse up 0");
  }

  std::shared_ptr<Transform> canvas_;
};

TEST_F(EventSystemBindingTest, ScriptListenersRunOnClicksAndAreRemovedByTheSameFunction) {
  auto button = Panel("button", {0, 0, 100, 100})->gameObject()->AddComponent<Button>();
  int cppClicks = 0;
  button->onClick().AddListener([&cppClicks] { ++cppClicks; });
  std::vector<std::string> errors;
  // The handler writes to the local vector by reference, so it has to be removed before that
  // vector goes out of scope.
  const int token = Debug::AddHandler([&errors](LogType type, const std::string& message, const std::string&) {
    if (type == LogType::Error) errors.push_back(message);
  });
  // The listeners are named global functions because removal goes by identity: the later chunk
  // must be able to pass the very same function values.
  vm_.DoString(R"(
    button = GameObject.Find('button'):GetComponent('Button')
    log = {}
    function first() log[#log + 1] = 'first' end
    function broken() error('listener failed') end
    function last() log[#log + 1] = 'last' end
    button.onClick:AddListener(first)
    button.onClick:AddListener(broken)
    button.onClick:AddListener(last)
  )");
  Click(50, 50);
  EXPECT_EQ(cppClicks, 1);
  EXPECT_EQ(Number("return #log"), 2);  // the failing one in between did not stop the last
  EXPECT_EQ(vm_.DoString("return log[1] .. ',' .. log[2]")->at(0).ToString(), "first,last");
  // The failing listener is reported through the log exactly once, instead of the error reaching
  // the click.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("listener failed"), std::string::npos);

  // A different closure with the same body is another listener; the same
  // function, read again from a fresh event object, is the one added.
  vm_.DoString(R"(
    button.onClick:RemoveListener(function() log[#log + 1] = 'first' end)
    button.onClick:RemoveListener(first)
    button.onClick:RemoveListener(broken)
  )");
  Click(50, 50);
  // Only last is still attached among the script listeners, so the second click adds one entry to
  // the two from the first. The C++ listener has now run twice.
  EXPECT_EQ(Number("return #log"), 3);
  EXPECT_EQ(vm_.DoString("return log[3]")->at(0).ToString(), "last");
  vm_.DoString("button.onClick:Invoke()");
  EXPECT_EQ(cppClicks, 3);  // Invoke from the script reaches C++ listeners too
  // This removes the C++ listener as well as the script's, so the click that follows changes
  // neither count: cppClicks stays at 3 and the log at 4 entries.
  vm_.DoString("button.onClick:RemoveAllListeners()");
  Click(50, 50);
  EXPECT_EQ(cppClicks, 3);
  EXPECT_EQ(Number("return #log"), 4);
  Debug::RemoveHandler(token);

  EXPECT_NE(ErrorOf("button.onClick:AddListener(nil)").find("listener function is required"), std::string::npos);
}

TEST_F(EventSystemBindingTest, TypedEventsPassTheirValueAndADestroyedOwnerIsAClearError) {
  auto toggle = Panel("toggle", {0, 0, 100, 100})->gameObject()->AddComponent<Toggle>();
  // The event object is kept in the global changed, apart from the toggle, so that it can be used
  // after its owner is gone.
  vm_.DoString(R"(
    toggle = GameObject.Find('toggle'):GetComponent('Toggle')
    seen = {}
    changed = toggle.onValueChanged
    changed:AddListener(function(on) seen[#seen + 1] = tostring(on) end)
  )");
  Click(50, 50);
  Click(50, 50);
  vm_.DoString("changed:Invoke(true)");
  // The toggle starts off, so two clicks report true and then false. The last true is the argument
  // given to Invoke.
  EXPECT_EQ(vm_.DoString("return table.concat(seen, ',')")->at(0).ToString(), "true,false,true");
  // Although every string is true in Lua, a typed event takes only a real boolean and does not
  // convert.
  EXPECT_NE(ErrorOf("changed:Invoke('yes')").find("boolean"), std::string::npos);

  EngineObject::DestroyImmediate(toggle->gameObject());
  // The test drops its own reference too. What remains are the script's globals, and the event
  // must name its missing owner instead of reaching into it.
  toggle.reset();
  EXPECT_NE(ErrorOf("changed:AddListener(print)").find("Toggle that owns this event has been destroyed"),
            std::string::npos);
  EXPECT_NE(ErrorOf("changed:Invoke(false)").find("destroyed"), std::string::npos);
}

TEST_F(EventSystemBindingTest, AHandlerReadsThePointerEventData) {
  auto image = Panel("target", {100, 50, 100, 100});
  auto handler = image->gameObject()->AddComponent<ScriptClickHandler>();
  // The fields are copied into got during the call because the module goes on updating the same
  // data object. Only kept holds the object itself. The used flag is read on both sides of Use to
  // show that the change is visible at once.
  vm_.DoString(R"(
    function onPointer(data)
      got = {
        x = data.position.x, y = data.position.y, px = data.pressPosition.x,
        button = data.button, left = ES.PointerEventData.InputButton.Left,
        clicks = data.clickCount, id = data.pointerId,
        press = data.pointerPress and data.pointerPress.name, raw = data.rawPointerPress.name,
        enter = data.pointerEnter.name, hit = data.pointerCurrentRaycast.gameObject.name,
        pressHit = data.pointerPressRaycast.gameObject.name,
        sx = data.pointerPressRaycast.screenPosition.x,
        module = data.pointerCurrentRaycast.module ~= nil,
        eligible = data.eligibleForClick, dragging = data.dragging,
        moving = data:IsPointerMoving(), usedBefore = data.used,
        selected = data.selectedObject and data.selectedObject.name or 'none',
      }
      data:Use()
      got.usedAfter = data.used
      kept = data
    end
  )");
  // The function is looked up after the chunk that defines it and before the click that needs it.
  handler->handler = vm_.GetFunction("onPointer");
  // The target covers 100 to 200 by 50 to 150, so this point is inside it. Both coordinates differ
  // from each other and from the corner, so swapped axes or a local position would show.
  Click(120, 70);
  EXPECT_EQ(Number("return got.x"), 120);
  EXPECT_EQ(Number("return got.y"), 70);
  EXPECT_EQ(Number("return got.px"), 120);
  EXPECT_EQ(Number("return got.button"), Number("return got.left"));
  EXPECT_EQ(Number("return got.left"), 0);
  EXPECT_EQ(Number("return got.clicks"), 1);
  // A mouse click carries the id the input module uses for the left button, so scripts can compare
  // against it.
  EXPECT_EQ(Number("return got.id"), StandaloneInputModule::kMouseLeftId);
  EXPECT_EQ(Number("return got.sx"), 120);
  auto text = [&](const char* chunk) { return vm_.DoString(chunk)->at(0).ToString(); };
  EXPECT_EQ(text("return got.press"), "target");
  EXPECT_EQ(text("return got.raw"), "target");
  EXPECT_EQ(text("return got.enter"), "target");
  EXPECT_EQ(text("return got.hit"), "target");
  EXPECT_EQ(text("return got.pressHit"), "target");
  EXPECT_EQ(text("return tostring(got.module)"), "true");
  EXPECT_EQ(text("return tostring(got.eligible)"), "true");
  EXPECT_EQ(text("return tostring(got.dragging)"), "false");
  EXPECT_EQ(text("return tostring(got.moving)"), "false");
  // The handler sees unused data first, and its own Use call turns the flag on.
  EXPECT_EQ(text("return tostring(got.usedBefore) .. tostring(got.usedAfter)"), "falsetrue");
  EXPECT_EQ(Number("return ES.EventTriggerType.PointerClick"), 4);
  EXPECT_EQ(Number("return ES.EventTriggerType.Cancel"), 16);
  EXPECT_EQ(Number("return ES.MoveDirection.Down"), 3);

  // The module's data outlives the click; a script may keep it.
  Frame("mouse move 300 250");
  // The script still holds the object from the click, and it now shows the pointer's new position:
  // it is the live data of the pointer, not a copy made for the handler.
  EXPECT_EQ(Number("return kept.position.x"), 300);
}

TEST_F(EventSystemBindingTest, ScriptsDriveTheEventSystemAndTheControls) {
  // Button a covers x from 0 to 100 and b from 150 to 250 at the same height, so b is the
  // selectable to the right of a.
  Panel("a", {0, 0, 100, 100})->gameObject()->AddComponent<Button>();
  auto b = Panel("b", {150, 0, 100, 100})->gameObject()->AddComponent<Button>();
  auto track = Place("track", {0, 200, 200, 20});
  auto slider = track->AddComponent<Slider>();
  auto group = GameObject::Create("group")->AddComponent<ToggleGroup>();
  auto toggle = Place("toggle", {300, 200, 20, 20})->AddComponent<Toggle>();
  toggle->SetGroup(group);
  // One step without input runs before the script, so the new components have been through a frame
  // when it starts.
  Frame();
  // Navigation and colors are read into a variable, changed and assigned back, which is how a
  // change reaches the control. With explicit navigation and no neighbour named, a no longer finds
  // b. The ray at (160, 50) falls inside b alone. AnyTogglesOn is read before the group is
  // switched off, and allowSwitchOff is set first so that no toggle has to stay on.
  vm_.DoString(R"(
    es = ES.EventSystem.current
    es.pixelDragThreshold = 4
    local module = GameObject.Find('EventSystem'):GetComponent('StandaloneInputModule')
    module.forceModuleActive = true
    module.repeatDelay = 0.25
    a = GameObject.Find('a'):GetComponent('Button')
    b = GameObject.Find('b'):GetComponent('Button')
    es:SetSelectedGameObject(a.gameObject)
    selected = es.currentSelectedGameObject.name
    right = a:FindSelectableOnRight().gameObject.name
    local nav = a.navigation
    automatic = nav.mode == UI.Navigation.Mode.Automatic
    nav.mode = UI.Navigation.Mode.Explicit
    a.navigation = nav
    rightAfter = a:FindSelectableOnRight()
    local data = ES.PointerEventData.New(es)
    data.position = Vector2.New(160, 50)
    local hits = es:RaycastAll(data)
    hitCount, hitName = #hits, hits[1].gameObject.name
    local colors = b.colors
    colors.normalColor = Color.New(1, 0, 0, 1)
    b.colors = colors
    local slider = GameObject.Find('track'):GetComponent('Slider')
    slider.maxValue = 10
    slider.wholeNumbers = true
    slider.onValueChanged:AddListener(function(v) sliderSeen = v end)
    slider.value = 3.6
    slider.direction = UI.Slider.Direction.RightToLeft
    sliderValue, normalized = slider.value, slider.normalizedValue
    local toggle = GameObject.Find('toggle'):GetComponent('Toggle')
    toggle.isOn = true
    local group = toggle.group
    anyOn = group:AnyTogglesOn()
    group.allowSwitchOff = true
    group:SetAllTogglesOff()
    stillOn = toggle.isOn
  )");
  auto text = [&](const char* chunk) { return vm_.DoString(chunk)->at(0).ToString(); };
  auto* system = EventSystem::current();
  EXPECT_EQ(system->pixelDragThreshold(), 4);
  EXPECT_TRUE(GameObject::Find("EventSystem")->GetComponent<StandaloneInputModule>()->forceModuleActive());
  EXPECT_EQ(text("return selected"), "a");
  EXPECT_EQ(text("return right"), "b");
  EXPECT_EQ(text("return tostring(automatic) .. tostring(rightAfter)"), "truenil");
  EXPECT_EQ(text("return hitName"), "b");
  EXPECT_EQ(Number("return hitCount"), 1);
  EXPECT_EQ(b->colors().normalColor, Color(1, 0, 0, 1));
  // The new normal color is already on the image although no frame has run since the assignment.
  EXPECT_EQ(b->GetComponent<Image>()->color(), Color(1, 0, 0, 1));
  // With whole numbers on, 3.6 is rounded to 4. On a range up to 10 that is a normalized value of
  // 0.4, and reversing the direction does not change it.
  EXPECT_EQ(slider->value(), 4);
  EXPECT_EQ(Number("return sliderSeen"), 4);  // the float event passes the new value
  EXPECT_FLOAT_EQ(static_cast<float>(Number("return normalized")), 0.4f);
  EXPECT_EQ(slider->direction(), Slider::Direction::RightToLeft);
  EXPECT_EQ(text("return tostring(anyOn) .. tostring(stillOn)"), "truefalse");

  // This point is over button a. The later one at (390, 290) is still on the screen but outside
  // every control, and it is asked for with an explicit pointer id to cover that form of the call.
  Frame("mouse move 50 50");
  EXPECT_EQ(text("return tostring(es:IsPointerOverGameObject())"), "true");
  Frame("mouse move 390 290");
  EXPECT_EQ(text("return tostring(es:IsPointerOverGameObject(-1))"), "false");
  // A number that is no navigation mode is refused when the field is assigned, even before the
  // navigation is handed back to the button.
  EXPECT_NE(ErrorOf("a.navigation.mode = 9").find("navigation mode"), std::string::npos);
}

TEST_F(EventSystemBindingTest, RectsCrossAsTablesAndUvRectIsWritable) {
  auto raw = Place("raw", {10, 20, 100, 50})->AddComponent<RawImage>();
  // The rect comes to Lua as a plain table and is accepted as one, so the script can build a new
  // value with named fields and no constructor.
  vm_.DoString(R"(
    local go = GameObject.Find('raw')
    r = go.transform.rect
    local image = go:GetComponent('RawImage')
    uv = image.uvRect
    image.uvRect = {x = 0.25, y = 0, width = 0.5, height = 1}
  )");
  // The rect is in the object's own space and measured from its pivot, so the placement at (10,
  // 20) does not appear in it.
  EXPECT_EQ(Number("return r.x"), 0);  // pivot at the bottom left
  EXPECT_EQ(Number("return r.width"), 100);
  EXPECT_EQ(Number("return r.height"), 50);
  EXPECT_EQ(Number("return uv.width"), 1);
  EXPECT_EQ(raw->uvRect(), Rect(0.25f, 0, 0.5f, 1));
  // A table with only x is refused as a whole. The missing fields are not filled in with zeros.
  EXPECT_NE(ErrorOf("GameObject.Find('raw'):GetComponent('RawImage').uvRect = {x = 1}").find("Rect"),
            std::string::npos);
}

}  // namespace
}  // namespace moon::bindings
