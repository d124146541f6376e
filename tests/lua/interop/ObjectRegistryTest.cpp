// The index pool and the object registry: index reuse and retirement, the
// reverse map, delayed destruction of engine objects over frames, the "__gc"
// callback, and one registry per Lua state.
#include "lua/interop/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include "core/Boxed.h"
#include "core/Exception.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/Transform.h"
#include "engine/time/ManualClock.h"
#include "lua/interop/LuaContext.h"
#include "lua/native/Bridge.h"

namespace moon::lua {
namespace {

using core::Object;

class Thing : public Object {};

class Prop : public engine::EngineObject {
 public:
  explicit Prop(std::string name = "prop") : EngineObject(std::move(name)) {}
};

struct Size {
  int w = 0;
};
enum class Mode { A, B };

const core::TypeInfo& MoonTypeOf(const Size*) {
  static const auto type = core::TypeInfo::CreateValueType("Size", "Test");
  return *type;
}
const core::TypeInfo& MoonTypeOf(const Mode*) {
  static const auto type = core::TypeInfo::CreateEnum("Mode", "Test", core::TypeOf<int>(), {{"A", 0}, {"B", 1}});
  return *type;
}

bool IsBoxedFalse(const std::shared_ptr<Object>& object) {
  auto* box = dynamic_cast<core::Boxed<bool>*>(object.get());
  return box != nullptr && !box->value;
}

// ---- ObjectPool ------------------------------------------------------------

TEST(ObjectPoolTest, FreedIndicesComeBackLastInFirstOut) {
  ObjectPool pool;
  EXPECT_EQ(pool.Count(), 2);
  EXPECT_EQ(pool.Add(std::make_shared<Thing>()), 2);
  EXPECT_EQ(pool.Add(std::make_shared<Thing>()), 3);
  EXPECT_EQ(pool.Add(std::make_shared<Thing>()), 4);
  pool.Remove(3);
  pool.Remove(2);
  EXPECT_EQ(pool.Add(std::make_shared<Thing>()), 2);
  EXPECT_EQ(pool.Add(std::make_shared<Thing>()), 3);
  EXPECT_EQ(pool.Add(std::make_shared<Thing>()), 5);
  EXPECT_EQ(pool.Count(), 6);
}

TEST(ObjectPoolTest, RemoveAndDestroyHandTheObjectBack) {
  ObjectPool pool;
  auto a = std::make_shared<Thing>();
  auto b = std::make_shared<Thing>();
  const int ia = pool.Add(a);
  const int ib = pool.Add(b);
  EXPECT_EQ(pool.TryGet(ia), a);
  EXPECT_EQ(pool.GetAt(ib), b);
  EXPECT_EQ(pool.Peek(ib), b.get());
  EXPECT_EQ(pool.Remove(ia), a);
  EXPECT_EQ(pool.Destroy(ib), b);
  EXPECT_EQ(pool.TryGet(ia), nullptr);
  EXPECT_EQ(pool.TryGet(ib), nullptr);
  EXPECT_EQ(pool.Peek(ib), nullptr);
}

TEST(ObjectPoolTest, DestroyedIndexIsNeverHandedOutAgain) {
  ObjectPool pool;
  pool.Add(std::make_shared<Thing>());
  pool.Add(std::make_shared<Thing>());  // 3
  pool.Add(std::make_shared<Thing>());
  pool.Destroy(3);
  EXPECT_EQ(pool.TryGet(3), nullptr);
  pool.Remove(2);
  pool.Remove(4);
  // Neither removing again nor replacing brings a retired index back.
  EXPECT_EQ(pool.Remove(3), nullptr);
  EXPECT_EQ(pool.Replace(3, std::make_shared<Thing>()), nullptr);
  for (int i = 0; i < 50; ++i) EXPECT_NE(pool.Add(std::make_shared<Thing>()), 3);
  EXPECT_EQ(pool.TryGet(3), nullptr);
}

TEST(ObjectPoolTest, OutOfRangeIndicesAreAnsweredNotErrors) {
  ObjectPool pool;
  pool.Add(std::make_shared<Thing>());
  for (int index : {0, -1, pool.Count(), pool.Count() + 10}) {
    EXPECT_TRUE(IsBoxedFalse(pool.TryGet(index))) << index;
    EXPECT_EQ(pool.GetAt(index), nullptr) << index;
    EXPECT_EQ(pool.Peek(index), nullptr) << index;
    EXPECT_EQ(pool.Remove(index), nullptr) << index;
    EXPECT_EQ(pool.Destroy(index), nullptr) << index;
    EXPECT_EQ(pool.Replace(index, std::make_shared<Thing>()), nullptr) << index;
  }
  // Index 1 is in range: the null object.
  EXPECT_EQ(pool.TryGet(ObjectPool::kNullIndex), nullptr);
  EXPECT_EQ(pool.Count(), 3);
}

TEST(ObjectPoolTest, AnIndexIsFreedOnceAndReservedIndicesNever) {
  ObjectPool pool;
  pool.Add(std::make_shared<Thing>());  // 2
  pool.Add(std::make_shared<Thing>());  // 3
  pool.Remove(3);
  // A second collection of the same index must not put it on the free list
  // twice, or two objects would share it.
  EXPECT_EQ(pool.Remove(3), nullptr);
  // Index 1 (null object) and 0 (the head) are not free-able either.
  EXPECT_EQ(pool.Remove(ObjectPool::kNullIndex), nullptr);
  EXPECT_EQ(pool.Remove(0), nullptr);
  const int first = pool.Add(std::make_shared<Thing>());
  const int second = pool.Add(std::make_shared<Thing>());
  EXPECT_EQ(first, 3);
  EXPECT_EQ(second, 4);
  for (int i = 0; i < 20; ++i) {
    const int index = pool.Add(std::make_shared<Thing>());
    EXPECT_GE(index, 2);
  }
  EXPECT_EQ(pool.TryGet(ObjectPool::kNullIndex), nullptr);
}

TEST(ObjectPoolTest, ReplaceOnlyTouchesEntriesInUse) {
  ObjectPool pool;
  auto a = std::make_shared<Thing>();
  auto b = std::make_shared<Thing>();
  const int index = pool.Add(a);
  EXPECT_EQ(pool.Replace(index, b), a);
  EXPECT_EQ(pool.TryGet(index), b);
  pool.Remove(index);
  // A free entry takes nothing: the next Add would silently drop it.
  EXPECT_EQ(pool.Replace(index, a), nullptr);
  EXPECT_EQ(pool.TryGet(index), nullptr);
  EXPECT_EQ(pool.Replace(ObjectPool::kNullIndex, a), nullptr);
  EXPECT_EQ(pool.TryGet(ObjectPool::kNullIndex), nullptr);
}

TEST(ObjectPoolTest, ClearedPoolRefusesAdds) {
  ObjectPool pool;
  auto a = std::make_shared<Thing>();
  std::weak_ptr<Thing> watch = a;
  pool.Add(std::move(a));
  pool.Clear();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(pool.Count(), 0);
  EXPECT_THROW(pool.Add(std::make_shared<Thing>()), core::NullReferenceError);
  EXPECT_TRUE(IsBoxedFalse(pool.TryGet(2)));
  EXPECT_EQ(pool.Remove(2), nullptr);
}

// ---- ObjectRegistry --------------------------------------------------------

TEST(ObjectRegistryTest, ReferenceObjectsAreFoundAgainBoxedStructsAreNot) {
  ObjectRegistry registry;
  auto thing = std::make_shared<Thing>();
  const int first = registry.AddObject(thing);
  const int second = registry.AddObject(thing);
  EXPECT_NE(first, second);
  int index = 0;
  ASSERT_TRUE(registry.TryGetIndex(thing.get(), index));
  EXPECT_EQ(index, second);

  auto box = core::Box(Size{3});
  const int boxIndex = registry.AddObject(box);
  EXPECT_FALSE(registry.TryGetIndex(box.get(), index));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(registry.GetObject(boxIndex), box);

  // Enums count as reference types here.
  auto mode = core::Box(Mode::B);
  const int modeIndex = registry.AddObject(mode);
  ASSERT_TRUE(registry.TryGetIndex(mode.get(), index));
  EXPECT_EQ(index, modeIndex);

  EXPECT_THROW(registry.AddObject(nullptr), core::ArgumentError);
}

TEST(ObjectRegistryTest, CollectingAnOlderIndexKeepsTheNewerReverseEntry) {
  ObjectRegistry registry;
  auto thing = std::make_shared<Thing>();
  // Pushed as a new object twice: two userdata, the reverse map at the newer.
  const int older = registry.AddObject(thing);
  const int newer = registry.AddObject(thing);
  registry.RemoveObject(older);
  int index = 0;
  ASSERT_TRUE(registry.TryGetIndex(thing.get(), index));
  EXPECT_EQ(index, newer);  // a push now reuses the live userdata
  registry.Destroy(older);  // already gone: no effect
  ASSERT_TRUE(registry.TryGetIndex(thing.get(), index));
  registry.RemoveObject(newer);
  EXPECT_FALSE(registry.TryGetIndex(thing.get(), index));
  EXPECT_EQ(registry.ReverseCount(), 0u);
}

TEST(ObjectRegistryTest, DestroyRetiresTheIndexAndForgetsTheObject) {
  ObjectRegistry registry;
  auto thing = std::make_shared<Thing>();
  const int index = registry.AddObject(thing);
  registry.Destroy(index);
  int found = 0;
  EXPECT_FALSE(registry.TryGetIndex(thing.get(), found));
  EXPECT_EQ(registry.GetObject(index), nullptr);
  registry.RemoveObject(index);  // the userdata is collected later
  for (int i = 0; i < 10; ++i) EXPECT_NE(registry.AddObject(std::make_shared<Thing>()), index);
}

TEST(ObjectRegistryTest, ReplaceDropsTheReverseEntryOfTheReplacedObject) {
  ObjectRegistry registry;
  auto old = std::make_shared<Thing>();
  auto replacement = std::make_shared<Thing>();
  const int index = registry.AddObject(old);
  EXPECT_EQ(registry.Replace(index, replacement), old);
  EXPECT_EQ(registry.GetObject(index), replacement);
  // The map is keyed by address; the old object no longer lives at `index`.
  int found = 0;
  EXPECT_FALSE(registry.TryGetIndex(old.get(), found));
  EXPECT_EQ(registry.ReverseCount(), 0u);
}

TEST(ObjectRegistryTest, DelayedDestructionWaitsForItsTime) {
  ObjectRegistry registry;
  auto prop = std::make_shared<Prop>();
  const int index = registry.AddObject(prop);
  registry.DestroyDelayed(index, 0.5f);
  registry.CollectDelayed(0.2f);
  registry.CollectDelayed(0.2f);
  EXPECT_FALSE(prop->IsDestroyed());
  EXPECT_EQ(registry.GetObject(index), prop);
  ASSERT_EQ(registry.DelayedEntries().size(), 1u);
  EXPECT_NEAR(registry.DelayedEntries()[0].remainingSeconds, 0.1f, 1e-6);
  registry.CollectDelayed(0.2f);
  EXPECT_TRUE(prop->IsDestroyed());
  EXPECT_TRUE(prop->IsNullEquivalent());
  EXPECT_TRUE(registry.DelayedEntries().empty());
  EXPECT_EQ(registry.GetObject(index), nullptr);
  int found = 0;
  EXPECT_FALSE(registry.TryGetIndex(prop.get(), found));
  // Retired: the collected userdata does not free it.
  registry.RemoveObject(index);
  EXPECT_NE(registry.AddObject(std::make_shared<Thing>()), index);
}

TEST(ObjectRegistryTest, DelayedDestructionOfAReusedIndexLeavesTheNewObject) {
  ObjectRegistry registry;
  auto prop = std::make_shared<Prop>();
  const int index = registry.AddObject(prop);
  registry.DestroyDelayed(index, 0.1f);
  registry.RemoveObject(index);  // Lua collected the userdata meanwhile
  auto other = std::make_shared<Thing>();
  ASSERT_EQ(registry.AddObject(other), index);  // and the index went to another object
  registry.CollectDelayed(0.2f);
  EXPECT_TRUE(prop->IsDestroyed());
  EXPECT_EQ(registry.GetObject(index), other);
  int found = 0;
  ASSERT_TRUE(registry.TryGetIndex(other.get(), found));
  EXPECT_EQ(found, index);
  EXPECT_TRUE(registry.Pool().InUse(index));
}

TEST(ObjectRegistryTest, DelayedDestructionAcceptsOnlyLiveEngineObjects) {
  ObjectRegistry registry;
  const int thing = registry.AddObject(std::make_shared<Thing>());
  EXPECT_THROW(registry.DestroyDelayed(thing, 1), core::InvalidCastError);
  EXPECT_THROW(registry.DestroyDelayed(9999, 1), core::InvalidCastError);  // a boxed false
  registry.DestroyDelayed(ObjectPool::kNullIndex, 1);                       // null: nothing to do
  auto dead = std::make_shared<Prop>();
  dead->MarkDestroyed();
  registry.DestroyDelayed(registry.AddObject(dead), 1);
  EXPECT_TRUE(registry.DelayedEntries().empty());

  auto prop = std::make_shared<Prop>();
  const int index = registry.AddObject(prop);
  registry.DestroyDelayed(index, 1);
  EXPECT_TRUE(registry.RemoveDelayed(index));
  EXPECT_FALSE(registry.RemoveDelayed(index));
  registry.CollectDelayed(5);
  EXPECT_FALSE(prop->IsDestroyed());
}

TEST(ObjectRegistryTest, LogsRemovalsAndDestructionsWhenAsked) {
  std::vector<std::string> lines;
  ObjectRegistry registry([&](engine::LogType, const std::string& line) { lines.push_back(line); });
  const int quiet = registry.AddObject(std::make_shared<Prop>("quiet"));
  registry.RemoveObject(quiet);
  EXPECT_TRUE(lines.empty());
  registry.SetLogging(true);
  EXPECT_TRUE(registry.GetLogging());
  const int a = registry.AddObject(std::make_shared<Prop>("crate"));
  const int b = registry.AddObject(std::make_shared<Prop>("barrel"));
  registry.RemoveObject(a);
  registry.Destroy(b);
  registry.RemoveObject(a);  // nothing there any more: no line
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("crate"), std::string::npos);
  EXPECT_NE(lines[0].find("index " + std::to_string(a)), std::string::npos);
  EXPECT_NE(lines[1].find("barrel"), std::string::npos);
  EXPECT_NE(lines[1].find("index " + std::to_string(b)), std::string::npos);
}

TEST(ObjectRegistryTest, DisposeDropsObjectsButKeepsDelayedEntries) {
  ObjectRegistry registry;
  auto thing = std::make_shared<Thing>();
  std::weak_ptr<Thing> watch = thing;
  registry.AddObject(std::move(thing));
  auto prop = std::make_shared<Prop>();
  registry.DestroyDelayed(registry.AddObject(prop), 0.1f);
  registry.Dispose();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(registry.ReverseCount(), 0u);
  EXPECT_EQ(registry.DelayedEntries().size(), 1u);
  EXPECT_THROW(registry.AddObject(std::make_shared<Thing>()), core::NullReferenceError);
  registry.RemoveObject(2);  // a late collection is harmless
  registry.CollectDelayed(1);
  EXPECT_TRUE(prop->IsDestroyed());
}

// ---- Delayed destruction with the engine running ----------------------------

class ObjectRegistryEngineTest : public ::testing::Test {
 protected:
  engine::ManualClock clock;
  engine::Player player{clock};
};

// A behaviour whose OnDestroy schedules or cancels delayed destructions.
class Reactor : public engine::MonoBehaviour {
 public:
  std::function<void()> onDestroy;

