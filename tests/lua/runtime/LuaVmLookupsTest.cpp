/*
 * Checks how a started VM turns script values and dotted paths into shared handles, and how it
 * finds metatables and enum objects for C++ types. The handle tests follow one pattern: a chunk
 * defines globals, lookups return handles, and pointer equality with the holder count shows
 * whether a lookup met a cached handle or made a new one. The fixture installs a recording log
 * sink, so tests can also assert which messages appeared and at which level. Several tests compare
 * the stack top at the end with the start, because lookups must leave the Lua stack balanced.
 */
#include <gtest/gtest.h>

#include "RuntimeTestSupport.h"

#include <memory>
#include <string>
#include <vector>

#include "core/TypeInfo.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaThreadRef.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::lua {
namespace {

// Keeps each line together with its log type, so a test can tell a warning from a plain log line
// that has the same text.
class LogLines final : public core::Object, public LuaLogSink {
 public:
  void Receive(const std::string& line, const std::string&, int logType) override {
    lines.push_back({line, logType});
  }
  int Count(const std::string& text, int logType) const {
    int count = 0;
    // The bool result adds 0 or 1, so this counts matching lines, not occurrences within a line.
    // With {"Dog", 2} and {"Dog", 3} stored, Count("Dog", 2) is 1.
    for (const auto& [line, type] : lines) count += type == logType && line.find(text) != std::string::npos;
    return count;
  }
  std::vector<std::pair<std::string, int>> lines;
};

constexpr int kWarning = 2;
constexpr int kLog = 3;

class LuaVmLookupsTest : public test::StartedVmTest {
 protected:
  // gtest constructs the fixture before it calls SetUp, so receiver_ already names this sink when
  // the set-up code runs.
  LuaVmLookupsTest() : log_(std::make_shared<LogLines>()) { receiver_ = log_; }

  // The same object as receiver_, kept under its concrete type so that tests can call Count.
  std::shared_ptr<LogLines> log_;
};

TEST_F(LuaVmLookupsTest, OneLuaFunctionIsOneCachedHandleUnderEveryPath) {
  vm_->DoString(
      "function hello() return 'hi' end\n"
      "game = { ui = { greet = hello, label = 'x' } }");
  const int top = vm_->GetTop();
  auto first = vm_->GetFunction("hello");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetName(), "hello");
  auto again = vm_->GetFunction("hello");
  EXPECT_EQ(again, first);
  // Each successful lookup adds one holder to the shared handle: two lookups, count 2. The
  // expected counts below rise by one per lookup up to 5.
  EXPECT_EQ(first->GetCount(), 2);

  // Another path to the same value: the same handle, found by its number.
  auto nested = vm_->GetFunction("game.ui.greet");
  EXPECT_EQ(nested, first);
  EXPECT_EQ(first->GetCount(), 3);
  EXPECT_EQ(vm_->GetFunction("game.ui.greet"), first);  // now cached by this path too
  // The temporary pointer from the line before is already gone, yet its holder stays counted.
  // Holders are given back by Release, not by dropping a copy of the shared_ptr.
  EXPECT_EQ(first->GetCount(), 4);

  // As an argument from Lua, by reference: the same handle again.
  vm_->GetGlobal("hello");
  auto byRef = vm_->CheckLuaFunction(-1);
  vm_->Pop(1);
  EXPECT_EQ(byRef, first);
  EXPECT_EQ(first->GetCount(), 5);

  auto table = vm_->GetTable("game.ui");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(vm_->GetTable("game.ui"), table);
  EXPECT_EQ(table->GetCount(), 2);
  vm_->GetGlobal("game");
  // The field goes on top of its table, so -1 is game.ui and two values have to be popped
  // afterwards.
  vm_->GetField(-1, "ui");
  EXPECT_EQ(vm_->CheckLuaTable(-1), table);
  vm_->Pop(2);
  EXPECT_EQ(vm_->GetTop(), top);
}

