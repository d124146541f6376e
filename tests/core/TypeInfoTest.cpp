/*
 * Checks run-time type descriptions: their identity, names, flags, base chains, derived types and
 * the member tables that call code through variants. Types are mostly compared by address, so a
 * lookup has to hand back the same object for the same type. The Game classes get their
 * descriptions from macros, Point from an overload of MoonTypeOf, and further types are built
 * inside the test that uses them.
 */
#include "core/TypeInfo.h"

#include <gtest/gtest.h>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/Delegate.h"
#include "core/Exception.h"
#include "core/VariantCast.h"
#include "support/DeclaredTypes.h"

namespace game {

class Widget : public moon::core::Object {
  MOON_OBJECT(Widget)
 public:
  int clicks = 0;
};

class Button final : public Widget {
  MOON_OBJECT(Button)
};

// Derives without declaring a type of its own.
class PlainButton : public Widget {};

// A plain struct without the Object base, so its description comes from the MoonTypeOf overload
// below and not from a StaticType member.
struct Point {
  int x = 0;
  int y = 0;
};

MOON_DEFINE_TYPE(Widget, "Game", Object)
MOON_DEFINE_TYPE(Button, "Game", Widget, Sealed)
const moon::core::TypeInfo& MoonTypeOf(const Point*) {
  // The static keeps ownership for the rest of the program, so the returned reference stays valid
  // and repeated calls give the same address.
  static const auto type = moon::core::TypeInfo::CreateValueType("Point", "Game");
  return *type;
}

}  // namespace game