 protected:
  void OnDestroy() override {
    if (onDestroy) onDestroy();
  }
};

TEST_F(ObjectRegistryEngineTest, DestructionMessagesMayChangeTheDelayedList) {
  ObjectRegistry registry;
  auto first = engine::GameObject::Create("first");
  auto second = engine::GameObject::Create("second");
  auto third = engine::GameObject::Create("third");
  const int i1 = registry.AddObject(first);
  const int i2 = registry.AddObject(second);
  const int i3 = registry.AddObject(third);
  auto reactor = first->AddComponent<Reactor>();
  reactor->onDestroy = [&] {
    registry.RemoveDelayed(i2);        // cancel one that is due as well
    registry.DestroyDelayed(i3, 10);  // and schedule a new one
  };
  registry.DestroyDelayed(i2, 0.1f);
  registry.DestroyDelayed(i1, 0.1f);
  registry.CollectDelayed(0.5f);
  EXPECT_TRUE(first->IsDestroyed());
  // Already taken out as due before the message ran, so it goes too.
  EXPECT_TRUE(second->IsDestroyed());
  ASSERT_EQ(registry.DelayedEntries().size(), 1u);
  EXPECT_EQ(registry.DelayedEntries()[0].index, i3);
  EXPECT_FALSE(third->IsDestroyed());
}

TEST_F(ObjectRegistryEngineTest, AFailedDestructionDoesNotStopTheOthers) {
  std::vector<std::string> errors;
  ObjectRegistry registry([&](engine::LogType type, const std::string& line) {
    if (type == engine::LogType::Exception) errors.push_back(line);
  });
  auto go = engine::GameObject::Create("holder");
  auto other = engine::GameObject::Create("other");
  // The engine refuses to destroy a Transform on its own.
  registry.DestroyDelayed(registry.AddObject(go->transform()), 0.1f);
  registry.DestroyDelayed(registry.AddObject(other), 0.1f);
  registry.CollectDelayed(0.2f);
  EXPECT_TRUE(other->IsDestroyed());
  EXPECT_FALSE(go->IsDestroyed());
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("transform"), std::string::npos);
  EXPECT_TRUE(registry.DelayedEntries().empty());
}

