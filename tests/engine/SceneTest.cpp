/*
 * Covers the life of objects in the world: when destruction takes effect, how objects and
 * components are found, what survives a scene load, and how parenting treats positions. A probe
 * component writes its callbacks to a global list, and the tests compare that list to fix the
 * order of events. Requests such as destroying or loading are made between frames and take effect
 * when the frame helper steps the player, so most checks come in pairs, before and after a frame.
 * The clock is advanced by hand, which makes delays and level times exact.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/World.h"
#include "engine/time/ManualClock.h"
#include "engine/time/Time.h"

using namespace moon::engine;

namespace {

std::vector<std::string> gEvents;

class Probe : public MonoBehaviour {
 protected:
  void Update() override { gEvents.push_back(gameObject()->name() + ".Update"); }
  void OnDisable() override { gEvents.push_back(gameObject()->name() + ".OnDisable"); }
  void OnDestroy() override {
    // The hierarchy is still whole while OnDestroy runs.
    gEvents.push_back(gameObject()->name() + ".OnDestroy");
  }
};

// A second component type without callbacks, used to check that a component beside the destroyed
// one stays attached.
class Other : public MonoBehaviour {};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override { gEvents.clear(); }
  void TearDown() override { SceneManager::ClearScenes(); }
  void Frame() {
    // 0.03125 is 1/32, which binary floating point holds exactly, so sums over several frames
    // carry no rounding error.
    clock_.Advance(0.03125);
    player_.Step();
  }
  std::shared_ptr<GameObject> Make(const std::string& name, const std::shared_ptr<GameObject>& parent = nullptr) {
    auto go = GameObject::Create(name);
    // The parent is set before the probe is added, so the component starts life at its final place
    // in the hierarchy.
    if (parent) go->transform()->SetParent(parent->transform());
    go->AddComponent<Probe>();
    return go;
  }

  ManualClock clock_;
  Player player_{clock_};
};

TEST_F(SceneTest, DestroyingAnObjectTakesItsSubtreeAtTheEndOfTheFrame) {
  auto root = Make("root");
  auto child = Make("child", root);
  auto grandchild = Make("grandchild", child);
  auto sibling = Make("sibling");
  Frame();
  gEvents.clear();

  // This only marks the object. It still counts as a child until the frame has run.
  World::Destroy(child);
  EXPECT_FALSE(child->IsDestroyed());
  EXPECT_EQ(1, root->transform()->childCount());
  Frame();
  // The doomed objects get no Update in this frame. OnDisable runs through the whole subtree
  // before the first OnDestroy, each time parent before child.
  EXPECT_EQ((std::vector<std::string>{"root.Update", "sibling.Update", "child.OnDisable", "grandchild.OnDisable",
                                      "child.OnDestroy", "grandchild.OnDestroy"}),
            gEvents);
  EXPECT_TRUE(child->IsDestroyed());
  EXPECT_TRUE(grandchild->IsDestroyed());
  EXPECT_EQ(nullptr, child->GetComponent<Probe>());
  EXPECT_EQ(0, root->transform()->childCount());
  EXPECT_EQ(nullptr, GameObject::Find("grandchild"));
  EXPECT_NE(nullptr, GameObject::Find("root"));

  // Destroying twice, or something destroyed, is ignored.
  World::Destroy(child);
  World::Destroy(nullptr);
  // A transform cannot be destroyed by itself, so the call throws.
  EXPECT_THROW(World::Destroy(root->transform()), moon::core::InvalidOperationError);
}

TEST_F(SceneTest, DestroyingAComponentKeepsTheObject) {
  auto go = Make("go");
  auto other = go->AddComponent<Other>();
  auto probe = go->GetComponent<Probe>();
  Frame();
  World::Destroy(probe);
  EXPECT_EQ(probe, go->GetComponent<Probe>());  // until the end of the frame
  gEvents.clear();
  Frame();
  EXPECT_EQ((std::vector<std::string>{"go.OnDisable", "go.OnDestroy"}), gEvents);
  EXPECT_EQ(nullptr, go->GetComponent<Probe>());
  // Asking for the base class finds a component of a derived class, and with the probe gone, Other
  // is the one left.
  EXPECT_EQ(other, go->GetComponent<MonoBehaviour>());
  EXPECT_FALSE(go->IsDestroyed());
  // The local pointer keeps the component's memory alive, but it is detached and no longer knows
  // its object.
  EXPECT_EQ(nullptr, probe->gameObject());
}

TEST_F(SceneTest, DestroyImmediateAndDelayedDestroy) {
  auto now = Make("now");
  gEvents.clear();
  // Runs the callbacks inside the call, with no frame needed.
  World::DestroyImmediate(now);
  EXPECT_TRUE(now->IsDestroyed());
  EXPECT_EQ((std::vector<std::string>{"now.OnDisable", "now.OnDestroy"}), gEvents);
  gEvents.clear();

  auto later = Make("later");
  // After three frames 0.09375 seconds have passed, less than 0.1; the fourth brings 0.125. Unlike
  // an immediate request, the object still gets its Update in the frame that removes it, hence
  // four Update entries.
  World::Destroy(later, 0.1f);
  Frame();  // 0.03125
  Frame();  // 0.0625
  Frame();  // 0.09375
  EXPECT_FALSE(later->IsDestroyed());
  Frame();  // 0.125
  EXPECT_TRUE(later->IsDestroyed());
  EXPECT_EQ((std::vector<std::string>{"later.Update", "later.Update", "later.Update", "later.Update",
                                      "later.OnDisable", "later.OnDestroy"}),
            gEvents);
}

TEST_F(SceneTest, ComponentLookupsAndFind) {
  auto root = GameObject::Create("root");
  auto a = GameObject::Create("a");
  a->transform()->SetParent(root->transform());
  auto b = GameObject::Create("b");
  b->transform()->SetParent(a->transform());
  // Shares its name with the active grandchild on purpose. The lookups below tell the two apart by
  // activity and by path.
  auto inactive = GameObject::Create("b");
  inactive->transform()->SetParent(root->transform());
  inactive->SetActive(false);
  auto p1 = a->AddComponent<Probe>();
  auto p2 = b->AddComponent<Probe>();
  auto p3 = inactive->AddComponent<Probe>();

  // The search starts at root, which has no probe, and goes down to a. The inactive object is left
  // out unless true is passed, and then it comes last, in hierarchy order.
  EXPECT_EQ(p1, root->GetComponentInChildren<Probe>());
  EXPECT_EQ((std::vector<std::shared_ptr<Probe>>{p1, p2}), root->GetComponentsInChildren<Probe>());
  EXPECT_EQ((std::vector<std::shared_ptr<Probe>>{p1, p2, p3}), root->GetComponentsInChildren<Probe>(true));
  EXPECT_EQ(p2, b->GetComponentInParent<Probe>());  // itself first
  EXPECT_EQ(p1, a->transform()->GetComponentInParent<Probe>());
  EXPECT_EQ(nullptr, root->GetComponentInParent<Probe>());
  EXPECT_EQ(nullptr, root->GetComponent<Probe>());
  // The transform is itself a component and can be looked up like one.
  EXPECT_EQ(root->transform(), root->GetComponent<Transform>());

  EXPECT_EQ(b, GameObject::Find("b"));  // the active one
  EXPECT_EQ(b, GameObject::Find("root/a/b"));
  EXPECT_EQ(b, GameObject::Find("/root/a/b"));
  EXPECT_EQ(nullptr, GameObject::Find("/a/b"));  // a is no root
  EXPECT_EQ(nullptr, GameObject::Find("root/b"));  // inactive
  EXPECT_EQ(b->transform(), root->transform()->Find("a/b"));
  // Unlike GameObject::Find, the search through a transform also returns inactive objects. A plain
  // name matches direct children, so this is not the b below a.
  EXPECT_EQ(inactive->transform(), root->transform()->Find("b"));
  EXPECT_EQ(nullptr, root->transform()->Find("a/c"));
  EXPECT_EQ(p1, World::FindObjectOfType<Probe>());
  EXPECT_EQ(2u, World::FindObjectsOfType<Probe>().size());

  b->SetTag("Player");
  EXPECT_EQ(b, GameObject::FindWithTag("Player"));
  EXPECT_TRUE(p2->CompareTag("Player"));
  // Layers run from 0 to 31, so 32 is the first value refused.
  EXPECT_THROW(b->SetLayer(32), moon::core::ArgumentOutOfRangeError);
  b->SetLayer(5);
  EXPECT_EQ(5, b->layer());
  b->SetName("renamed");
  // A component has no name of its own and reports that of its object.
  EXPECT_EQ("renamed", p2->name());
  // Root has two children, a at index 0 and the inactive one at index 1, so 2 is out of range.
  EXPECT_THROW(root->transform()->GetChild(2), moon::core::ArgumentOutOfRangeError);
  EXPECT_EQ(inactive->transform(), root->transform()->GetChild(1));
}

TEST_F(SceneTest, SceneLoadsDestroyWhatIsNotKept) {
  // Filled by the level's builder, which captures it by reference. It stays null until the frame
  // that carries out the load.
  std::shared_ptr<GameObject> built;
  SceneManager::RegisterScene("menu", [] { GameObject::Create("menu-camera"); });
  int level = SceneManager::RegisterScene("level", [&built] { built = GameObject::Create("level-root"); });
  EXPECT_EQ(1, level);
  EXPECT_EQ(2, SceneManager::sceneCountInBuildSettings());
  // A scene name can be registered once; the second attempt throws.
  EXPECT_THROW(SceneManager::RegisterScene("menu", nullptr), moon::core::ArgumentError);
  EXPECT_THROW(SceneManager::LoadScene("nope"), moon::core::ArgumentError);
  EXPECT_THROW(SceneManager::LoadScene(7), moon::core::ArgumentError);

  auto kept = Make("kept");
  auto keptChild = Make("kept-child", kept);
  auto dropped = Make("dropped");
  World::DontDestroyOnLoad(kept->GetComponent<Probe>());  // through a component
  World::DontDestroyOnLoad(keptChild);                    // not a root: warns, does nothing
  EXPECT_EQ("DontDestroyOnLoad", kept->scene().name);
  // The child is in the kept scene because its parent was moved there with its subtree, not
  // because of the call made for the child.
  EXPECT_EQ("DontDestroyOnLoad", keptChild->scene().name);

  SceneManager::LoadScene("level");
  EXPECT_FALSE(dropped->IsDestroyed());  // takes effect next frame
  // Level time is compared with the clock step below, so it has to run at normal speed.
  Time::SetTimeScale(1.0f);
  Frame();
  EXPECT_TRUE(dropped->IsDestroyed());
  EXPECT_FALSE(kept->IsDestroyed());
  EXPECT_FALSE(keptChild->IsDestroyed());
  ASSERT_NE(nullptr, built);
  EXPECT_EQ("level", SceneManager::GetActiveScene().name);
  EXPECT_EQ(1, SceneManager::GetActiveScene().buildIndex);
  EXPECT_EQ("level", built->scene().name);
  // The frame that loads the level starts its time at 0, and the following one adds the first
  // 0.03125.
  EXPECT_FLOAT_EQ(0.0f, Time::timeSinceLevelLoad());
  Frame();
  EXPECT_FLOAT_EQ(0.03125f, Time::timeSinceLevelLoad());

  // The next load drops the level root but keeps the kept object again.
  SceneManager::LoadScene(0);
  Frame();
  EXPECT_TRUE(built->IsDestroyed());
  EXPECT_FALSE(kept->IsDestroyed());
  EXPECT_NE(nullptr, GameObject::Find("menu-camera"));
}

TEST_F(SceneTest, ParentingKeepsWorldPoseAndRefusesCycles) {
  auto a = GameObject::Create("a");
  auto b = GameObject::Create("b");
  a->transform()->SetPosition({1, 2, 3});
  a->transform()->SetLocalScale({2, 2, 2});
  b->transform()->SetPosition({5, 5, 5});
  // The world pose stays, so the local values are worked out from the parent: (5-1)/2, (5-2)/2 and
  // (5-3)/2 give (2, 1.5, 1), and a world scale of 1 under a scale of 2 gives 0.5.
  b->transform()->SetParent(a->transform());
  EXPECT_EQ(Vector3(5, 5, 5), b->transform()->position());
  EXPECT_EQ(Vector3(2, 1.5f, 1), b->transform()->localPosition());
  EXPECT_EQ(Vector3(0.5f, 0.5f, 0.5f), b->transform()->localScale());
  EXPECT_EQ(Vector3::one(), b->transform()->lossyScale());

  auto c = GameObject::Create("c");
  // With false the local values are kept instead, so the object jumps to wherever its local zero
  // lies under a.
  c->transform()->SetParent(a->transform(), false);
  EXPECT_EQ(Vector3(1, 2, 3), c->transform()->position());  // local zero under a
  // b was attached first and has index 0. Moving c to the front then makes it child 0.
  EXPECT_EQ(1, c->transform()->GetSiblingIndex());
  c->transform()->SetAsFirstSibling();
  EXPECT_EQ(c->transform(), a->transform()->GetChild(0));

  // b is already below a, so this would close a loop, as would making a its own parent. Both calls
  // throw before anything changes, and a remains a root.
  EXPECT_THROW(a->transform()->SetParent(b->transform()), moon::core::ArgumentError);
  EXPECT_THROW(a->transform()->SetParent(a->transform()), moon::core::ArgumentError);
  EXPECT_EQ(nullptr, a->transform()->parent());
  EXPECT_TRUE(b->transform()->IsChildOf(*a->transform()));

  // Detaching keeps the world pose as well: b stays at (5, 5, 5), and its local scale returns from
  // 0.5 to 1 because no parent scales it any more.
  a->transform()->DetachChildren();
  EXPECT_EQ(0, a->transform()->childCount());
  EXPECT_EQ(Vector3(5, 5, 5), b->transform()->position());
  EXPECT_EQ(Vector3::one(), b->transform()->localScale());
}

}  // namespace