TEST_F(LuaVmLookupsTest, AReleasedHandleIsReplacedAndItsNumberServesTheNewOne) {
  vm_->DoString(
      "counter = 0\n"
      "function bump() counter = counter + 1 return counter end\n"
      "alias = { bump = bump }");
  auto first = vm_->GetFunction("bump");
  EXPECT_EQ(vm_->GetFunction("alias.bump"), first);
  // Two lookups made two holders, so the handle dies only at the second Release: 2, 1, 0.
  first->Release();
  first->Release();
  ASSERT_FALSE(first->IsAlive());

  // Both paths still name the released handle: each lookup drops it and
  // resolves the value again instead of failing.
  auto second = vm_->GetFunction("alias.bump");
  ASSERT_NE(second, nullptr);
  // The test still owns the dead handle through `first`, so its address cannot be reused and this
  // comparison really proves a new object.
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->IsAlive());
  EXPECT_EQ(vm_->GetFunction("bump"), second);
  // A result of 1 shows that the new handle calls the real function for the first time: counter
  // goes from 0 to 1.
  EXPECT_DOUBLE_EQ(second->Invoke(nullptr)->at(0).ToDouble(), 1.0);
  vm_->PushLuaFunction("bump", true);
  EXPECT_TRUE(vm_->IsFunction(-1));
  vm_->Pop(1);

  // The released number may be handed out again for another value: the
  // by-reference cache must give a handle of the new value, not the old one.
  vm_->DoString("other = {}");
  second->Dispose(true);
  // The table exists already but gets its reference number only in CheckLuaTable, after the
  // Dispose above gave one back. That order is what makes reuse of the number possible here.
  vm_->GetGlobal("other");
  auto table = vm_->CheckLuaTable(-1);
  vm_->Pop(1);
  ASSERT_NE(table, nullptr);
  // Writing through the handle and reading back through Lua proves that the handle reaches the new
  // table and not the old function.
  table->SetItem("k", "v");
  EXPECT_EQ(vm_->DoString("return other.k")->at(0).Get<std::string>(), "v");

  // The table cache behaves the same.
  auto ui = vm_->GetTable("alias");
  ui->Dispose(true);
  auto uiAgain = vm_->GetTable("alias");
  ASSERT_NE(uiAgain, nullptr);
  EXPECT_TRUE(uiAgain->IsAlive());
  ASSERT_TRUE(vm_->PushLuaTable("alias", true));
  vm_->Pop(1);
}

TEST_F(LuaVmLookupsTest, KindMismatchesMissingPathsAndGlobalNames) {
  vm_->DoString(
      "function f() end\n"
      "rawset(_G, '.dotted', function() return 'global' end)\n"
      "t = { notAFunction = 5 }");
  const int top = vm_->GetTop();
  // The caches are weak: the handles must be held for the entries to stay.
  auto f = vm_->GetFunction("f");
  ASSERT_NE(f, nullptr);
  // A path that is cached as the other kind of handle throws. A path whose value merely has the
  // wrong type, like t.notAFunction = 5 below, gives null instead.
  EXPECT_THROW(vm_->GetTable("f"), LuaError);
  auto t = vm_->GetTable("t");
  ASSERT_NE(t, nullptr);
  EXPECT_THROW(vm_->GetFunction("t"), LuaError);
  EXPECT_THROW(vm_->PushLuaFunction("t", true), LuaError);

  // Only a dot after the first character splits a path.
  auto dotted = vm_->GetFunction(".dotted");
  ASSERT_NE(dotted, nullptr);
  EXPECT_EQ(dotted->Invoke(nullptr)->at(0).Get<std::string>(), "global");

  EXPECT_EQ(vm_->GetFunction("t.notAFunction"), nullptr);
  EXPECT_EQ(vm_->GetFunction("no.such.path"), nullptr);
  EXPECT_EQ(vm_->GetTable("no.table"), nullptr);
  // The false argument turns the report of a missing path off; the check on "quiet" below covers
  // both log levels.
  EXPECT_EQ(vm_->GetFunction("quiet", false), nullptr);
  // The two lookups report a missing path at different levels: a function as a plain log line, a
  // table as a warning.
  EXPECT_EQ(log_->Count("no.such.path", kLog), 1);
  EXPECT_EQ(log_->Count("no.table", kWarning), 1);
  EXPECT_EQ(log_->Count("quiet", kLog) + log_->Count("quiet", kWarning), 0);

  EXPECT_THROW(vm_->RequireRef("missing.fn"), LuaError);
  // This is a bare reference number with no handle around it, so the caller has to give it back
  // with Unref.
  const std::int32_t plain = vm_->RequireRef("f");
  EXPECT_GT(plain, 0);
  vm_->Unref(plain);
  EXPECT_EQ(vm_->GetTop(), top);
}