TEST_F(ObjectRegistryEngineTest, ParameterlessCollectReadsTheFrameDeltaTime) {
  ObjectRegistry registry;
  auto go = engine::GameObject::Create("timed");
  registry.DestroyDelayed(registry.AddObject(go), 0.25f);
  player.Step();
  int frames = 0;
  while (!go->IsDestroyed() && frames < 10) {
    clock.Advance(0.1);
    player.Step();
    registry.CollectDelayed();
    ++frames;
  }
  EXPECT_EQ(frames, 3);
}

// ---- The "__gc" callback and one registry per state ------------------------

class LuaStateTest : public ::testing::Test {
 protected:
  lua_State* Open() {
    lua_State* L = luaL_newstate();
    bridge_open_runtime(L);
    // A tagged class metatable whose "__gc" gives the index back.
    lua_newtable(L);
    lua_pushlightuserdata(L, bridge_get_class_tag_key());
    lua_pushinteger(L, 1);
    lua_rawset(L, -3);
    lua_pushcfunction(L, &ObjectRegistry::CollectObject);
    lua_setfield(L, -2, "__gc");
    lua_setfield(L, LUA_REGISTRYINDEX, "test.meta");
    contexts.push_back(std::make_unique<LuaContext>());
    contexts.back()->AttachTo(L);
    states.push_back(L);
    return L;
  }
  // The registry the state reaches through its context.
  static ObjectRegistry* RegistryOf(lua_State* L) {
    LuaContext* context = LuaContext::Find(L);
    return context ? context->Objects() : nullptr;
  }
  // Leaves a new userdata for `index` on the stack.
  static void PushUserdata(lua_State* L, int index) {
    bridge_new_object_userdata(L, index);
    lua_getfield(L, LUA_REGISTRYINDEX, "test.meta");
    lua_setmetatable(L, -2);
  }
  static void Collect(lua_State* L) {
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
  }
  void TearDown() override {
    for (lua_State* L : states) lua_close(L);
  }
  // Declared first: the states close while their contexts still live.
  std::vector<std::unique_ptr<LuaContext>> contexts;
  std::vector<lua_State*> states;
};

