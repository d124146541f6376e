// The generated member functions take their object without a reference and
// recognise it by its class metatable; peers, subclasses, wrong and
// destroyed objects must still behave as through the full checks.
#include <gtest/gtest.h>

#include <string>

#include "bindings/Binder.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaVm.h"
#include "support/BoundVmTest.h"

namespace moon::bindings {
namespace {

using engine::GameObject;

class BindingCallTest : public test::BoundVmTest {
 protected:
  BindingCallTest() : BoundVmTest("GameObject = UnityEngine.GameObject") {}
};

TEST_F(BindingCallTest, APeerOverridesBoundMembersAfterTheyWereCalledAndStopsWhenRemoved) {
  vm_.DoString(R"(
    go = GameObject.New("peered")
    for i = 1, 3 do go:SetActive(true) end
    overridden = 0
    peer = { SetActive = function(self, on) overridden = overridden + 1 end }
    bridge.setpeer(go, peer)
    go:SetActive(false)
  )");
  auto go = GameObject::Find("peered");
  ASSERT_TRUE(go);
  EXPECT_TRUE(go->activeSelf());
  EXPECT_EQ(Number("return overridden"), 1);

  // The proxy stands for the object as the self of the class's own member.
  vm_.DoString("peer.base.SetActive(peer.base, false)");
  EXPECT_FALSE(go->activeSelf());
  EXPECT_EQ(Number("return overridden"), 1);

  vm_.DoString("bridge.setpeer(go, nil) go:SetActive(true)");
  EXPECT_TRUE(go->activeSelf());
  EXPECT_EQ(Number("return overridden"), 1);
}

TEST_F(BindingCallTest, SelfChecksAcceptSubclassesAndNameTheExpectedClass) {
  vm_.DoString("go = GameObject.New('self') t = go.transform");
  // A Component member on a Transform: a subclass self, twice.
  EXPECT_EQ(Number("return (t.gameObject == go and t.gameObject == go) and 1 or 0"), 1);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_NE(ErrorOf("go.SetActive(t, false)").find("UnityEngine.GameObject expected, got UnityEngine.Transform"),
              std::string::npos);
    EXPECT_NE(ErrorOf("go.SetActive({}, false)").find("UnityEngine.GameObject expected, got table"), std::string::npos);
    EXPECT_NE(ErrorOf("go.SetActive(nil, false)").find("GameObject this member was called on is null"),
              std::string::npos);
  }
}

TEST_F(BindingCallTest, ADestroyedSelfIsAnArgumentErrorAfterLiveCalls) {
  vm_.DoString("go = GameObject.New('doomed') go:SetActive(true) go:SetActive(true)");
  engine::EngineObject::DestroyImmediate(GameObject::Find("doomed"));
  EXPECT_NE(ErrorOf("go:SetActive(false)").find("the UnityEngine.GameObject object has been destroyed"),
            std::string::npos);
}

// A number outside an integer parameter's range (NaN included) is refused
// before any conversion; in range, it is truncated as before.
TEST_F(BindingCallTest, IntegerArgumentsOutOfRangeAreArgumentErrors) {
  vm_.DoString("go = GameObject.New('ranges') t = go.transform GameObject.New('child').transform:SetParent(t)");
  for (const char* chunk : {"t:GetChild(1e10)", "t:GetChild(0/0)", "t:GetChild(-2^31 - 1)", "go.layer = 0/0",
                            "go.layer = math.huge", "go.layer = 2^31"}) {
    EXPECT_NE(ErrorOf(chunk).find("number has no integer representation"), std::string::npos) << chunk;
  }
  EXPECT_EQ(Number("return t:GetChild(0.75) == t:GetChild(0) and 1 or 0"), 1);
  EXPECT_NE(ErrorOf("t:GetChild(2^31 - 1)").find("out of bounds"), std::string::npos);
  EXPECT_EQ(Number("go.layer = 31.5 return go.layer"), 31);
}

}  // namespace
}  // namespace moon::bindings
