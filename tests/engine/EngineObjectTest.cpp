// The engine's root object: names, instance ids, and destruction that makes
// an object equal null while it still exists in memory.
#include "engine/EngineObject.h"

#include <gtest/gtest.h>

#include <set>

#include "core/Variant.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"

namespace moon::engine {
namespace {

// Declares no type of its own, so GetType reports the engine's base type. That makes it fit for
// checking the base's names and ids.
class Prop : public EngineObject {
 public:
  explicit Prop(std::string name = {}) : EngineObject(std::move(name)) {}
};

// Unlike Prop it declares its own type, so ToString shows "Game.Crate" and the subclass check has
// something to test.
class Crate final : public EngineObject {
  MOON_OBJECT(Crate)
 public:
  Crate() : EngineObject("crate") {}
};

MOON_DEFINE_TYPE(Crate, "Game", EngineObject)

TEST(EngineObjectTest, NamesIdsAndType) {
  Prop a("a");
  Prop b;
  EXPECT_EQ(a.name(), "a");
  EXPECT_EQ(b.name(), "");
  b.SetName("b");
  EXPECT_EQ(b.name(), "b");
  std::set<int> ids;
  // Each temporary is gone before the next is made, so the set would come out smaller if ids were
  // reused. With a and b added it must hold 102.
  for (int i = 0; i < 100; ++i) ids.insert(Prop().GetInstanceID());
  ids.insert(a.GetInstanceID());
  ids.insert(b.GetInstanceID());
  EXPECT_EQ(ids.size(), 102u);
  EXPECT_EQ(ids.count(0), 0u);

  EXPECT_EQ(EngineObject::StaticType().FullName(), "UnityEngine.Object");
  EXPECT_EQ(&a.GetType(), &EngineObject::StaticType());
  EXPECT_EQ(a.ToString(), "a (UnityEngine.Object)");
  Crate crate;
  EXPECT_EQ(crate.ToString(), "crate (Game.Crate)");
  EXPECT_TRUE(crate.GetType().IsSubclassOf(EngineObject::StaticType()));
}

TEST(EngineObjectTest, ADestroyedObjectEqualsNullButStaysReadable) {
  auto prop = std::make_shared<Prop>("lamp");
  std::shared_ptr<core::Object> asObject = prop;
  // Holds the same object through its base type, to show that destruction is visible through
  // references taken earlier.
  core::Variant value(asObject);
  EXPECT_FALSE(core::IsNull(asObject));
  EXPECT_FALSE(value.IsNullEquivalent());

  EngineObject::DestroyImmediate(prop);
  EXPECT_TRUE(prop->IsDestroyed());
  EXPECT_TRUE(prop->IsNullEquivalent());
  EXPECT_TRUE(core::IsNull(asObject));
  EXPECT_TRUE(value.IsNullEquivalent());
  EXPECT_FALSE(value.IsNull());  // the reference itself is still there
  EXPECT_EQ(prop->name(), "lamp");
  // The text form changes to "null" although the name can still be read.
  EXPECT_EQ(prop->ToString(), "null");

  // Destroying again, or destroying nothing, is ignored.
  EngineObject::DestroyImmediate(prop);
  EngineObject::Destroy(prop);
  EngineObject::Destroy(nullptr);
  EngineObject::DestroyImmediate(nullptr);
  EXPECT_TRUE(prop->IsDestroyed());
}

TEST(EngineObjectTest, WithoutAPlayerDestroyActsAtOnce) {
  auto prop = std::make_shared<Prop>();
  // With no player to run frames, the five seconds are not waited for.
  EngineObject::Destroy(prop, 5.0f);
  EXPECT_TRUE(prop->IsDestroyed());
}

TEST(EngineObjectTest, WithAPlayerDestroyWaitsForTheEndOfTheFrameOrTheDelay) {
  ManualClock clock;
  // From here on a player exists, which is what makes Destroy wait.
  Player player(clock);
  auto soon = GameObject::Create("soon");
  auto later = GameObject::Create("later");
  EngineObject::Destroy(soon);
  EngineObject::Destroy(later, 0.25f);
  EXPECT_FALSE(soon->IsDestroyed());
  // The clock has not moved: an undelayed destroy needs only the end of a frame, while the 0.25 s
  // one stays pending.
  player.Step();
  EXPECT_TRUE(soon->IsDestroyed());
  EXPECT_FALSE(later->IsDestroyed());
  // Three frames of 0.1 s pass the 0.25 s delay; two would reach only 0.2.
  for (int i = 0; i < 3; ++i) {
    clock.Advance(0.1);
    player.Step();
  }
  EXPECT_TRUE(later->IsDestroyed());

  auto now = GameObject::Create("now");
  // Does not wait for a frame, even with a player running.
  EngineObject::DestroyImmediate(now);
  EXPECT_TRUE(now->IsDestroyed());
}

}  // namespace
}  // namespace moon::engine
