// By-name messages, delayed calls, scene loads and animation as scripts
// reach them.
#include <gtest/gtest.h>

#include <string>

#include "engine/animation/Animator.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/SceneManager.h"
#include "support/BoundVmTest.h"
#include "support/LogCapture.h"

namespace moon::bindings {
namespace {

// Sends messages, delayed calls, scene loads and animation calls from Lua and checks the effects
// in C++. Listener's handlers append to this string, so its content shows both who was reached and
// in which order. It is shared by all Listener objects, which is why the fixture's constructor
// empties it for each test. Scene loading needs the clock advanced and the player stepped before
// an operation moves on.
std::string gHeard;

class Listener : public engine::MonoBehaviour {
  MOON_MESSAGE_HANDLERS(Listener)
 public:
  void OnText(const std::string& text) { gHeard += "text:" + text + ";"; }
  void OnPing() { gHeard += "ping;"; }
};

// Maps message names to member functions, with or without an argument. The table is built on the
// first call and then shared by all listeners.
const engine::MessageHandlers& Listener::Messages() {
  static const engine::MessageHandlers table =
      engine::MessageHandlers::Of<Listener>({{"OnText", &Listener::OnText}, {"OnPing", &Listener::OnPing}});
  return table;
}

class MessagesBindingTest : public test::BoundVmTest {
 protected:
  MessagesBindingTest()
      : BoundVmTest("GameObject = UnityEngine.GameObject; SceneManager = UnityEngine.SceneManagement.SceneManager") {
    gHeard.clear();
  }
  void TearDown() override { engine::SceneManager::ClearScenes(); }
};

TEST_F(MessagesBindingTest, ScriptsSendByNameAndInvoke) {
  auto go = engine::GameObject::Create("listener");
  auto listener = go->AddComponent<Listener>();
  auto child = engine::GameObject::Create("child");
  child->transform()->SetParent(go->transform());
  child->AddComponent<Listener>();
  // Must exist before the chunk runs, so that the warning about the missing receiver is recorded.
  moon::test::LogCapture log;
  vm_.DoString(R"(
    local go = GameObject.Find('listener')
    go:SendMessage('OnText', 'hi')
    go:BroadcastMessage('OnPing')
    GameObject.Find('listener/child').transform:SendMessageUpwards('OnText', 'up', 1)
    go:SendMessage('Nobody')
    go:SendMessage('Nobody', nil, 1)
  )");
  // SendMessage reaches the listener alone, BroadcastMessage the listener and its child, and
  // SendMessageUpwards the child and then its parent: one text, two pings, two texts.
  EXPECT_EQ("text:hi;ping;ping;text:up;text:up;", gHeard);
  // Two sends to Nobody give one message, because option 1 means that no receiver is required.
  ASSERT_EQ(1u, log.messages.size());
  EXPECT_EQ("SendMessage Nobody has no receiver!", log.messages[0].text);
  EXPECT_FALSE(ErrorOf("GameObject.Find('listener'):SendMessage('OnPing', nil, 7)").empty());
  EXPECT_EQ("listener", vm_.DoString("return GameObject.Find('listener').name")->at(0).ToString());

  // The listener is reached as its base class, MonoBehaviour.
  lua_State* L = vm_.GetState();
  // The push leaves one value on the Lua stack and lua_setglobal pops it, so the stack ends level.
  lua::LuaStack::PushVarObject(L, core::Variant(listener));
  lua_setglobal(L, "listener");
  vm_.DoString("listener:Invoke('OnPing', 0)");
  // Even with a delay of 0 the call stays pending, since no frame is stepped here.
  EXPECT_TRUE(listener->IsInvoking("OnPing"));
  EXPECT_EQ(1, Number("return listener:IsInvoking() and 1 or 0"));
  vm_.DoString("listener:CancelInvoke('OnPing')");
  EXPECT_FALSE(listener->IsInvoking());
  // A repeat interval of 0 is refused.
  EXPECT_FALSE(ErrorOf("listener:InvokeRepeating('OnPing', 0, 0)").empty());
}

TEST_F(MessagesBindingTest, ScriptsLoadScenesAndDriveAnimation) {
  engine::SceneManager::RegisterScene("Level", [] { engine::GameObject::Create("level-root"); });
  // Mode 1 adds the scene to those already loaded, so sceneCount is 2 further down.
  vm_.DoString(R"(
    op = SceneManager.LoadSceneAsync('Level', 1)
    op.allowSceneActivation = false
  )");
  clock_.Advance(0.03125);
  player_.Step();
  // While activation is held back, progress stops at 0.9; the next step after allowing it
  // completes the load.
  EXPECT_NEAR(0.9, Number("return op.progress"), 1e-6);
  vm_.DoString("op.allowSceneActivation = true");
  clock_.Advance(0.03125);
  player_.Step();
  EXPECT_EQ(1, Number("return op.isDone and 1 or 0"));
  EXPECT_EQ(2, Number("return SceneManager.sceneCount"));
  EXPECT_FALSE(ErrorOf("SceneManager.LoadScene('Nope')").empty());
  EXPECT_FALSE(ErrorOf("SceneManager.LoadScene(0, 5)").empty());

  EXPECT_EQ(engine::Animator::StringToHash("Run"), Number("return UnityEngine.Animator.StringToHash('Run')"));
  EXPECT_EQ(1, Number("return UnityEngine.AnimationCurve.Linear(0, 0, 2, 2):Evaluate(1)"));
  // Before its first key a curve holds that key's value, so time -1 gives 3.
  EXPECT_EQ(3, Number("local c = UnityEngine.AnimationCurve.New(); c:AddKey(0, 3); return c:Evaluate(-1)"));
  // With no clip to play, Play returns false.
  EXPECT_EQ(0, Number("local a = GameObject.New('a'):AddComponent('Animation'); return a:Play() and 1 or 0"));
}

}  // namespace
}  // namespace moon::bindings