namespace moon::core {
namespace {

const TypeInfo& ListDefinition() {
  // The suffix in the name follows the .NET convention for one type parameter; a later test
  // expects two arguments, or none, to be refused.
  static const auto type = TypeInfo::CreateClass("List`1", "System.Collections.Generic", &Object::StaticType(),
                                                 TypeFlags::GenericDefinition);
  return *type;
}

TEST(TypeInfoTest, TypeOfGivesOneTypeInfoPerManagedType) {
  EXPECT_EQ(&TypeOf<int>(), &TypeOf<std::int32_t>());
  // Where std::int64_t is long, long long is a separate C++ type of the same width, and both have
  // to land on the one Int64 description.
  EXPECT_EQ(&TypeOf<long long>(), &TypeOf<std::int64_t>());
  EXPECT_EQ(&TypeOf<unsigned long>(), &TypeOf<std::uint64_t>());
  EXPECT_EQ(&TypeOf<const int&>(), &TypeOf<int>());
  // A shared_ptr stands for a reference to the managed class, so the wrapper drops out of the
  // lookup. A Variant can hold values of many types and therefore maps to Object.
  EXPECT_EQ(&TypeOf<std::shared_ptr<game::Button>>(), &game::Button::StaticType());
  EXPECT_EQ(&TypeOf<Variant>(), &Object::StaticType());
  EXPECT_NE(&TypeOf<std::int32_t>(), &TypeOf<std::uint32_t>());
  EXPECT_EQ(&TypeOf<void>(), &TypeInfo::VoidType());
}

TEST(TypeInfoTest, NamesFollowTheClassLibrary) {
  struct Case {
    const TypeInfo& type;
    const char* name;
    const char* nameSpace;
    const char* fullName;
  };
  // The type arguments show up in the full name only; the short name stays that of the definition,
  // also when an array is made of the constructed type.
  const TypeInfo& listOfInt = ListDefinition().MakeGenericType({&TypeOf<int>()});
  const Case cases[] = {
      {TypeOf<bool>(), "Boolean", "System", "System.Boolean"},
      {TypeOf<std::uint8_t>(), "Byte", "System", "System.Byte"},
      {TypeOf<float>(), "Single", "System", "System.Single"},
      {TypeOf<char16_t>(), "Char", "System", "System.Char"},
      {TypeOf<std::string>(), "String", "System", "System.String"},
      {Object::StaticType(), "Object", "System", "System.Object"},
      {TypeInfo::StaticType(), "Type", "System", "System.Type"},
      {TypeOf<game::Point>(), "Point", "Game", "Game.Point"},
      {TypeOf<int>().MakeArrayType(), "Int32[]", "System", "System.Int32[]"},
      {TypeOf<int>().MakeArrayType().MakeArrayType(), "Int32[][]", "System", "System.Int32[][]"},
      {TypeOf<int>().MakeByRefType(), "Int32&", "System", "System.Int32&"},
      {listOfInt, "List`1", "System.Collections.Generic", "System.Collections.Generic.List`1[System.Int32]"},
      {listOfInt.MakeArrayType(), "List`1[]", "System.Collections.Generic",
       "System.Collections.Generic.List`1[System.Int32][]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.type.Name(), c.name);
    EXPECT_EQ(c.type.Namespace(), c.nameSpace);
    EXPECT_EQ(c.type.FullName(), c.fullName);
    EXPECT_EQ(c.type.ToString(), c.fullName);
  }
}

TEST(TypeInfoTest, LibraryClassesKeepTheirNamesBasesAndFlags) {
  // Serves as the expected base in the rows below. Object is the root of the chain, so its own row
  // expects null there.
  const TypeInfo* object = &Object::StaticType();
  test::ExpectDeclaredTypes({
      {Object::StaticType(), "System.Object", nullptr, TypeFlags::None, "mscorlib"},
      {TypeInfo::StaticType(), "System.Type", object, TypeFlags::None, "mscorlib"},
      {ArrayBase::StaticType(), "System.Array", object, TypeFlags::Abstract, "mscorlib"},
      {Delegate::StaticType(), "System.Delegate", object, TypeFlags::Delegate, "mscorlib"},
      {game::Widget::StaticType(), "Game.Widget", object, TypeFlags::None, "Assembly-CSharp"},
      {game::Button::StaticType(), "Game.Button", &game::Widget::StaticType(), TypeFlags::Sealed, "Assembly-CSharp"},
  });
}

TEST(TypeInfoTest, FlagsTellTheKindOfType) {
  EXPECT_TRUE(TypeOf<int>().IsValueType());
  EXPECT_TRUE(TypeOf<int>().IsPrimitive());
  EXPECT_FALSE(TypeOf<std::string>().IsValueType());
  EXPECT_TRUE(TypeOf<game::Point>().IsValueType());
  EXPECT_FALSE(TypeOf<game::Point>().IsPrimitive());
  // The roots of value types are not value types themselves.
  EXPECT_FALSE(TypeInfo::ValueTypeRoot().IsValueType());
  EXPECT_FALSE(TypeInfo::EnumRoot().IsValueType());

  // The base of an enum is the enum root, and the underlying int is kept apart from that chain.
  // Entries can be looked up by value or by name, and an undeclared value such as 7 gives null
  // instead of an error.
  auto color = TypeInfo::CreateEnum("Colour", "Game", TypeOf<int>(), {{"Red", 0}, {"Green", 1}});
  EXPECT_TRUE(color->IsEnum());
  EXPECT_TRUE(color->IsValueType());
  EXPECT_EQ(color->EnumUnderlyingType(), &TypeOf<int>());
  EXPECT_EQ(color->BaseType(), &TypeInfo::EnumRoot());
  ASSERT_NE(color->FindEnumEntry(1), nullptr);
  EXPECT_EQ(color->FindEnumEntry(1)->name, "Green");
  EXPECT_EQ(color->FindEnumEntry(7), nullptr);
  ASSERT_NE(color->FindEnumEntry("Red"), nullptr);
  EXPECT_EQ(color->FindEnumEntry("Red")->value, 0);

  // A static class is one that is abstract and sealed at once, as in .NET metadata. Button is
  // sealed alone, so it doesn't count as static.
  auto utility = TypeInfo::CreateClass("Util", "Game", &Object::StaticType(), TypeFlags::Abstract | TypeFlags::Sealed);
  EXPECT_TRUE(utility->IsStatic());
  EXPECT_FALSE(game::Button::StaticType().IsStatic());
  EXPECT_TRUE(game::Button::StaticType().IsSealed());

  // An array is a reference type even when its elements are values, and its base is the common
  // array class whatever the element type.
  const TypeInfo& array = TypeOf<game::Point>().MakeArrayType();
  EXPECT_TRUE(array.IsArray());
  EXPECT_FALSE(array.IsValueType());
  EXPECT_EQ(array.ElementType(), &TypeOf<game::Point>());
  EXPECT_EQ(array.BaseType(), &ArrayBase::StaticType());
}

TEST(TypeInfoTest, DerivedTypesAreMadeOnce) {
  // Asking twice has to return the first result, because code that compares types by address would
  // otherwise see two different Int32 arrays.
  EXPECT_EQ(&TypeOf<int>().MakeArrayType(), &TypeOf<int>().MakeArrayType());
  EXPECT_EQ(&TypeOf<int>().MakeByRefType(), &TypeOf<int>().MakeByRefType());
  const TypeInfo& a = ListDefinition().MakeGenericType({&TypeOf<int>()});
  const TypeInfo& b = ListDefinition().MakeGenericType({&TypeOf<int>()});
  const TypeInfo& c = ListDefinition().MakeGenericType({&TypeOf<std::string>()});
  EXPECT_EQ(&a, &b);
  EXPECT_NE(&a, &c);
  EXPECT_EQ(a.GenericDefinition(), &ListDefinition());
  ASSERT_EQ(a.GenericArguments().size(), 1u);
  EXPECT_EQ(a.GenericArguments()[0], &TypeOf<int>());
  // IsGenericType holds for the definition and for what is made from it; these two flags tell
  // which of them a type is.
  EXPECT_TRUE(a.IsConstructedGenericType());
  EXPECT_FALSE(a.IsGenericTypeDefinition());
  EXPECT_TRUE(a.IsGenericType());
  EXPECT_TRUE(ListDefinition().IsGenericType());
}

TEST(TypeInfoTest, MakeGenericTypeRejectsBadRequests) {
  // Calling this on a type that isn't a generic definition is an invalid operation whatever is
  // passed. On a real definition a wrong count or a null entry is an argument error, hence the two
  // error classes.
  EXPECT_THROW(TypeOf<int>().MakeGenericType({&TypeOf<int>()}), InvalidOperationError);
  EXPECT_THROW(ListDefinition().MakeGenericType({&TypeOf<int>(), &TypeOf<int>()}), ArgumentError);
  EXPECT_THROW(ListDefinition().MakeGenericType({}), ArgumentError);
  EXPECT_THROW(ListDefinition().MakeGenericType({nullptr}), ArgumentError);
}

TEST(TypeInfoTest, AssignabilityFollowsTheBaseChain) {
  const TypeInfo& widget = game::Widget::StaticType();
  const TypeInfo& button = game::Button::StaticType();
  EXPECT_TRUE(button.IsSubclassOf(widget));
  EXPECT_TRUE(button.IsSubclassOf(Object::StaticType()));
  // IsSubclassOf is strict, so a type isn't a subclass of itself, whereas IsAssignableFrom accepts
  // the same type.
  EXPECT_FALSE(button.IsSubclassOf(button));
  EXPECT_FALSE(widget.IsSubclassOf(button));
  EXPECT_TRUE(widget.IsAssignableFrom(button));
  EXPECT_TRUE(widget.IsAssignableFrom(widget));
  EXPECT_FALSE(button.IsAssignableFrom(widget));
  EXPECT_TRUE(Object::StaticType().IsAssignableFrom(TypeOf<int>()));
  EXPECT_TRUE(TypeInfo::ValueTypeRoot().IsAssignableFrom(TypeOf<int>()));
  // Widening an int to 64 bits is a conversion of the value and not a relation between the types,
  // so it doesn't make them assignable.
  EXPECT_FALSE(TypeOf<std::int64_t>().IsAssignableFrom(TypeOf<int>()));
  // Reference arrays are covariant, value arrays are not.
  EXPECT_TRUE(widget.MakeArrayType().IsAssignableFrom(button.MakeArrayType()));
  EXPECT_FALSE(button.MakeArrayType().IsAssignableFrom(widget.MakeArrayType()));
  EXPECT_FALSE(Object::StaticType().MakeArrayType().IsAssignableFrom(TypeOf<int>().MakeArrayType()));
  EXPECT_TRUE(ArrayBase::StaticType().IsAssignableFrom(TypeOf<int>().MakeArrayType()));
}

TEST(TypeInfoTest, RunTimeTypeOfObjects) {
  auto button = std::make_shared<game::Button>();
  auto plain = std::make_shared<game::PlainButton>();
  std::shared_ptr<Object> asObject = button;
  // The pointer's static type is Object, so the answer has to come from the object itself.
  EXPECT_EQ(&asObject->GetType(), &game::Button::StaticType());
  // Without a declaration of its own an object reports its declared base.
  EXPECT_EQ(&plain->GetType(), &game::Widget::StaticType());
  EXPECT_EQ(button->ToString(), "Game.Button");

  // Types are Objects, reachable through shared_ptr like any other.
  const TypeInfo& type = TypeOf<int>();
  EXPECT_EQ(&type.GetType(), &TypeInfo::StaticType());
  // shared_from_this works only on an object that a shared_ptr already owns, so even the built-in
  // descriptions have to be created through one.
  std::shared_ptr<const Object> held = type.shared_from_this();
  EXPECT_EQ(held.get(), &type);
}

TEST(TypeInfoTest, MemberTablesInvokeThroughVariantSpans) {
  auto type = TypeInfo::CreateClass("Counter", "Test", &Object::StaticType());
  // A static method with a by-ref parameter: Add(int, ref int total) -> bool.
  type->AddMethod({.name = "Add",
                   .parameters = {{"amount", &TypeOf<int>()}, {"total", &TypeOf<int>(), true}},
                   .returnType = &TypeOf<bool>(),
                   .isStatic = true,
                   .invoke = [](const Variant&, std::span<Variant> args) -> Variant {
                     // Called below with an amount of 7 and a total of 5: the sum 12 goes back
                     // into the second slot, and since it is above 10 the method returns true.
                     int total = FromVariant<int>(args[1]) + FromVariant<int>(args[0]);
                     args[1] = total;
                     return total > 10;
                   }});
  // An instance field of a value struct, set through its box.
  type->AddField({.name = "x",
                  .type = &TypeOf<int>(),
                  .get = [](const Variant& target) -> Variant {
                    return FromVariant<game::Point>(target).x;
                  },
                  .set = [](const Variant& target, const Variant& value) {
                    // FromVariant gives a copy of the struct, and a write to that would be lost,
                    // so the setter changes the value inside the box. The target has to hold a
                    // boxed Point.
                    std::dynamic_pointer_cast<Boxed<game::Point>>(target.AsObject())->value.x =
                        FromVariant<int>(value);
                  }});
  type->AddProperty({.name = "Clicks",
                     .type = &TypeOf<int>(),
                     .get = [](const Variant& target, std::span<Variant>) -> Variant {
                       return FromVariant<std::shared_ptr<game::Widget>>(target)->clicks;
                     }});
  type->AddConstructor({.parameters = {},
                        .invoke = [](std::span<Variant>) -> Variant { return std::make_shared<game::Widget>(); }});

  ASSERT_EQ(type->Methods().size(), 1u);
  const MethodInfo& add = type->Methods()[0];
  Variant args[] = {Variant(7), Variant(5)};
  // A static method has no instance, so an empty variant takes the place of the target.
  EXPECT_EQ(add.invoke(Variant(), args), Variant(true));
  EXPECT_EQ(args[1], Variant(12));
  EXPECT_TRUE(add.parameters[1].byRef);

  Variant point = ToVariant(game::Point{3, 4});
  const FieldInfo& x = type->Fields()[0];
  // The variant keeps the same box across the calls, so the point goes from 3 and 4 to 9 and 4,
  // and the later reads see the change.
  x.set(point, Variant(9));
  EXPECT_EQ(x.get(point), Variant(9));
  EXPECT_EQ(FromVariant<game::Point>(point).y, 4);

  Variant widget = type->Constructors()[0].invoke({});
  // The pointer taken from the variant refers to the same widget, which is why the getter then
  // reads 2 through the variant.
  FromVariant<std::shared_ptr<game::Widget>>(widget)->clicks = 2;
  const PropertyInfo& clicks = type->Properties()[0];
  EXPECT_EQ(clicks.get(widget, {}), Variant(2));
  // A read-only property is one whose setter was left empty, so callers have to test it before a
  // call.
  EXPECT_FALSE(clicks.set);

  // Entries keep their addresses as tables grow.
  const MethodInfo* first = &type->Methods()[0];
  // A hundred additions would make a single contiguous block reallocate, and pointers to its
  // entries, such as the one taken above, would dangle.
  for (int i = 0; i < 100; ++i) type->AddMethod({.name = "M" + std::to_string(i)});
  EXPECT_EQ(first, &type->Methods()[0]);
}

TEST(TypeInfoTest, MutableTypeOfFillsTheSharedTypeInfo) {
  // The field goes into the description that the whole program shares and stays there after the
  // test, so the check looks at the last field and not at a count.
  MutableTypeOf<game::Point>().AddField({.name = "y", .type = &TypeOf<int>()});
  ASSERT_FALSE(TypeOf<game::Point>().Fields().empty());
  EXPECT_EQ(TypeOf<game::Point>().Fields().back().name, "y");
}

}  // namespace
}  // namespace moon::core
