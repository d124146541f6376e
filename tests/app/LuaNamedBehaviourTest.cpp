// A game object named after a Lua module drives it through the Lua manager;
// the manager's shortcuts into its machine run nothing until it has started.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/LuaManager.h"
#include "app/LuaNamedBehaviour.h"
#include "bindings/Binder.h"
#include "engine/gui/Event.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/time/ManualClock.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"
#include "support/TestScript.h"

namespace moon::app {
namespace {

// Tests begin with no machine, so a test can look at the manager before Lua runs and then call
// StartLua itself.
class LuaNamedBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    lua::ScriptLoader::Create<lua::ScriptLoader>();
    console_ = lua::LuaLogger::GetConsole();
    lua::LuaLogger::SetConsole(false);
  }
  void TearDown() override {
    LuaManager::started = false;
    LuaManager::vm.reset();
    lua::LuaLogger::SetConsole(console_);
    lua::ScriptLoader::SetInstance(nullptr);
  }
  // Leaves a running machine with the shop panel script loaded. Tests call it before adding a
  // component, because awake is delivered while the component is added and needs the module by
  // then.
  void StartLua() {
    LuaManager::vm = std::make_unique<lua::LuaVm>();
    LuaManager::vm->Start();
    LuaManager::started = true;
    LuaManager::vm->DoString(moon::test::ReadScript("app", "shop_panel_module"));
  }
  // Joins the script's record with semicolons, so one comparison checks which calls came, their
  // arguments and their order. Needs StartLua first, as it uses the machine without a check.
  std::string Calls() {
    auto results = LuaManager::vm->DoString("return table.concat(calls, ';')");
    return (*results)[0].ToString();
  }

  engine::ManualClock clock_;
  // Built from clock_, so it must be declared after it: members are built in declaration order and
  // destroyed in reverse.
  engine::Player player_{clock_};
  bool console_ = true;
};

TEST_F(LuaNamedBehaviourTest, ModuleNames) {
  // The clone suffix is cut off and the dash becomes an underscore, since a dash cannot stand in a
  // Lua name.
  EXPECT_EQ(LuaNamedBehaviour::ModuleName("Shop-Panel(Clone)"), "Shop_Panel");
  EXPECT_EQ(LuaNamedBehaviour::ModuleName("a-b-c"), "a_b_c");
  EXPECT_EQ(LuaNamedBehaviour::ModuleName("Plain"), "Plain");
}

TEST_F(LuaNamedBehaviourTest, EngineMessagesReachTheModuleNamedAfterTheObject) {
  StartLua();
  auto object = engine::GameObject::Create("ShopPanel");
  // The object's name has no dash, so its module is the global ShopPanel; this makes it the same
  // table as Shop_Panel before the component looks for it.
  LuaManager::vm->DoString("ShopPanel = Shop_Panel");
  auto component = object->AddComponent<LuaNamedBehaviour>();
  // Awake came with AddComponent; start waits for this first step.
  player_.Step();
  component->OnEvent();
  component->OnEvent(object);
  EXPECT_EQ(Calls(), "awake true;start true true;event nil;event userdata");
  // The globals hold the very transform and game object.
  ::lua_getglobal(LuaManager::vm->GetState(), "ShopPanelTransform");
  EXPECT_EQ(lua::LuaStack::ToObject(LuaManager::vm->GetState(), -1), object->transform());
  ::lua_pop(LuaManager::vm->GetState(), 1);
}

TEST_F(LuaNamedBehaviourTest, TheModulesOnGUIDrawsAndReadsClicks) {
  StartLua();
  bindings::Binder::Bind(*LuaManager::vm);
  LuaManager::vm->DoString(moon::test::ReadScript("app", "gui_panel_module"));
  engine::GameObject::Create("Panel")->AddComponent<LuaNamedBehaviour>();
  // Needs no capture, because the machine is a static of the manager.
  auto number = [](const char* expr) {
    return (*LuaManager::vm->DoString(std::string("return ") + expr))[0].ToString();
  };
  // The event queue is static, so events left by other code would add to the pass count below.
  engine::GUIEventQueue::Clear();
  engine::GUIEventQueue::Click({50, 20});
  player_.Step();
  // Down, up and repaint, each after a layout pass.
  EXPECT_EQ(number("Panel.passes"), "6");
  // Six passes count as a single click, so the button must not answer in each of them.
  EXPECT_EQ(number("Panel.clicks"), "1");
  EXPECT_EQ(number("Panel.labelWidth"), "120");
  EXPECT_EQ(number("Panel.windowId"), "3");
  EXPECT_EQ(number("Panel.windowX"), "200");
  // A Lua error in one pass is logged; the next frame draws again.
  LuaManager::vm->DoString("Panel.fail = true");
  player_.Step();
  LuaManager::vm->DoString("Panel.fail = false");
  engine::GUIEventQueue::Click({50, 20});
  player_.Step();
  EXPECT_EQ(number("Panel.clicks"), "2");
}

