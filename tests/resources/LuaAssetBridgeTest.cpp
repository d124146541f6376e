// The Lua asset bridge: replies and messages from senders outside the
// scripts reach the two Lua functions the scripts registered, through one
// host object; and its bounds conversion between two transforms.
#include "resources/LuaAssetBridge.h"

#include <gtest/gtest.h>

#include <string>

#include "app/bindings/AppBindings.h"
#include "bindings/support/BoundVmTest.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/NativeMessages.h"
#include "resources/bindings/ResourcesBindings.h"
#include "support/LogCapture.h"

namespace moon::res {
namespace {

class LuaAssetBridgeTest : public bindings::test::BoundVmTest {
 protected:
  LuaAssetBridgeTest() : BoundVmTest("") {
    app::BindApp(vm_.GetRegistrar());
    BindResources(vm_.GetRegistrar());
  }
  std::string Heard() { return vm_.DoString("return table.concat(heard, ' | ')")->at(0).ToString(); }
  std::shared_ptr<LuaAssetBridgeHost> Host() {
    auto host = LuaAssetBridge::hostObject();
    return host ? host->GetComponent<LuaAssetBridgeHost>() : nullptr;
  }

  test::LogCapture log_;
};

// One test: the bridge's functions are the process's, so their order matters.
TEST_F(LuaAssetBridgeTest, RepliesAndMessagesReachTheRegisteredFunctions) {
  LuaAssetBridge::OnMessage("early");  // dropped: nothing registered yet
  vm_.DoString(R"(
    heard = {}
    LuaAssetBridge.RegisterCallbacks(function() heard[#heard + 1] = 'old reply' end,
                                     function(text) heard[#heard + 1] = 'old ' .. text end)
  )");
  auto host = LuaAssetBridge::hostObject();
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->name(), LuaAssetBridge::kHostName);
  vm_.DoString(R"(
    LuaAssetBridge.RegisterCallbacks(function() heard[#heard + 1] = 'reply' end,
                                     function(text) heard[#heard + 1] = 'message ' .. text end)
  )");
  EXPECT_EQ(LuaAssetBridge::hostObject(), host) << "registering again keeps the one host";

  const std::string ready = R"({"fieldA": "asset", "fieldB": "ready", "other": 1})";
  const std::string notReady = R"({"fieldA": "asset", "fieldB": "later"})";
  // Native senders address the host by name; delivery is at the next frame.
  engine::NativeMessages::Send(LuaAssetBridge::kHostName, "OnReply", ready);
  engine::NativeMessages::Send(LuaAssetBridge::kHostName, "OnReply", notReady);
  engine::NativeMessages::Send(LuaAssetBridge::kHostName, "OnMessage", "plain text");
  EXPECT_EQ(Heard(), "");
  player_.Step();
  Host()->OnReply("");
  Host()->OnReply("[1, 2]");
  EXPECT_EQ(Heard(), "reply | message " + notReady + " | message plain text");
  int failures = 0;
  for (const auto& m : log_.messages) failures += m.text.find("Bridge message failed") != std::string::npos;
  EXPECT_EQ(failures, 2) << "an empty or non-object reply is logged and calls nothing";

  // A Lua error ends the receiver, logged there.
  vm_.DoString("LuaAssetBridge.RegisterCallbacks(nil, function() error('bad handler') end)");
  Host()->OnReply(ready);  // no reply function now: nothing happens
  Host()->OnMessage("x");
  bool logged = false;
  for (const auto& m : log_.messages) logged = logged || m.text.find("bad handler") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(LuaAssetBridgeTest, BoundsMoveFromOneTransformsSpaceIntoAnothers) {
  auto from = engine::GameObject::Create("from");
  from->transform()->SetPosition({10, 0, 0});
  from->transform()->SetLocalScale({2, 1, 1});
  auto to = engine::GameObject::Create("to");
  to->transform()->SetPosition({0, 5, 0});
  to->transform()->SetRotation(engine::Quaternion::Euler(0, 0, 90));
  const engine::Bounds box(engine::Vector3(0, 0, 0), engine::Vector3(2, 2, 2));
  const engine::Bounds moved = LuaAssetBridge::TransformBounds(box, *from->transform(), *to->transform());
  // World corners span x 8..12, y -1..1; seen from `to` (5 up, turned 90
  // degrees about z) that is x -6..-4, y -12..-8.
  EXPECT_NEAR(moved.min().x, -6, 1e-4);
  EXPECT_NEAR(moved.max().x, -4, 1e-4);
  EXPECT_NEAR(moved.min().y, -12, 1e-4);
  EXPECT_NEAR(moved.max().y, -8, 1e-4);
  EXPECT_NEAR(moved.min().z, -1, 1e-4);
  EXPECT_NEAR(moved.max().z, 1, 1e-4);
}

}  // namespace
}  // namespace moon::res