TEST_F(LuaStateTest, CollectedUserdataGivesItsIndexBack) {
  lua_State* L = Open();
  ObjectRegistry registry;
  registry.AttachTo(L);
  auto thing = std::make_shared<Thing>();
  std::weak_ptr<Thing> watch = thing;
  const int index = registry.AddObject(std::move(thing));
  PushUserdata(L, index);
  lua_setglobal(L, "keep");
  Collect(L);
  EXPECT_TRUE(registry.Pool().InUse(index));  // still referenced
  lua_pushnil(L);
  lua_setglobal(L, "keep");
  Collect(L);
  EXPECT_FALSE(registry.Pool().InUse(index));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(registry.AddObject(std::make_shared<Thing>()), index);

  // A userdata that stands for nothing (the null index, a foreign value) is
  // ignored.
  PushUserdata(L, ObjectPool::kNullIndex);
  lua_newuserdata(L, 16);
  Collect(L);
  EXPECT_TRUE(registry.Pool().InUse(index));
  registry.DetachFrom(L);
}

// Scripts can call "__gc" themselves: on a userdata that lives on, or again
// on one already collected (kept by a finalizer of the script's own).
// Neither may give back an index a live userdata still stands for.
TEST_F(LuaStateTest, AFinalizerCalledByHandOrASecondTimeGivesNothingBack) {
  lua_State* L = Open();
  ObjectRegistry registry;
  registry.AttachTo(L);
  lua_getfield(L, LUA_REGISTRYINDEX, "test.meta");
  const int metaRef = luaL_ref(L, LUA_REGISTRYINDEX);
  const auto push = [&](const char* global) {
    bridge_new_cached_userdata(L, metaRef, registry.AddObject(std::make_shared<Thing>()));
    const int index = bridge_object_index_of(L, -1);
    lua_setglobal(L, global);
    return index;
  };
  const auto run = [&](const char* chunk) {
    if (luaL_dostring(L, chunk) != 0) ADD_FAILURE() << lua_tostring(L, -1);
    lua_settop(L, 0);
  };
  const int first = push("o");
  run("local collect = getmetatable(o).__gc collect(o) collect(o) coroutine.wrap(collect)(o)");
  EXPECT_TRUE(registry.Pool().InUse(first));
  EXPECT_EQ(registry.AddObject(std::make_shared<Thing>()), first + 1);  // nothing was freed

  run(R"(
    local meta = getmetatable(o)
    collect = meta.__gc
    meta.__gc = function(u) collect(u) kept = u end
    o = nil
  )");
  Collect(L);
  EXPECT_FALSE(registry.Pool().InUse(first));
  run("getmetatable(kept).__gc = collect");
  const int second = push("p");
  ASSERT_EQ(second, first);  // the freed index went to the next object
  run("collect(kept)");
  EXPECT_TRUE(registry.Pool().InUse(second));

  // Closing the state still gives back what lives.
  lua_close(L);
  states.clear();
  EXPECT_FALSE(registry.Pool().InUse(second));
}

