// The script-facing classes of the Lua layer keep the names, bases and
// flags that scripts and reflection see.
#include <gtest/gtest.h>

#include "engine/scene/MonoBehaviour.h"
#include "lua/interop/LuaByteString.h"
#include "lua/interop/LuaNamedObject.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaReflectedField.h"
#include "lua/runtime/LuaReflectedMember.h"
#include "lua/runtime/LuaReflectedMethod.h"
#include "lua/runtime/LuaReflectedProperty.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaThreadRef.h"
#include "lua/runtime/LuaVmSmokeTest.h"
#include "support/DeclaredTypes.h"

namespace moon::lua {
namespace {

using core::TypeFlags;

TEST(LuaTypesTest, ClassesKeepTheirNamesBasesAndFlags) {
  // Bases are given as addresses of TypeInfo objects rather than as names, so a row points at one
  // particular type.
  const core::TypeInfo* object = &core::Object::StaticType();
  // LuaRef appears twice over: it has a row of its own with Object as its base, and it is the
  // expected base of the table, function and thread handles.
  const core::TypeInfo* ref = &LuaRef::StaticType();
  const char* game = "Assembly-CSharp";
  test::ExpectDeclaredTypes({
      {LuaNamedObject::StaticType(), "Moon.Lua.LuaNamedObject", object, TypeFlags::Sealed, game},
      {LuaByteString::StaticType(), "LuaInterface.LuaByteString", object, TypeFlags::Sealed, game},
      {LuaRef::StaticType(), "LuaInterface.LuaRef", object, TypeFlags::None, game},
      {LuaTableRef::StaticType(), "LuaInterface.LuaTable", ref, TypeFlags::None, game},
      {LuaFunctionRef::StaticType(), "LuaInterface.LuaFunction", ref, TypeFlags::None, game},
      {LuaThreadRef::StaticType(), "LuaInterface.LuaThread", ref, TypeFlags::None, game},
      {LuaTableView::StaticType(), "LuaInterface.LuaArrayTable", object, TypeFlags::None, game},
      {LuaTablePairs::StaticType(), "LuaInterface.LuaDictTable", object, TypeFlags::None, game},
      {LuaTableEvent::StaticType(), "LuaInterface.LuaTableEvent", object, TypeFlags::None, game},
      {LuaReflectedMember::StaticType(), "LuaInterface.LuaReflectedMember", object, TypeFlags::Sealed, game},
      {LuaReflectedMethod::StaticType(), "LuaInterface.LuaReflectedMethod", object, TypeFlags::Sealed, game},
      {LuaReflectedField::StaticType(), "LuaInterface.LuaReflectedField", object, TypeFlags::Sealed, game},
      {LuaReflectedProperty::StaticType(), "LuaInterface.LuaReflectedProperty", object, TypeFlags::Sealed, game},
      {LuaVmSmokeTest::StaticType(), "LuaInterface.LuaVmSmokeTest", &engine::MonoBehaviour::StaticType(),
       TypeFlags::None, game},
  });
}

}  // namespace
}  // namespace moon::lua
