// The game event hub under scripted input through the real event system
// (input feed, input module, graphic raycaster): the numbered events its
// managed and Lua listeners hear, the click sound heard in the mixer's
// output, the press scale over stepped frames, and the listener rules.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/Binder.h"
#include "components/GameEventHub.h"
#include "components/bindings/ComponentsBindings.h"
#include "components/support/AudioFixture.h"
#include "engine/eventsystems/EventData.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/StandaloneInputModule.h"
#include "engine/gui/Event.h"
#include "engine/input/Input.h"
#include "engine/input/InputScript.h"
#include "engine/runtime/Screen.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/GraphicRaycaster.h"
#include "engine/ui/Image.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaVm.h"
#include "platform/tween/TweenKit.h"
#include "support/LogCapture.h"

namespace moon::components {
namespace {

using H = GameEventHub;
using test::kRate;
using engine::Vector3;

class GameEventHubTest : public test::AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    engine::Screen::SetResolution(400, 300, false);
    engine::Input::Reset();
    auto es = engine::GameObject::Create("EventSystem");
    system_ = es->AddComponent<engine::EventSystem>().get();
    es->AddComponent<engine::StandaloneInputModule>();
    auto canvas = engine::GameObject::Create("canvas");
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::GraphicRaycaster>();
    canvas_ = canvas->transform();
    bindings::Binder::Bind(vm_);
    BindComponents(vm_.GetRegistrar());
    vm_.Start();
    vm_.DoString("got = {} function joined() local t = table.concat(got, '|') got = {} return t end");
  }
  void TearDown() override {
    platform::tween::TweenKit::Shared().Reset();
    engine::Input::Reset();
    engine::GUIEventQueue::Clear();
    AudioFixture::TearDown();
  }

  // A 100 x 100 image at (x, y) on the canvas carrying a hub, bound in Lua
  // as `name`.
  std::shared_ptr<H> Hub(const std::string& name, float x, float y, Vector3 scale = Vector3::one()) {
    auto go = engine::GameObject::Create(name);
    auto& rt = engine::RequireRectTransform(*go);
    rt.SetParent(canvas_, false);
    rt.SetAnchorMin({0, 0});
    rt.SetAnchorMax({0, 0});
    rt.SetPivot({0, 0});
    rt.SetSizeDelta({100, 100});
    rt.SetAnchoredPosition({x, y});
    rt.SetLocalScale(scale);
    go->AddComponent<engine::Image>();
    auto hub = go->AddComponent<H>();
    vm_.SetGlobalPath(name, core::Variant(hub));
    return hub;
  }
  // Feeds the lines (';' between them) and runs one frame of 1/60 s.
  void Frame(const std::string& lines = "") {
    std::string script = "1 ";
    for (char c : lines) script += c == ';' ? std::string("\n1 ") : std::string(1, c);
    if (!lines.empty()) engine::InputScript::Parse(script, "test").FeedFrame(1);
    Frames(1);
  }
  std::string Joined() { return (*vm_.DoString("return joined()"))[0].ToString(); }
  // A managed listener for every id, recording "m<id>" and whether it saw data.
  void RecordAll(H& hub, std::vector<std::string>& heard) {
    for (std::int32_t id = 0; id <= H::Cancel; ++id)
      hub.AddListener(id, std::make_shared<const std::function<void(H&)>>([id, &heard](H& h) {
        heard.push_back(std::to_string(id) + (h.eventData() ? "d" : ""));
      }));
  }

  struct LualibFolder {
    LualibFolder() { lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR); }
  } lualib_;
  lua::LuaVm vm_;
  engine::EventSystem* system_ = nullptr;
  std::shared_ptr<engine::Transform> canvas_;
};

