// The registration interface: class chains built out of order, type names,
// preload entries bound to types, namespace modules.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaVm.h"
#include "support/TestScript.h"

namespace moon::lua {
namespace {

// Two levels under core::Object let one object test the whole lookup: the tests register Speak on
// Animal only and Fetch on Dog only, so whichever call succeeds on a Dog shows which table
// answered.
class Animal : public core::Object {
  MOON_OBJECT(Animal)
};
class Dog final : public Animal {
  MOON_OBJECT(Dog)
};

MOON_DEFINE_TYPE(Animal, "RegTest", core::Object)
MOON_DEFINE_TYPE(Dog, "RegTest", Animal)

int Speak(lua_State* L) {
  ::lua_pushstring(L, "woof");
  // The returned number tells Lua how many values on top of the stack are results, so it has to
  // match the pushes above.
  return 1;
}
int Fetch(lua_State* L) {
  ::lua_pushnumber(L, 7);
  return 1;
}
int OpenFirst(lua_State* L) {
  ::lua_pushstring(L, "first");
  return 1;
}
int OpenSecond(lua_State* L) {
  ::lua_pushstring(L, "second");
  return 1;
}

// Enum values as the bindings give them: a getter per value, counted so that
// a test sees whether the enum table cached the first read.
int mondayReads = 0;
int Monday(lua_State* L) {
  ++mondayReads;
  ::lua_pushinteger(L, 1);
  return 1;
}
int Friday(lua_State* L) {
  ::lua_pushinteger(L, 5);
  return 1;
}
// Hands its argument back unchanged, so the script's E.IntToEnum(E.Friday) == E.Friday comes down
// to 5 == 5.
int IntToWeekday(lua_State* L) {
  ::lua_pushvalue(L, 1);
  return 1;
}

class RegistrationTest : public ::testing::Test {
 protected:
  // Members are constructed in the order they are declared, so this one sets the Lua library
  // folder before vm_ is built. Setting it in SetUp, or declaring it below vm_, would come after
  // the LuaVm constructor has already run.
  struct LualibFolder {
    LualibFolder() { LuaVm::SetLualibFolder(MOON_LUALIB_DIR); }
  } lualib_;
  LuaVm vm_;
};

TEST_F(RegistrationTest, DerivedBeforeBaseSharesOneChain) {
  vm_.BeginModule(nullptr);
  vm_.BeginModule("RegTest");
  // Dog names Animal as its base while Animal has not been registered. The reference is kept for
  // two later uses: to compare with the one from reopening Dog, and to push a Dog object.
  const std::int32_t dogRef = vm_.BeginClass(Dog::StaticType(), &Animal::StaticType());
  vm_.RegFunction("Fetch", &Fetch);
  vm_.EndClass();
  // The base got a placeholder at once, and its own registration reuses it.
  const std::int32_t placeholder = vm_.GetMetaReference(&Animal::StaticType());
  EXPECT_GT(placeholder, 0);
  EXPECT_EQ(vm_.GetTypeByRef(placeholder), &Animal::StaticType());
  EXPECT_EQ(vm_.BeginClass(Animal::StaticType(), &core::Object::StaticType()), placeholder);
  vm_.RegFunction("Speak", &Speak);
  vm_.EndClass();
  // A second registration of a type reopens its table instead of failing.
  EXPECT_EQ(vm_.BeginClass(Dog::StaticType(), &Animal::StaticType()), dogRef);
  // Added during the second opening, while Fetch came from the first. The script reads both, so
  // reopening must keep what the table already held.
  vm_.RegConstantBool("loyal", true);
  vm_.EndClass();
  // One EndModule for each BeginModule, the inner "RegTest" first and then the globals; the depth
  // and stack checks below fail if a pair is left open.
  vm_.EndModule();
  vm_.EndModule();
  EXPECT_EQ(vm_.ModuleDepth(), 0);
  EXPECT_EQ(vm_.GetTop(), 0);
  vm_.Start();

  lua_State* L = vm_.GetState();
  // dogRef ties the pushed object to Dog's table. lua_setglobal then pops it, so the stack is
  // level again before the script runs.
  LuaStack::PushUserData(L, std::make_shared<Dog>(), dogRef);
  lua_setglobal(L, "rex");
  // Fetch is found on Dog itself, while Speak is reached through Dog's base. The last value asks
  // Animal for a function that only Dog has.
  auto results = vm_.DoString("return rex:Speak(), rex:Fetch(), RegTest.Dog.loyal, RegTest.Animal.Fetch");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ((*results)[0], core::Variant("woof"));
  EXPECT_EQ((*results)[1], core::Variant(7.0));
  EXPECT_EQ((*results)[2], core::Variant(true));
  EXPECT_TRUE((*results)[3].IsNull());  // the chain goes up only
}

TEST_F(RegistrationTest, EnumValuesAreReadOnceCachedAndCannotBeAssigned) {
  auto weekday = core::TypeInfo::CreateEnum("Weekday", "RegTest", core::TypeOf<std::int32_t>(),
                                            {{"Monday", 1}, {"Friday", 5}});
  // The failed call must also leave the stack as it found it, since the real registration below
  // starts from the same VM.
  EXPECT_THROW(vm_.BeginEnum(*weekday), LuaError);  // no module open
  EXPECT_EQ(vm_.GetTop(), 0);

  vm_.BeginModule(nullptr);
  vm_.BeginModule("RegTest");
  const std::int32_t reference = vm_.BeginEnum(*weekday);
  vm_.RegVar("Monday", &Monday, nullptr);
  vm_.RegVar("Friday", &Friday, nullptr);
  vm_.RegFunction("IntToEnum", &IntToWeekday);
  vm_.EndEnum();
  vm_.EndModule();
  vm_.EndModule();
  EXPECT_EQ(vm_.ModuleDepth(), 0);
  EXPECT_EQ(vm_.GetTop(), 0);
  EXPECT_GT(reference, 0);
  EXPECT_EQ(vm_.GetTypeByRef(reference), weekday.get());
  vm_.Start();

  // The counter is shared by the whole program, so it is cleared after registration; the 1
  // expected below then counts only reads made by the script.
  mondayReads = 0;
  auto results = vm_.DoString(
      "local E = RegTest.Weekday "
      "return E.Monday, E.Friday, E.Monday, E.Friday > E.Monday, E.IntToEnum(E.Friday) == E.Friday, "
      "E.Sunday == nil, package.loaded['RegTest.Weekday'] == E");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->size(), 7u);
  EXPECT_EQ((*results)[0], core::Variant(1.0));
  EXPECT_EQ((*results)[1], core::Variant(5.0));
  EXPECT_EQ((*results)[2], core::Variant(1.0));
  // Indexes 3 to 6 are the four comparisons in the script, such as 5 > 1 for E.Friday > E.Monday;
  // the index is printed to tell which one failed.
  for (std::size_t i = 3; i < results->size(); ++i) EXPECT_EQ((*results)[i], core::Variant(true)) << i;
  EXPECT_EQ(mondayReads, 1);  // the second read came from the cache

