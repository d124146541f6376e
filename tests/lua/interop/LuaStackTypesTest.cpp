// The type side of the stack code: readable type names, the nullable and
// value-type questions, and the change-type conversion of read values.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/Array.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "engine/EngineObject.h"
#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/IntPtr.h"
#include "lua/interop/LuaTypeCheck.h"
#include "lua/interop/Nullable.h"
#include "lua/interop/TypeNameUtil.h"

namespace moon::lua {
namespace {

using core::TypeInfo;
using core::TypeOf;
using core::Variant;

TEST(LuaStackTypesTest, ReadableTypeNames) {
  // The number after the backtick is the count of type parameters, and in the names further down a
  // plus sign separates an outer type from a nested one. Both are rewritten for display.
  const auto list = TypeInfo::CreateClass("List`1", "System.Collections.Generic", &core::Object::StaticType(),
                                          core::TypeFlags::GenericDefinition);
  const auto map = TypeInfo::CreateClass("Dictionary`2", "System.Collections.Generic", &core::Object::StaticType(),
                                         core::TypeFlags::GenericDefinition);
  const auto nested = TypeInfo::CreateClass("Outer+Inner", "Game", &core::Object::StaticType());
  const auto nestedGeneric = TypeInfo::CreateClass("Outer`1+Inner`1", "Game", &core::Object::StaticType(),
                                                   core::TypeFlags::GenericDefinition);
  // Given by hand as a two-dimensional array: nothing but the comma in the name carries the rank,
  // so one comma means rank 2.
  const auto square = TypeInfo::Create({.name = "Int32[,]",
                                        .nameSpace = "System",
                                        .base = &core::ArrayBase::StaticType(),
                                        .flags = core::TypeFlags::Array,
                                        .elementType = &TypeOf<int>()});
  const TypeInfo& listOfInt = list->MakeGenericType({&TypeOf<int>()});
  // Built by hand: the arguments of both levels sit in one list.
  const auto nestedOfIntBool = TypeInfo::Create({.name = "Outer`1+Inner`1",
                                                 .nameSpace = "Game",
                                                 .base = &core::Object::StaticType(),
                                                 .genericDefinition = nestedGeneric.get(),
                                                 .genericArguments = {&TypeOf<int>(), &TypeOf<bool>()}});

  // The rows hold raw pointers, so the types created above must stay in their locals until the
  // loop is done. Arguments are dealt out from the outside in: with int and bool, the outer type
  // takes int and the nested one bool. An open definition keeps just its commas, so two parameters
  // give <,>. A by-ref type reads like the type it refers to.
  const struct {
    const TypeInfo* type;
    const char* name;
  } cases[] = {
      {&TypeOf<int>(), "int"},
      {&TypeOf<float>(), "float"},
      {&TypeOf<std::string>(), "string"},
      {&TypeOf<std::uint64_t>(), "ulong"},
      {&TypeOf<char16_t>(), "char"},
      {&core::Object::StaticType(), "object"},
      {&TypeInfo::VoidType(), "void"},
      {&TypeOf<int>().MakeArrayType(), "int[]"},
      {square.get(), "int[,]"},
      {&TypeOf<int>().MakeArrayType().MakeArrayType(), "int[][]"},
      {&TypeOf<int>().MakeByRefType(), "int"},
      {&listOfInt, "System.Collections.Generic.List<int>"},
      {&map->MakeGenericType({&TypeOf<std::string>(), &listOfInt}),
       "System.Collections.Generic.Dictionary<string,System.Collections.Generic.List<int>>"},
      {map.get(), "System.Collections.Generic.Dictionary<,>"},
      {&listOfInt.MakeArrayType(), "System.Collections.Generic.List<int>[]"},
      {nested.get(), "Game.Outer.Inner"},
      {nestedOfIntBool.get(), "Game.Outer<int>.Inner<bool>"},
      {&engine::EngineObject::StaticType(), "UnityEngine.Object"},
      {&TypeOf<engine::Vector3>(), "UnityEngine.Vector3"},
  };
  for (const auto& c : cases) EXPECT_EQ(TypeNameUtil::GetTypeName(*c.type), c.name) << c.type->FullName();
  EXPECT_EQ(TypeNameUtil::ArrayRank(*square), 2);
  // A type that is not an array has rank 0.
  EXPECT_EQ(TypeNameUtil::ArrayRank(TypeOf<int>()), 0);
}

TEST(LuaStackTypesTest, NullableAndValueTypeQuestions) {
  const TypeInfo& nullableInt = Nullable::Of<int>();
  const auto moodType = TypeInfo::CreateEnum("Mood", "Test", TypeOf<int>(), {});
  // Refers into the object owned by moodType, which therefore has to stay in scope.
  const TypeInfo& mood = *moodType;
  EXPECT_TRUE(LuaTypeCheck::IsNullable(nullableInt));
  EXPECT_FALSE(LuaTypeCheck::IsNullable(TypeOf<int>()));
  // Types are compared by address. A type that is not nullable is its own underlying type, so
  // callers can ask without testing first.
  EXPECT_EQ(&LuaTypeCheck::GetNullableUnderlying(nullableInt), &TypeOf<int>());
  EXPECT_EQ(&LuaTypeCheck::GetNullableUnderlying(TypeOf<int>()), &TypeOf<int>());
  // Both ways of asking must return the same object, or the comparisons by address would fail.
  EXPECT_EQ(&Nullable::Of<int>(), &Nullable::Of(TypeOf<int>())) << "one type per argument";

  EXPECT_TRUE(LuaTypeCheck::IsValueType(TypeOf<engine::Vector3>()));
  EXPECT_FALSE(LuaTypeCheck::IsValueType(mood)) << "enums count as reference types";
  EXPECT_FALSE(LuaTypeCheck::IsValueType(TypeOf<std::string>()));

  // The question is whether nil may stand for a value of the type. An enum accepts it, in line
  // with counting as a reference type above, and so does having no type at all.
  EXPECT_TRUE(LuaTypeCheck::IsNilType(nullptr));
  EXPECT_TRUE(LuaTypeCheck::IsNilType(&TypeOf<std::string>()));
  EXPECT_TRUE(LuaTypeCheck::IsNilType(&mood));
  EXPECT_TRUE(LuaTypeCheck::IsNilType(&nullableInt));
  EXPECT_FALSE(LuaTypeCheck::IsNilType(&TypeOf<int>()));

  EXPECT_TRUE(LuaTypeCheck::IsNumberType(TypeOf<std::uint8_t>()));
  // Characters count as numbers, but bool and the two pointer-sized integers do not.
  EXPECT_TRUE(LuaTypeCheck::IsNumberType(TypeOf<char16_t>()));
  EXPECT_FALSE(LuaTypeCheck::IsNumberType(TypeOf<bool>()));
  EXPECT_FALSE(LuaTypeCheck::IsNumberType(TypeOf<IntPtr>()));
  EXPECT_FALSE(LuaTypeCheck::IsNumberType(TypeOf<UIntPtr>()));
  EXPECT_FALSE(LuaTypeCheck::IsNumberType(TypeOf<engine::Vector3>()));

  // The tag 10 is the one the Lua side reports for a RaycastHit, and 0 means that the type has no
  // tag.
  EXPECT_EQ(LuaTypeCheck::GetValueTypeTag(TypeOf<engine::RaycastHit>()), 10);
  EXPECT_EQ(LuaTypeCheck::GetValueTypeTag(TypeOf<int>()), 0);
}

// One conversion with its outcome. The type is a borrowed pointer. An empty `expected` has two
// readings: with `fails` false it demands a null result, as for null to string.
struct ChangeCase {
  Variant value;
  const TypeInfo* type;
  Variant expected;  // ignored when `fails`
  bool fails;
};

TEST(LuaStackTypesTest, ChangeTypeFollowsTheClassLibrary) {
  const auto moodType = TypeInfo::CreateEnum("Mood", "Test", TypeOf<int>(), {});
  const TypeInfo& mood = *moodType;
  // Conversion to int gets the type object as its source. It is expected back unchanged, so
  // objects pass through without being converted.
  const auto typeObject = std::const_pointer_cast<core::Object>(TypeOf<int>().shared_from_this());
  // Ties decide the edge rows: 2.5 gives 2 and 3.5 gives 4, while 2147483647.5 goes to the even
  // 2147483648, one past the largest int, and fails. For 64 bits, 9.3e18 exceeds the signed limit
  // of about 9.22e18, but 1.8e19 is below the unsigned one of about 18.4e18. Source and target
  // matter as a pair: a double does not become a char although an int does, and an enum converts
  // to a number although a double does not convert to the enum.
  const ChangeCase cases[] = {
      // Doubles to integers round half to even and refuse what does not fit.
      {Variant(2.5), &TypeOf<int>(), Variant(std::int32_t{2}), false},
      {Variant(3.5), &TypeOf<int>(), Variant(std::int32_t{4}), false},
      {Variant(-0.5), &TypeOf<int>(), Variant(std::int32_t{0}), false},
      {Variant(2147483647.4), &TypeOf<int>(), Variant(std::int32_t{2147483647}), false},
      {Variant(2147483647.5), &TypeOf<int>(), {}, true},
      {Variant(1e10), &TypeOf<int>(), {}, true},
      {Variant(-1.0), &TypeOf<std::uint32_t>(), {}, true},
      {Variant(9.3e18), &TypeOf<std::int64_t>(), {}, true},
      {Variant(1.8e19), &TypeOf<std::uint64_t>(), Variant(std::uint64_t{18000000000000000000ull}), false},
      {Variant(0.0 / 0.0), &TypeOf<int>(), {}, true},
      {Variant(200.0), &TypeOf<std::int8_t>(), {}, true},
      {Variant(2.0), &TypeOf<bool>(), Variant(true), false},
      {Variant(2.25), &TypeOf<float>(), Variant(2.25f), false},
      {Variant(2.0), &TypeOf<char16_t>(), {}, true},
      {Variant(2.5), &TypeOf<std::string>(), Variant("2.5"), false},
      {Variant(2.0), &mood, {}, true},
      {Variant(2.0), &Nullable::Of<int>(), Variant(std::int32_t{2}), false},
      // Other sources.
      {Variant(" 42 "), &TypeOf<int>(), Variant(std::int32_t{42}), false},
      {Variant("4x"), &TypeOf<int>(), {}, true},
      {Variant("99999999999"), &TypeOf<int>(), {}, true},
      {Variant("True"), &TypeOf<bool>(), Variant(true), false},
      {Variant("1.5"), &TypeOf<double>(), Variant(1.5), false},
      {Variant(u'A'), &TypeOf<int>(), Variant(std::int32_t{65}), false},
      {Variant(std::int32_t{66}), &TypeOf<char16_t>(), Variant(u'B'), false},
      {Variant(true), &TypeOf<int>(), Variant(std::int32_t{1}), false},
      {Variant(core::EnumValue{&mood, 3}), &TypeOf<std::int64_t>(), Variant(std::int64_t{3}), false},
      // Identity, objects and null.
      {Variant(std::int32_t{5}), &TypeOf<int>(), Variant(std::int32_t{5}), false},
      {Variant(typeObject), &TypeOf<int>(), Variant(typeObject), false},
      {Variant(), &TypeOf<std::string>(), Variant(), false},
      {Variant(), &TypeOf<int>(), {}, true},
      {Variant(), &Nullable::Of<int>(), Variant(), false},
  };
  for (const ChangeCase& c : cases) {
    // The trace names the source value and the target type, since the rows carry no label of their
    // own.
    SCOPED_TRACE(c.value.ToString() + " to " + c.type->FullName());
    if (c.fails) {
      // Accepts whatever class derives from core::Exception, so the table does not tell overflow
      // from bad format.
      EXPECT_THROW(LuaTypeCheck::ChangeType(c.value, *c.type), core::Exception);
    } else {
      EXPECT_EQ(LuaTypeCheck::ChangeType(c.value, *c.type), c.expected);
    }
  }
  try {
    // The table already requires this conversion to throw; here the exact wording of the message
    // is checked.
    LuaTypeCheck::ChangeType(Variant(1e10), TypeOf<int>());
  } catch (const core::Exception& e) {
    EXPECT_STREQ(e.what(), "Value was either too large or too small for an Int32.");
  }
}

}  // namespace
}  // namespace moon::lua