TEST_F(GameEventHubTest, PointerInputReachesTheListenersAndAClickPlaysItsSound) {
  ServeClip(9, test::Wav({0.5f}, kRate / 2));
  auto hub = Hub("button", 0, 0);
  std::vector<std::string> heard;
  RecordAll(*hub, heard);
  // Lua listeners run after the managed ones, with the hub.
  vm_.DoString(R"(
    button.clickSound = 9
    for _, id in ipairs({0, 2, 3, 4}) do
      button:AddListener(id, function(h) got[#got + 1] = id .. tostring(h == button) .. h.eventData.position.x end)
    end)");
  Frame("mouse move 50 50");
  Frame("mouse down 0");
  Frame("mouse up 0");
  EXPECT_EQ(Joined(), "0true50|2true50|3true50|4true50");
  // The press may start a drag, so the drag's first event follows it.
  const std::vector<std::string> expected{"0d", "2d", "12d", "3d", "4d"};
  EXPECT_EQ(heard, expected);
  // The last event's data stays readable after it.
  auto* data = dynamic_cast<engine::PointerEventData*>(hub->eventData().get());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->position, engine::Vector2(50, 50));

  const long from = Mixed();
  ASSERT_TRUE(StepUntil([] { return !AudioManager::PlayingEffects(9).empty(); }));
  Frames(10);
  EXPECT_GT(CountAt(0.5f, from), kRate / 10) << "the click sound is in the mix";

  // Leaving; then selected, the hub hears the selection's events and the
  // submit key, and a new selection deselects it.
  heard.clear();
  Frame("mouse move 300 250");
  system_->SetSelectedGameObject(hub->gameObject());
  Frame("key down Return");
  system_->SetSelectedGameObject(nullptr);
  const std::vector<std::string> after{"1d", "9d", "8d", "15d", "10d"};
  EXPECT_EQ(heard, after);
}

TEST_F(GameEventHubTest, ASoundOutsideTheIdRangePlaysNothingAndTheClickStillDispatches) {
  for (std::int32_t sound : {0, 65536, 70000, -1}) {
    SCOPED_TRACE(sound);
    auto hub = Hub("quiet", 0, 0);
    hub->SetClickSound(sound);
    int clicks = 0;
    hub->AddListener(H::PointerClick, std::make_shared<const std::function<void(H&)>>([&clicks](H&) { ++clicks; }));
    Frame("mouse move 50 50;mouse down 0");
    Frame("mouse up 0");
    Frames(5);
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(AudioManager::Root()->transform()->childCount() == 0) << "nothing played";
    engine::EngineObject::DestroyImmediate(hub->gameObject());
  }
}

TEST_F(GameEventHubTest, PressingScalesFromTheCapturedRestScaleOverATenthOfASecond) {
  auto hub = Hub("big", 0, 0, {2, 2, 2});
  auto& t = *hub->transform();
  hub->SetScaleOnPress(true);
  // Changed after the capture: not seen, release goes back to 2.
  t.SetLocalScale({3, 3, 3});
  Frame("mouse move 50 50");
  Frame("mouse down 0");  // the tween starts from 3 in this frame
  Frame();
  EXPECT_GT(t.localScale().x, 2.2f);
  EXPECT_LT(t.localScale().x, 3.0f);
  Frames(6);  // past 0.1 s
  EXPECT_FLOAT_EQ(t.localScale().x, 2.2f);
  EXPECT_FLOAT_EQ(t.localScale().z, 2.2f);
  Frame("mouse up 0");
  Frame();
  EXPECT_GT(t.localScale().x, 2.0f);
  EXPECT_LT(t.localScale().x, 2.2f);
  Frames(6);
  EXPECT_FLOAT_EQ(t.localScale().x, 2.0f);
  EXPECT_EQ(hub->restScale(), Vector3(2, 2, 2));

  // Off: down and up dispatch without any tween.
  hub->SetScaleOnPress(false);
  int heard = 0;
  for (auto id : {H::PointerDown, H::PointerUp})
    hub->AddListener(id, std::make_shared<const std::function<void(H&)>>([&heard](H&) { ++heard; }));
  Frame("mouse down 0");
  EXPECT_EQ(platform::tween::TweenKit::Shared().LiveCount(), 0);
  Frame("mouse up 0");
  EXPECT_EQ(platform::tween::TweenKit::Shared().LiveCount(), 0);
  EXPECT_EQ(heard, 2);
  EXPECT_FLOAT_EQ(t.localScale().x, 2.0f);
}

TEST_F(GameEventHubTest, ListenersAreAddedOnceAndAFailingOneStopsNoOther) {
  moon::test::LogCapture log;
  auto hub = Hub("hub", 0, 0);
  std::vector<std::string> order;
  auto once = std::make_shared<const std::function<void(H&)>>([&order](H&) { order.push_back("once"); });
  hub->AddListener(4, once);
  hub->AddListener(4, once);
  hub->AddListener(4, std::make_shared<const std::function<void(H&)>>([](H&) { throw std::runtime_error("managed broke"); }));
  vm_.DoString(R"(
    local f = function() got[#got + 1] = 'lua' end
    hub:AddListener(4, f)
    hub:AddListener(4, f)
    hub:AddListener(4, function() error('lua broke') end)
    hub:AddListener(4, function() got[#got + 1] = 'last' end))");
  hub->Dispatch(4);
  EXPECT_EQ(order, std::vector<std::string>{"once"});
  EXPECT_EQ(Joined(), "lua|last");
  int failures = 0;
  for (const auto& m : log.messages)
    failures += m.text.find("managed broke") != std::string::npos || m.text.find("lua broke") != std::string::npos;
  EXPECT_EQ(failures, 2);

  // Nobody listens to 7; a nil function is refused.
  hub->Dispatch(7);
  EXPECT_EQ(Joined(), "");
  EXPECT_THROW(vm_.DoString("hub:AddListener(4, nil)"), lua::LuaError);

  // A listener clearing the hub mid-event: the event's other managed
  // listeners still run, later events call nothing.
  hub->ClearListeners();
  int after = 0;
  hub->AddListener(15, std::make_shared<const std::function<void(H&)>>([](H& h) { h.ClearListeners(); }));
  hub->AddListener(15, std::make_shared<const std::function<void(H&)>>([&after](H& h) {
    ++after;
    EXPECT_EQ(h.eventData(), nullptr);
  }));
  vm_.DoString("hub:SubmitWithoutData()");
  EXPECT_EQ(after, 1);
  hub->SubmitWithoutData();
  EXPECT_EQ(after, 1);
}

TEST_F(GameEventHubTest, ScriptsCallTheHandlersWithEventData) {
  auto hub = Hub("hub", 0, 0);
  vm_.SetGlobalPath("system", core::Variant(system_->shared_from_this()));
  vm_.DoString(R"(
    local ES = UnityEngine.EventSystems
    hub:AddListener(4, function(h) got[#got + 1] = 'click ' .. h.eventData.position.x end)
    hub:AddListener(15, function(h) got[#got + 1] = 'submit ' .. tostring(h.eventData) end)
    local data = ES.PointerEventData.New(system)
    data.position = Vector2(7, 8)
    hub:OnPointerClick(data)
    hub:SubmitWithoutData())");
  EXPECT_EQ(Joined(), "click 7|submit nil");
  EXPECT_THROW(vm_.DoString("hub:OnSubmit(nil)"), lua::LuaError);
  EXPECT_THROW(vm_.DoString("hub:OnPointerDown(UnityEngine.EventSystems.AxisEventData)"), lua::LuaError);
}

}  // namespace
}  // namespace moon::components