  // Neither a value nor a new name can be assigned, and the value stays.
  for (const char* assignment : {"RegTest.Weekday.Monday = 3", "RegTest.Weekday.Sunday = 7"}) {
    // ADD_FAILURE records the failure without throwing, so the handler below does not catch it and
    // the loop still tries the second assignment. The message is searched for rather than compared
    // whole, which allows other text around it.
    try {
      vm_.DoString(assignment);
      ADD_FAILURE() << assignment << " was accepted";
    } catch (const LuaError& error) {
      EXPECT_NE(std::string(error.what()).find(
                    "the left-hand side of an assignment must be a variable, a property or an indexer"),
                std::string::npos)
          << error.what();
    }
  }
  // rawget skips metamethods, so a null here shows that Sunday was never stored in the table
  // itself, not merely hidden by a lookup rule.
  results = vm_.DoString("return RegTest.Weekday.Monday, rawget(RegTest.Weekday, 'Sunday')");
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0], core::Variant(1.0));
  EXPECT_TRUE((*results)[1].IsNull());
}

TEST_F(RegistrationTest, LuaTypeNamesDropTheGenericArity) {
  auto list = core::TypeInfo::CreateClass("List`1", "System.Collections.Generic", &core::Object::StaticType(),
                                          core::TypeFlags::GenericDefinition);
  // Cutting "List`1" at the tick leaves "List", and the type closed over std::int32_t gives the
  // same name as its definition.
  EXPECT_EQ(LuaVm::GetLuaTypeName(*list), "List");
  EXPECT_EQ(LuaVm::GetLuaTypeName(list->MakeGenericType({&core::TypeOf<std::int32_t>()})), "List");
  auto odd = core::TypeInfo::CreateClass("`1", "Test", nullptr, core::TypeFlags::GenericDefinition);
  EXPECT_EQ(LuaVm::GetLuaTypeName(*odd), "`1");  // nothing before the tick: the whole name
  auto plain = core::TypeInfo::CreateClass("Odd`Name", "Test", nullptr);
  EXPECT_EQ(LuaVm::GetLuaTypeName(*plain), "Odd`Name");  // not generic: untouched
}