TEST_F(LuaVmLookupsTest, GlobalPathsReadAndWriteThroughNestedTables) {
  const int top = vm_->GetTop();
  vm_->SetGlobalPath("score", 12);
  // Neither a nor a.b exists yet; the write creates both tables on its way to c.
  vm_->SetGlobalPath("a.b.c", "deep");
  EXPECT_EQ(vm_->DoString("return a.b.c")->at(0).Get<std::string>(), "deep");
  EXPECT_DOUBLE_EQ(vm_->GetRefByPath("score").ToDouble(), 12.0);
  EXPECT_EQ(vm_->GetRefByPath("a.b.c").Get<std::string>(), "deep");
  // Reading is lenient where writing is not: a missing last key and a missing first table both
  // read as null, without an error.
  EXPECT_TRUE(vm_->GetRefByPath("a.b.none").IsNull());
  EXPECT_TRUE(vm_->GetRefByPath("none.b.c").IsNull());
  auto b = std::dynamic_pointer_cast<LuaTableRef>(vm_->GetRefByPath("a.b").AsObject());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetItem("c").Get<std::string>(), "deep");

  vm_->DoString("blocked = 5");
  try {
    vm_->SetGlobalPath("blocked.b.c", 1);
    FAIL() << "expected LuaError";
  } catch (const LuaError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("blocked"), std::string::npos) << text;
    // The message has to name the part of the path that blocked the walk and nothing beyond it, so
    // "blocked" must occur but "blocked.b" must not.
    EXPECT_EQ(text.find("blocked.b"), std::string::npos) << text;
  }
  vm_->DoString("x = { y = 'leaf' }");
  EXPECT_THROW(vm_->SetGlobalPath("x.y.z", 1), LuaError);
  EXPECT_DOUBLE_EQ(vm_->DoString("return blocked")->at(0).ToDouble(), 5.0);

  // The final store is protected: a __newindex error is a LuaError.
  vm_->DoString("guarded = setmetatable({}, { __newindex = function() error('read only') end })");
  EXPECT_THROW(vm_->SetGlobalPath("guarded.k", 1), LuaError);
  EXPECT_EQ(vm_->GetTop(), top);
}

TEST_F(LuaVmLookupsTest, PrintTableLogsEveryPairAndKeepsTheHandle) {
  vm_->DoString("inventory = { sword = 1, shield = 2 }");
  auto held = vm_->GetTable("inventory");
  // Taken before the call, because PrintTable has to give back any holder it takes on a handle
  // that is already cached.
  const int holders = held->GetCount();
  vm_->PrintTable("inventory");
  EXPECT_EQ(log_->Count("sword", kLog), 1);
  EXPECT_EQ(log_->Count("shield", kLog), 1);
  EXPECT_TRUE(held->IsAlive());
  EXPECT_EQ(held->GetCount(), holders);
  EXPECT_DOUBLE_EQ(held->GetItem("shield").ToDouble(), 2.0);
  vm_->PrintTable("nothing.here");
  EXPECT_EQ(log_->Count("nothing.here", kWarning), 1);
  EXPECT_EQ(vm_->GetTop(), 0);
}

TEST_F(LuaVmLookupsTest, CheckRefNotNullRejectsNullAndReleasedHandles) {
  vm_->DoString("function f() end");
  auto f = vm_->GetFunction("f");
  EXPECT_NO_THROW(LuaVm::CheckRefNotNull(f.get(), "%s is null", "f"));
  EXPECT_THROW(LuaVm::CheckRefNotNull(nullptr, "%s is null", "none"), LuaError);
  // The pointer stays non-null after this, so the check below passes only if CheckRefNotNull also
  // looks at the state of the handle.
  f->Dispose(true);
  try {
    LuaVm::CheckRefNotNull(f.get(), "callback %s is gone", "onTick");
    FAIL() << "expected LuaError";
  } catch (const LuaError& error) {
    EXPECT_NE(std::string(error.what()).find("callback onTick is gone"), std::string::npos);
  }
}