TEST_F(LuaStateTest, EachStateReachesOnlyItsOwnRegistry) {
  lua_State* mainState = Open();
  lua_State* secondState = Open();
  lua_State* bare = Open();
  ObjectRegistry mainRegistry;
  ObjectRegistry secondRegistry;
  mainRegistry.AttachTo(mainState);
  secondRegistry.AttachTo(secondState);
  EXPECT_EQ(RegistryOf(mainState), &mainRegistry);
  EXPECT_EQ(RegistryOf(secondState), &secondRegistry);
  EXPECT_EQ(RegistryOf(bare), nullptr);
  lua_State* thread = lua_newthread(mainState);
  EXPECT_EQ(RegistryOf(thread), &mainRegistry);  // coroutines share it
  lua_pop(mainState, 1);

  // Both registries hand out index 2; collecting the second state's
  // userdata must leave the main state's object alone.
  const int inMain = mainRegistry.AddObject(std::make_shared<Thing>());
  const int inSecond = secondRegistry.AddObject(std::make_shared<Thing>());
  ASSERT_EQ(inMain, inSecond);
  PushUserdata(secondState, inSecond);
  Collect(secondState);
  EXPECT_TRUE(mainRegistry.Pool().InUse(inMain));
  EXPECT_FALSE(secondRegistry.Pool().InUse(inSecond));

  // A state without a registry collects without effect.
  PushUserdata(bare, inMain);
  Collect(bare);
  EXPECT_TRUE(mainRegistry.Pool().InUse(inMain));

  // Detaching only detaches the registry that is attached.
  secondRegistry.DetachFrom(mainState);
  EXPECT_EQ(RegistryOf(mainState), &mainRegistry);
  mainRegistry.DetachFrom(mainState);
  secondRegistry.DetachFrom(secondState);
  EXPECT_EQ(RegistryOf(mainState), nullptr);
}

TEST_F(LuaStateTest, ClosingTheStateReturnsEveryIndex) {
  lua_State* L = Open();
  ObjectRegistry registry;
  registry.AttachTo(L);
  std::vector<int> indices;
  for (int i = 0; i < 5; ++i) {
    indices.push_back(registry.AddObject(std::make_shared<Thing>()));
    PushUserdata(L, indices.back());
  }
  lua_close(L);
  states.clear();
  for (int index : indices) EXPECT_FALSE(registry.Pool().InUse(index));
  EXPECT_EQ(registry.ReverseCount(), 0u);
  registry.Dispose();
}

}  // namespace
}  // namespace moon::lua