TEST_F(LuaNamedBehaviourTest, CallFunctionReturnsResultsOrNoneAndRaisesLuaErrors) {
  // Before Lua runs nothing is called, whatever the module.
  const core::Variant args[] = {core::Variant(2.0), core::Variant(3.0)};
  // The same arguments are used before, during and after Lua runs, so the differing results come
  // from the manager's state.
  EXPECT_FALSE(LuaManager::CallFunction("Shop_Panel", "Sum", args));
  StartLua();
  auto results = LuaManager::CallFunction("Shop_Panel", "Sum", args);
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0], core::Variant(5.0));
  EXPECT_EQ((*results)[1], core::Variant("done"));
  // A missing function or module gives an empty result, while an error inside a function that
  // exists is raised.
  EXPECT_FALSE(LuaManager::CallFunction("Shop_Panel", "Missing", {}));
  EXPECT_FALSE(LuaManager::CallFunction("NoSuchModule", "Sum", args));
  EXPECT_THROW(LuaManager::CallFunction("Shop_Panel", "Fail", {}), lua::LuaError);
  // A second call to the same function after an error still works.
  EXPECT_TRUE(LuaManager::CallFunction("Shop_Panel", "Sum", args));

  auto component = engine::GameObject::Create("Shop-Panel(Clone)")->AddComponent<LuaNamedBehaviour>();
  component->OnEvent();
  // No frame was stepped, so there is no start entry.
  EXPECT_EQ(Calls(), "awake true;event nil");

  // Stopped (or disposed) Lua calls nothing again.
  LuaManager::started = false;
  EXPECT_FALSE(LuaNamedBehaviour::CallModuleFunction(*component, "Sum", args));
  // Raised again so that the closed machine alone explains the empty results that follow.
  LuaManager::started = true;
  LuaManager::vm->Dispose();
  EXPECT_FALSE(LuaManager::CallFunction("Shop_Panel", "Sum", args));
  EXPECT_FALSE(LuaManager::DoString("return 1"));
}

// Takes the manager through four states: no machine, a machine running without the flag, both in
// place, and a closed machine with the flag still up.
TEST_F(LuaNamedBehaviourTest, ManagerDoFileAndDoStringRunOnlyOnAStartedOpenMachine) {
  EXPECT_FALSE(LuaManager::DoString("return 1"));  // no machine
  EXPECT_FALSE(LuaManager::DoFile("no/such/script"));

  LuaManager::vm = std::make_unique<lua::LuaVm>();
  LuaManager::vm->Start();
  // A machine that the manager has not (or no longer) started runs nothing.
  EXPECT_FALSE(LuaManager::DoString("touched = true"));
  EXPECT_FALSE(LuaManager::DoFile("no/such/script"));
  EXPECT_TRUE((*LuaManager::vm->DoString("return touched == nil"))[0].Get<bool>());

  LuaManager::started = true;
  auto results = LuaManager::DoString("touched = true; return 7, 'x'");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 2u);
  EXPECT_EQ((*results)[0], core::Variant(7.0));
  EXPECT_THROW(LuaManager::DoFile("no/such/script"), lua::LuaError);
  try {
    LuaManager::DoString("error('bad chunk')");
    ADD_FAILURE() << "the chunk's error was not raised";
  } catch (const lua::LuaError& error) {
    EXPECT_NE(std::string(error.what()).find(LuaManager::kChunkName), std::string::npos) << error.what();
  }

  LuaManager::vm->Dispose();  // closed: none again, even while started
  EXPECT_FALSE(LuaManager::DoString("return 1"));
  EXPECT_FALSE(LuaManager::DoFile("no/such/script"));
}

}  // namespace
}  // namespace moon::app
