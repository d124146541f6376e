// Code modules: which module a type belongs to and finding types by full
// name in one.
#include "core/Assembly.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/TypeInfo.h"

namespace moon::core {
namespace {

TEST(AssemblyTest, DefaultModuleByNamespace) {
  const struct {
    const char* nameSpace;
    const char* module;
  } cases[] = {
      {"System", "mscorlib"},
      {"System.Collections.Generic", "mscorlib"},
      {"SystemTools", "Assembly-CSharp"},  // a prefix of the name is not the namespace
      {"UnityEngine", "UnityEngine"},
      {"UnityEngine.UI", "UnityEngine"},
      {"LuaInterface", "Assembly-CSharp"},
      {"", "Assembly-CSharp"},
  };
  for (const auto& c : cases) EXPECT_EQ(Assembly::DefaultNameFor(c.nameSpace), c.module) << c.nameSpace;
  EXPECT_EQ(TypeOf<std::int32_t>().AssemblyName(), "mscorlib");
}

TEST(AssemblyTest, TypesAreFoundInTheirOwnModuleOnly) {
  auto type = TypeInfo::CreateClass("Probe", "Moon.AssemblyTest", &Object::StaticType());
  auto engine = Assembly::Load("UnityEngine");
  auto game = Assembly::Load("Assembly-CSharp");
  ASSERT_TRUE(engine);
  ASSERT_TRUE(game);
  EXPECT_EQ(game->GetType("Moon.AssemblyTest.Probe"), type);
  EXPECT_EQ(engine->GetType("Moon.AssemblyTest.Probe"), nullptr);
  EXPECT_EQ(game->GetType("Probe"), nullptr);  // the full name only
  // Array and by-ref types by their suffix, in the element type's module.
  EXPECT_EQ(game->GetType("Moon.AssemblyTest.Probe[]").get(), &type->MakeArrayType());
  EXPECT_EQ(game->GetType("Moon.AssemblyTest.Probe&").get(), &type->MakeByRefType());
  EXPECT_EQ(type->MakeArrayType().AssemblyName(), "Assembly-CSharp");
  EXPECT_EQ(game->GetType("Moon.AssemblyTest.Missing[]"), nullptr);
}

TEST(AssemblyTest, NamedModulesAndDroppedTypes) {
  EXPECT_EQ(Assembly::Load("Moon.AssemblyTest.Plugin"), nullptr);
  EXPECT_EQ(Assembly::Load("/data/Plugins/Game.dll"), nullptr);
  {
    auto type = TypeInfo::Create({.name = "Gone", .nameSpace = "Moon.AssemblyTest", .assembly = "Moon.AssemblyTest.Plugin"});
    auto plugin = Assembly::Load("Moon.AssemblyTest.Plugin");  // a type naming a module registers it
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->GetName(), "Moon.AssemblyTest.Plugin");
    EXPECT_EQ(plugin->GetType("Moon.AssemblyTest.Gone"), type);
    EXPECT_EQ(Assembly::Load("Assembly-CSharp")->GetType("Moon.AssemblyTest.Gone"), nullptr);
  }
  // A type that no longer exists is not found.
  EXPECT_EQ(Assembly::Load("Moon.AssemblyTest.Plugin")->GetType("Moon.AssemblyTest.Gone"), nullptr);
  EXPECT_EQ(Assembly::Register("Moon.AssemblyTest.Plugin"), Assembly::Load("Moon.AssemblyTest.Plugin"));
}

TEST(AssemblyTest, SameFullNameInOneModuleFindsTheFirstLive) {
  auto first = TypeInfo::CreateClass("Twin", "Moon.AssemblyTest", &Object::StaticType());
  auto second = TypeInfo::CreateClass("Twin", "Moon.AssemblyTest", &Object::StaticType());
  auto game = Assembly::Load("Assembly-CSharp");
  EXPECT_EQ(game->GetType("Moon.AssemblyTest.Twin"), first);
  first.reset();
  EXPECT_EQ(game->GetType("Moon.AssemblyTest.Twin"), second);
}

}  // namespace
}  // namespace moon::core