// The function-local static creates the type once, so later calls return the same address. That
// matters because types are compared and linked as bases by address: Puppy derives from Dog, Dog
// from Animal, Animal from Object.
const core::TypeInfo& Animal() {
  static const auto type = core::TypeInfo::CreateClass("Animal", "LookupTest", &core::Object::StaticType());
  return *type;
}
const core::TypeInfo& Dog() {
  static const auto type = core::TypeInfo::CreateClass("Dog", "LookupTest", &Animal());
  return *type;
}
const core::TypeInfo& Puppy() {
  static const auto type = core::TypeInfo::CreateClass("Puppy", "LookupTest", &Dog());
  return *type;
}

TEST_F(LuaVmLookupsTest, UnregisteredTypesUseTheNearestRegisteredBaseAndWarnOnce) {
  vm_->BeginModule(nullptr);
  vm_->BeginClass(Animal(), &core::Object::StaticType());
  vm_->EndClass();
  vm_->EndModule();
  const std::int32_t animal = vm_->GetMetaReference(&Animal());
  ASSERT_GT(animal, 0);
  // The plain lookup knows exact matches only and answers -1. The lookup below climbs from Puppy
  // over Dog to Animal and returns Animal's reference.
  EXPECT_EQ(vm_->GetMetaReference(&Puppy()), -1);
  EXPECT_EQ(vm_->GetMissMetaReference(&Puppy()), animal);
  EXPECT_EQ(vm_->GetMissMetaReference(&Puppy()), animal);
  EXPECT_EQ(LuaVm::GetTypeMetatableStatic(vm_->GetState(), &Dog()), animal);
  EXPECT_EQ(log_->Count("Puppy", kWarning), 1);
  // Dog is warned about because it was asked for itself one step earlier; the walk from Puppy
  // through Dog adds no line that mentions it.
  EXPECT_EQ(log_->Count("Dog", kWarning), 1);

  // The walk's stops: the value-type root and a static class end it.
  EXPECT_EQ(vm_->GetBaseType(&Puppy()), &Dog());
  EXPECT_EQ(vm_->GetBaseType(&core::TypeInfo::ValueTypeRoot()), nullptr);
  const auto helpers = core::TypeInfo::CreateClass("Helpers", "LookupTest", &core::Object::StaticType(),
                                                   core::TypeFlags::Abstract | core::TypeFlags::Sealed);
  EXPECT_EQ(vm_->GetBaseType(helpers.get()), nullptr);
  // A static class has no base to climb to, yet it still ends up with Object's metatable.
  EXPECT_EQ(vm_->GetMissMetaReference(helpers.get()), vm_->GetMetaReference(&core::Object::StaticType()));
}

TEST_F(LuaVmLookupsTest, EqualEnumValuesAreOneObjectAndOneUserdata) {
  static const auto mode = core::TypeInfo::CreateEnum("Mode", "LookupTest", core::TypeOf<int>(), {{"A", 0}, {"B", 1}});
  const core::EnumValue b1{mode.get(), 1};
  const core::EnumValue b2{mode.get(), 1};
  const core::EnumValue a{mode.get(), 0};
  EXPECT_EQ(vm_->GetEnumObject(b1), vm_->GetEnumObject(b2));
  EXPECT_NE(vm_->GetEnumObject(b1), vm_->GetEnumObject(a));
  std::shared_ptr<core::Object> interned;
  // The return value is the metatable reference, while the shared enum object comes back through
  // the last argument.
  EXPECT_EQ(LuaVm::GetInternedTypeMetaRef(vm_->GetState(), b2, interned), vm_->EnumMetatable());
  EXPECT_EQ(interned, vm_->GetEnumObject(b1));

  vm_->PushCachedTypeObject(b1);
  vm_->PushCachedTypeObject(b2);
  vm_->PushCachedTypeObject(a);
  // From the bottom the stack holds b1, b2, a, so -3 and -2 are the equal pair and -1 is the
  // different value.
  EXPECT_TRUE(vm_->RawEqual(-3, -2));
  EXPECT_FALSE(vm_->RawEqual(-3, -1));
  vm_->Pop(3);
}

}  // namespace
}  // namespace moon::lua