TEST_F(RegistrationTest, PreloadForATypeKeepsTheFirstFunctionAndMakesItsNamespace) {
  auto type = core::TypeInfo::CreateClass("Widget", "RegSpace.Inner", &core::Object::StaticType());
  vm_.BeginPreLoad();
  // Both calls name the same type. The second neither replaces the stored function nor adds a
  // 'widget.second' entry to package.preload.
  vm_.AddPreLoadForType("widget.first", &OpenFirst, type.get());
  vm_.AddPreLoadForType("widget.second", &OpenSecond, type.get());
  // Uses OpenSecond again, but with no type. That require('plain') works shows the refusal above
  // depends on the type and not on the function.
  vm_.AddPreLoad("plain", &OpenSecond);
  vm_.EndPreLoad();
  EXPECT_EQ(vm_.GetTop(), 0);
  EXPECT_EQ(vm_.GetPreModule(type.get()), &OpenFirst);
  vm_.Start();
  // No module was opened by hand here, so the RegSpace and RegSpace.Inner tables can only come
  // from the type's namespace.
  auto results = vm_.DoString(
      "return require('widget.first'), package.preload['widget.second'] == nil, require('plain'),"
      " type(RegSpace) == 'table' and type(RegSpace.Inner) == 'table'");
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0], core::Variant("first"));
  EXPECT_EQ((*results)[1], core::Variant(true));
  EXPECT_EQ((*results)[2], core::Variant("second"));
  EXPECT_EQ((*results)[3], core::Variant(true));
}

TEST_F(RegistrationTest, PreModulesOpenDottedPathsAndRefuseBlockedOnes) {
  // A value is already on the stack, so the height returned by BeginPreModule is 1 and can be told
  // apart from a plain 0.
  vm_.PushNumber(1);
  const std::int32_t top = vm_.BeginPreModule("Pre.Deep");
  EXPECT_EQ(top, 1);
  EXPECT_EQ(vm_.ModuleDepth(), 1);
  const std::int32_t reference = vm_.BeginClass(Dog::StaticType(), &Animal::StaticType());
  vm_.RegFunction("Fetch", &Fetch);
  vm_.EndClass();
  vm_.EndPreModule(reference);
  EXPECT_EQ(vm_.ModuleDepth(), 0);
  EXPECT_TRUE(lua_istable(vm_.GetState(), -1));  // the class's namespace table
  // EndPreModule leaves the namespace table on the stack, so the caller has to cut the stack back
  // to the height BeginPreModule returned.
  vm_.SetTop(top);

  // Stop holds a number, so the path cannot pass through it. The refusal must leave neither an
  // open module nor an extra stack value behind.
  vm_.DoString("Stop = 3");
  EXPECT_THROW(vm_.BeginPreModule("Stop.Here"), LuaError);
  EXPECT_EQ(vm_.ModuleDepth(), 0);
  EXPECT_EQ(vm_.GetTop(), 1);
  // None and empty open the globals.
  for (const char* name : {static_cast<const char*>(nullptr), ""}) {
    vm_.BeginPreModule(name);
    EXPECT_TRUE(::lua_rawequal(vm_.GetState(), -1, LUA_GLOBALSINDEX));
    // No class was registered, so there is no reference for EndPreModule, and the plain EndModule
    // closes the module. The check after the loop shows that both rounds left the stack at 1.
    vm_.EndModule();
  }
  EXPECT_EQ(vm_.GetTop(), 1);
  vm_.Start();
  auto results = vm_.DoString("return type(Pre.Deep.Dog.Fetch)");
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0], core::Variant("function"));
}

TEST_F(RegistrationTest, OutModuleHoldsOneHolderPerPrimitiveType) {
  vm_.Start();
  // The twelve names are compared as one string, so a missing, extra or reordered holder fails the
  // test.
  auto results = vm_.DoString(moon::test::ReadScript("lua/runtime", "out_module_holders"));
  ASSERT_TRUE(results);
  EXPECT_EQ((*results)[0], core::Variant("bool byte char double float int long sbyte short uint ulong ushort"));
  EXPECT_EQ((*results)[1], core::Variant(true));
}

}  // namespace
}  // namespace moon::lua
