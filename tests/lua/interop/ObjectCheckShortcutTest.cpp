// The object checks recognise an object userdata by a class metatable they
// have verified before. These cases make sure that the shortcut accepts and
// refuses exactly what the full test does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lua/interop/LuaContext.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/ObjectRegistry.h"
#include "support/LuaStackFixture.h"

namespace moon::lua::stacktest {
namespace {

// Pushes objects into a started VM and runs each kind of check on them before and after their
// class metatable becomes known to the registry, expecting the same answer both times. Pushed
// values stay on the Lua stack for the whole case, so later checks address them by the positions
// saved when they were pushed. The key to the shortcut is the metatable's address, which a
// successful check records and which objects of one class share. The last case drives the registry
// alone with plain addresses, to pin down when that record is dropped.
class ObjectCheckShortcutTest : public LuaStackFixture {
 protected:
  int PushObject(const std::shared_ptr<core::Object>& object) {
    LuaStack::PushByRuntimeType(L, object);
    return lua_gettop(L);
  }
  const void* MetatableOf(int pos) {
    // The value at `pos` must have a metatable: without one nothing is pushed here, and the pop
    // below would take a value of the caller's.
    lua_getmetatable(L, pos);
    const void* metatable = lua_topointer(L, -1);
    lua_pop(L, 1);
    return metatable;
  }
  // The argument error text of `check`, or "" when it accepts.
  template <class Check>
  std::string ErrorOf(Check check) {
    try {
      check();
    } catch (const LuaError& e) {
      return e.what();
    }
    return {};
  }
};

TEST_F(ObjectCheckShortcutTest, AKnownClassMetatableStillLeavesTheTypeTestToTheObject) {
  auto animal = std::make_shared<Animal>();
  auto dog = std::make_shared<Dog>();
  auto wolf = std::make_shared<Wolf>();  // pushed with the Dog class metatable
  const int animalPos = PushObject(animal);
  const int dogPos = PushObject(dog);
  const int wolfPos = PushObject(wolf);
  lua_pushnil(L);
  const int nilPos = lua_gettop(L);
  // Pushing an object does not make its metatable known; the first successful check does.
  EXPECT_FALSE(vm_->Objects().IsKnownClassMetatable(MetatableOf(dogPos)));

  for (int round = 0; round < 2; ++round) {  // the second round takes the shortcut
    SCOPED_TRACE(round);
    EXPECT_EQ(LuaStack::CheckObjectRaw<Animal>(L, dogPos), dog.get());
    // Wolf shares the Dog metatable, so the check above has already made it known in round 0.
    EXPECT_EQ(LuaStack::CheckObjectRaw<Dog>(L, wolfPos), wolf.get());
    EXPECT_EQ(LuaStack::CheckObject<Animal>(L, animalPos), animal);
    // Nil passes as a null object instead of raising an error.
    EXPECT_EQ(LuaStack::CheckObjectRaw<Dog>(L, nilPos), nullptr);
    EXPECT_EQ(LuaStack::ToObject(L, wolfPos), wolf);
    // The Animal metatable is known by now, yet it must not let an Animal pass as a Dog.
    EXPECT_NE(ErrorOf([&] { LuaStack::CheckObjectRaw<Dog>(L, animalPos); })
                  .find("StackTest.Dog expected, got StackTest.Animal"),
              std::string::npos);
    EXPECT_TRUE(vm_->Objects().IsKnownClassMetatable(MetatableOf(dogPos)));
    EXPECT_TRUE(vm_->Objects().IsKnownClassMetatable(MetatableOf(animalPos)));
  }
}

TEST_F(ObjectCheckShortcutTest, UserdataThatOnlyLookLikeObjectsAreRefused) {
  auto dog = std::make_shared<Dog>();
  const int dogPos = PushObject(dog);
  ASSERT_EQ(LuaStack::CheckObjectRaw<Dog>(L, dogPos), dog.get());  // the metatable is known now
  const std::int32_t index = LuaApi::RawNetObj(L, dogPos);

  // Zero bytes leave no room for an index, so the metatable alone must not lead to a read.
  lua_newuserdata(L, 0);  // the class metatable on a userdata of another size
  lua_getmetatable(L, dogPos);
  lua_setmetatable(L, -2);
  const int empty = lua_gettop(L);
  std::memcpy(lua_newuserdata(L, sizeof index), &index, sizeof index);  // the index under a foreign metatable
  lua_newtable(L);
  lua_setmetatable(L, -2);
  const int foreign = lua_gettop(L);
  // This points at the same valid index, but a light userdata has no metatable of its own.
  lua_pushlightuserdata(L, const_cast<std::int32_t*>(&index));
  const int light = lua_gettop(L);

  for (const int pos : {empty, foreign, light}) {
    SCOPED_TRACE(pos);
    EXPECT_NE(ErrorOf([&] { LuaStack::CheckObjectRaw<Dog>(L, pos); }).find("StackTest.Dog expected, got "),
              std::string::npos);
    EXPECT_NE(ErrorOf([&] { LuaStack::CheckObject<Dog>(L, pos); }), "");
    EXPECT_EQ(LuaStack::ToObject(L, pos), nullptr);
  }
}

TEST_F(ObjectCheckShortcutTest, EngineObjectsAndPeerProxiesAfterTheShortcut) {
  auto live = std::make_shared<Puppet>();
  auto gone = std::make_shared<Puppet>();
  const int livePos = PushObject(live);
  const int gonePos = PushObject(gone);
  // Both puppets share a metatable, so this check makes it known for `gone` too.
  ASSERT_EQ(LuaStack::CheckObjectRaw<Puppet>(L, livePos), live.get());
  // Destroyed after the push: the userdata and its metatable are unchanged, and only the object
  // can tell.
  gone->MarkDestroyed();
  EXPECT_NE(ErrorOf([&] { LuaStack::CheckObjectRaw<Puppet>(L, gonePos); })
                .find("the StackTest.Puppet object has been destroyed"),
            std::string::npos);
  // Refusing one instance must not affect another of the same class.
  EXPECT_EQ(LuaStack::CheckObjectRaw<Puppet>(L, livePos), live.get());

  lua_pushvalue(L, livePos);
  lua_setglobal(L, "live");
  Run("peer = {} bridge.setpeer(live, peer)");
  // The value read from the peer must lead to the same C++ object as the userdata itself.
  Push("peer.base");
  EXPECT_EQ(LuaStack::CheckObjectRaw<Puppet>(L, lua_gettop(L)), live.get());
}

TEST(ObjectRegistryClassMetatables, RememberedUntilDisposedOrAttachedElsewhere) {
  ObjectRegistry registry;
  std::vector<std::int64_t> tables(300);  // stand-ins for 8-byte aligned tables
  for (std::size_t i = 0; i < 200; ++i) registry.RememberClassMetatable(&tables[i]);
  registry.RememberClassMetatable(&tables[7]);  // twice is once
  // Addresses 0 to 199 were remembered and 200 to 299 never were, so a false match fails as surely
  // as a lost entry.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(registry.IsKnownClassMetatable(&tables[i]), i < 200) << i;
  }
  registry.Dispose();
  EXPECT_FALSE(registry.IsKnownClassMetatable(&tables[0]));

  registry.RememberClassMetatable(&tables[1]);
  lua_State* L = luaL_newstate();
  LuaContext context;
  context.AttachTo(L);
  registry.AttachTo(L);
  // Attaching forgets index 1, since another state may place an unrelated table at a remembered
  // address.
  EXPECT_FALSE(registry.IsKnownClassMetatable(&tables[1]));
  registry.RememberClassMetatable(&tables[2]);
  registry.DetachFrom(L);
  EXPECT_FALSE(registry.IsKnownClassMetatable(&tables[2]));
  // The state closes before `context` goes out of scope, so the context outlives it.
  lua_close(L);
}

}  // namespace
}  // namespace moon::lua::stacktest
