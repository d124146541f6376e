/*
 * Checks arrays whose elements are read and written as Variants, with the element type fixed
 * either by the template argument or, for Array<Variant>, by a type given at construction.
 * SetValue tests the value against that element type before storing it, and GetValue wraps the
 * element again. A refused write must leave the old element in place, and an index at or past the
 * length must throw. The two small classes defined first supply a base and a derived type for the
 * assignability checks.
 */
#include "core/Array.h"

#include <gtest/gtest.h>

#include "core/Exception.h"

namespace game {

class Base : public moon::core::Object {
  MOON_OBJECT(Base)
};
class Derived final : public Base {
  MOON_OBJECT(Derived)
};

MOON_DEFINE_TYPE(Base, "Game", Object)
MOON_DEFINE_TYPE(Derived, "Game", Base)

}  // namespace game

namespace moon::core {
namespace {

TEST(ArrayTest, TypedArrayReportsItsArrayType) {
  auto numbers = std::make_shared<Array<int>>(std::vector<int>{1, 2, 3});
  EXPECT_EQ(numbers->Length(), 3u);
  EXPECT_EQ(&numbers->ElementType(), &TypeOf<int>());
  // Addresses are compared because a type has one descriptor: asking for the array type again must
  // return the same object.
  EXPECT_EQ(&numbers->GetType(), &TypeOf<int>().MakeArrayType());
  EXPECT_EQ(&TypeOf<Array<int>>(), &TypeOf<int>().MakeArrayType());
  EXPECT_EQ(numbers->ToString(), "System.Int32[]");
  EXPECT_EQ(Variant(numbers).GetType(), &numbers->GetType());
}

TEST(ArrayTest, ElementsReadAndWriteThroughVariants) {
  Array<int> numbers(2);
  numbers.SetValue(1, Variant(7));
  EXPECT_EQ(numbers.Items()[1], 7);
  EXPECT_EQ(numbers.GetValue(1), Variant(7));
  EXPECT_EQ(numbers.At(0), 0);

  // A wrong kind is a cast error and leaves the element as it was.
  EXPECT_THROW(numbers.SetValue(1, Variant("7")), InvalidCastError);
  // 7.0 would fit an int exactly, but a double is still refused: writes don't convert between
  // number types.
  EXPECT_THROW(numbers.SetValue(1, Variant(7.0)), InvalidCastError);
  EXPECT_EQ(numbers.Items()[1], 7);

  EXPECT_THROW(numbers.GetValue(2), ArgumentOutOfRangeError);
  EXPECT_THROW(numbers.SetValue(2, Variant(1)), ArgumentOutOfRangeError);
  EXPECT_THROW(numbers.At(5), ArgumentOutOfRangeError);
  EXPECT_THROW(Array<int>().GetValue(0), ArgumentOutOfRangeError);
}

TEST(ArrayTest, ObjectArraysCheckTheElementClass) {
  Array<std::shared_ptr<game::Derived>> items(2);
  EXPECT_EQ(items.GetType().FullName(), "Game.Derived[]");
  auto derived = std::make_shared<game::Derived>();
  items.SetValue(0, Variant(derived));
  EXPECT_EQ(items.Items()[0], derived);
  EXPECT_EQ(items.GetValue(0), Variant(derived));
  EXPECT_TRUE(items.GetValue(1).IsNull());
  // Assignability runs one way: a Base is no Derived, while a Derived goes into the Base array
  // below.
  EXPECT_THROW(items.SetValue(1, Variant(std::make_shared<game::Base>())), InvalidCastError);
  // An empty Variant stores null in an array of objects; an int array refuses it.
  items.SetValue(0, Variant());
  EXPECT_EQ(items.Items()[0], nullptr);
}

TEST(ArrayTest, RunTimeTypedArrayChecksAssignability) {
  Array<Variant> objects(3);
  EXPECT_EQ(objects.GetType().FullName(), "System.Object[]");
  objects.SetValue(0, Variant(1));
  objects.SetValue(1, Variant("x"));
  EXPECT_EQ(objects.GetValue(1), Variant("x"));

  // The constructor's type replaces the default System.Object as element type, though the C++
  // storage is still Variant.
  Array<Variant> bases(game::Base::StaticType(), 2);
  EXPECT_EQ(&bases.GetType(), &game::Base::StaticType().MakeArrayType());
  bases.SetValue(0, Variant(std::make_shared<game::Derived>()));
  bases.SetValue(1, Variant());
  EXPECT_THROW(bases.SetValue(1, Variant(3)), InvalidCastError);
  EXPECT_TRUE(bases.GetValue(1).IsNull());

  Array<Variant> ints(TypeOf<int>(), 1);
  ints.SetValue(0, Variant(4));
  EXPECT_THROW(ints.SetValue(0, Variant()), InvalidCastError);
  // The value 4 fits, but a 64-bit integer is not the element type, so the earlier 4 stays.
  EXPECT_THROW(ints.SetValue(0, Variant(4LL)), InvalidCastError);
  EXPECT_EQ(ints.GetValue(0), Variant(4));
}

}  // namespace
}  // namespace moon::core
