// The Lua event trigger: handlers registered and triggered from scripts,
// the context read at each call, the engine messages it forwards, and Lua
// errors coming back out.
#include <gtest/gtest.h>

#include "components/LuaEventTrigger.h"
#include "components/bindings/ComponentsBindings.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/scene/GameObject.h"
#include "lua/interop/LuaError.h"
#include "sdk/support/SdkVmTest.h"
#include "support/LogCapture.h"

namespace moon::components {
namespace {

// The script looks up trigger and got when on or a handler runs, not when the chunk loads. A
// handler joins its name, the context and the element count with colons: 'tap' under context
// 'first' with no elements gives "tap:first:0".
constexpr const char* kHandlers = R"(
-- Records the event, the context and what the array holds.
function on(name)
  trigger:AddHandler(name, function(ctx, args)
    local parts = { name, tostring(ctx), tostring(#args) }
    for i = 1, #args do parts[#parts + 1] = tostring(args[i]) end
    got[#got + 1] = table.concat(parts, ':')
  end)
end
)";

class LuaEventTriggerTest : public sdk::test::SdkVmTest {
 protected:
  // The bindings go in before a script uses the global trigger, since on calls its AddHandler
  // method.
  LuaEventTriggerTest() {
    BindComponents(vm_.GetRegistrar());
    go_ = engine::GameObject::Create("holder");
    trigger_ = go_->AddComponent<LuaEventTrigger>();
    vm_.SetGlobalPath("trigger", core::Variant(trigger_));
    vm_.DoString(kHandlers);
  }
  ~LuaEventTriggerTest() override {
    // The engine message test has already destroyed the object by the time it gets here.
    if (!go_->IsDestroyed()) engine::EngineObject::DestroyImmediate(go_);
  }

  std::shared_ptr<engine::GameObject> go_;
  std::shared_ptr<LuaEventTrigger> trigger_;
};

TEST_F(LuaEventTriggerTest, ScriptsRegisterReplaceAndTriggerWithTheContextOfTheMoment) {
  // A name with no handler is no error and leaves no record.
  vm_.DoString("trigger:Trigger('tap')");  // before any registration
  vm_.DoString("trigger.context = 'first'; on('tap'); trigger:Trigger('nothing here'); trigger:Trigger('tap')");
  EXPECT_EQ(Got(), "tap:first:0");
  // The second function under the name replaces the first.
  vm_.DoString(R"(
    trigger:AddHandler('tap', function(ctx, args) record('second')(ctx, select('#', ctx, args)) end)
    trigger.context = 'later'
    trigger:Trigger('tap'))");
  // The 2 counts the arguments ctx and args themselves, not the elements of args. The context
  // reads 'later' although it was set after AddHandler.
  EXPECT_EQ(Got(), "second:later:2");
}

TEST_F(LuaEventTriggerTest, AHandlersLuaErrorReachesTheScriptThatTriggered) {
  vm_.DoString("trigger:AddHandler('bad', function() error('handler broke') end)");
  EXPECT_NE(ErrorOf("trigger:Trigger('bad')").find("handler broke"), std::string::npos);
  // A C++ caller gets the same failure as an exception.
  EXPECT_THROW(trigger_->Trigger("bad"), lua::LuaError);
  EXPECT_NE(ErrorOf("trigger:AddHandler('x', nil)").find("nil"), std::string::npos);
  // The VM is still fine.
  vm_.DoString("on('tap') trigger:Trigger('tap')");
  EXPECT_EQ(Got(), "tap:nil:0");
}

TEST_F(LuaEventTriggerTest, TheEngineMessagesReachTheirHandlers) {
  vm_.DoString("trigger.context = 'ctx' for _, n in ipairs({'OnEnable', 'OnDisable', 'Start', 'OnDestroy'}) do on(n) end");
  Step();
  // OnEnable is missing because the fixture added the component before this test registered its
  // handlers.
  EXPECT_EQ(Got(), "Start:ctx:0");
  go_->SetActive(false);
  go_->SetActive(true);
  EXPECT_EQ(Got(), "OnDisable:ctx:0|OnEnable:ctx:0");
  // Destruction happens during the following Step and disables the still active object first, so
  // OnDisable comes before OnDestroy.
  engine::EngineObject::Destroy(go_);
  Step();
  EXPECT_EQ(Got(), "OnDisable:ctx:0|OnDestroy:ctx:0");
}

TEST_F(LuaEventTriggerTest, TriggerMessagesCarryTheOtherColliderAsTheirOneElement) {
  auto zone = go_->AddComponent<engine::BoxCollider>();
  // Centred on the origin, the box spans x from -1 to 1. A ball of radius 0.5 therefore overlaps
  // it while its centre lies within 1.5 of the origin, and the sweep from -5 to 5 enters once and
  // leaves once.
  zone->SetSize({2, 2, 2});
  zone->SetIsTrigger(true);
  auto mover = engine::GameObject::Create("mover");
  mover->transform()->SetPosition({-5, 0, 0});
  auto ball = mover->AddComponent<engine::SphereCollider>();
  ball->SetRadius(0.5f);
  mover->AddComponent<engine::Rigidbody>()->SetIsKinematic(true);
  vm_.SetGlobalPath("ball", core::Variant(ball));
  vm_.DoString(R"(
    for _, name in ipairs({'OnTriggerEnter', 'OnTriggerExit'}) do
      trigger:AddHandler(name, function(ctx, args) record(name)(#args, args[1] == ball) end)
    end)");
  for (float x = -5; x <= 5; x += 0.5f) {
    mover->transform()->SetPosition({x, 0, 0});
    Step(0.1f);
  }
  EXPECT_EQ(Got(), "OnTriggerEnter:1:true|OnTriggerExit:1:true");
  engine::EngineObject::DestroyImmediate(mover);
}

TEST_F(LuaEventTriggerTest, AnEngineMessagesLuaErrorIsLoggedByTheEngine) {
  test::LogCapture log;
  vm_.DoString("trigger:AddHandler('OnDisable', function() error('disable broke') end)");
  // Here the engine sends the message, so the handler's error ends up in the log and SetActive
  // returns normally, whereas a direct Trigger call throws.
  go_->SetActive(false);
  bool logged = false;
  for (const auto& m : log.messages) logged |= m.text.find("disable broke") != std::string::npos;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace moon::components
