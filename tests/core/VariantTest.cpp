#include "core/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "core/VariantCast.h"

namespace game {

// The gap between 0 and 3 means that finding an entry by its position instead of its value would
// give wrong names.
enum class Suit : int { Hearts = 0, Spades = 3 };

struct Size {
  float w = 0;
  float h = 0;
  // The text differs from the type name, so a test can tell that a box used it. The casts to int
  // drop the decimals: 4 and 5 give (4x5).
  std::string ToString() const { return "(" + std::to_string(int(w)) + "x" + std::to_string(int(h)) + ")"; }
};

// The pointer parameter only selects the overload and is never read.
const moon::core::TypeInfo& MoonTypeOf(const Suit*) {
  static const auto type = moon::core::TypeInfo::CreateEnum("Suit", "Game", moon::core::TypeOf<int>(),
                                                            {{"Hearts", 0}, {"Spades", 3}});
  return *type;
}
const moon::core::TypeInfo& MoonTypeOf(const Size*) {
  static const auto type = moon::core::TypeInfo::CreateValueType("Size", "Game");
  return *type;
}

class Thing : public moon::core::Object {
 public:
  bool gone = false;
  // Can change while references to the object still exist, which gives an object that counts as
  // null behind a pointer that isn't.
  bool IsNullEquivalent() const override { return gone; }
  std::string ToString() const override { return "thing"; }
};
class OtherThing : public moon::core::Object {};

}  // namespace game

namespace moon::core {
namespace {

TEST(VariantTest, ConstructorsPickTheKindOfTheValue) {
  struct Case {
    Variant value;
    VariantKind kind;
  };
  // Null pointers become the Null kind whatever their static type, so readers have one case to
  // test. 1L is expected as Int64, which relies on long having 64 bits.
  const Case cases[] = {
      {Variant(), VariantKind::Null},
      {Variant(nullptr), VariantKind::Null},
      {Variant(static_cast<const char*>(nullptr)), VariantKind::Null},
      {Variant(std::shared_ptr<game::Thing>()), VariantKind::Null},
      {Variant(std::shared_ptr<ByteArray>()), VariantKind::Null},
      {Variant(true), VariantKind::Boolean},
      {Variant(std::int8_t{-1}), VariantKind::SByte},
      {Variant(std::uint8_t{1}), VariantKind::Byte},
      {Variant(short{1}), VariantKind::Int16},
      {Variant(std::uint16_t{1}), VariantKind::UInt16},
      {Variant(1), VariantKind::Int32},
      {Variant(1u), VariantKind::UInt32},
      {Variant(1L), VariantKind::Int64},
      {Variant(1LL), VariantKind::Int64},
      {Variant(1ULL), VariantKind::UInt64},
      {Variant(1.0f), VariantKind::Single},
      {Variant(1.0), VariantKind::Double},
      {Variant(u'x'), VariantKind::Char},
      {Variant("text"), VariantKind::String},
      {Variant(std::string_view("text")), VariantKind::String},
      {Variant(std::make_shared<ByteArray>(3)), VariantKind::Bytes},
      {Variant(EnumValue{&TypeOf<game::Suit>(), 3}), VariantKind::Enum},
      {Variant(std::make_shared<game::Thing>()), VariantKind::Object},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.Kind(), c.kind) << Variant::KindName(c.kind);
  }
  // A byte array passed as a plain Object still reads as Bytes.
  std::shared_ptr<Object> bytes = std::make_shared<ByteArray>(2);
  EXPECT_EQ(Variant(bytes).Kind(), VariantKind::Bytes);
  EXPECT_EQ(Variant(bytes).AsObject(), bytes);
}

TEST(VariantTest, ToStringMatchesTheClassLibrary) {
  struct Case {
    Variant value;
    const char* text;
  };
  auto thing = std::make_shared<game::Thing>();
  // Doubles are cut to 15 significant digits, so a third ends after fifteen threes. Very large and
  // very small numbers switch to an exponent, with the limit on the small side between 0.0001 and
  // 1e-5. Negative zero loses its sign, half of a surrogate pair turns into U+FFFD, and an enum
  // value without an entry prints as its number.
  const Case cases[] = {
      {Variant(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(-42), "-42"},
      {Variant(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Variant(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Variant(std::uint8_t{200}), "200"},
      {Variant(std::int8_t{-5}), "-5"},
      {Variant(1.5), "1.5"},
      {Variant(0.1), "0.1"},
      {Variant(0.1f), "0.1"},
      {Variant(1.0 / 3.0), "0.333333333333333"},
      {Variant(100.0), "100"},
      {Variant(1e20), "1E+20"},
      {Variant(1e-5), "1E-05"},
      {Variant(0.0001), "0.0001"},
      {Variant(-0.0), "0"},
      {Variant(std::nan("")), "NaN"},
      {Variant(-std::numeric_limits<double>::infinity()), "-Infinity"},
      {Variant(std::numeric_limits<float>::infinity()), "Infinity"},
      {Variant(u'A'), "A"},
      {Variant(u'\u00e9'), "\xc3\xa9"},
      {Variant(u'\u20ac'), "\xe2\x82\xac"},
      {Variant(char16_t(0xD800)), "\xef\xbf\xbd"},
      {Variant("text"), "text"},
      {Variant(EnumValue{&TypeOf<game::Suit>(), 3}), "Spades"},
      {Variant(EnumValue{&TypeOf<game::Suit>(), 9}), "9"},
      {Variant(thing), "thing"},
      {Variant(std::make_shared<ByteArray>(1)), "System.Byte[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.ToString(), c.text);
  }
}

TEST(VariantTest, GetTypeNamesTheRunTimeType) {
  // The result is a pointer because a null value has no type to refer to.
  EXPECT_EQ(Variant().GetType(), nullptr);
  EXPECT_EQ(Variant(1).GetType(), &TypeOf<int>());
  EXPECT_EQ(Variant(1ULL).GetType(), &TypeOf<std::uint64_t>());
  EXPECT_EQ(Variant("x").GetType(), &TypeOf<std::string>());
  EXPECT_EQ(Variant(std::make_shared<ByteArray>(1)).GetType(), &TypeOf<std::uint8_t>().MakeArrayType());
  EXPECT_EQ(Variant(EnumValue{&TypeOf<game::Suit>(), 0}).GetType(), &TypeOf<game::Suit>());
  // The struct travels inside a box, but the type reported is that of the value in it.
  EXPECT_EQ(ToVariant(game::Size{1, 2}).GetType(), &TypeOf<game::Size>());
}

TEST(VariantTest, ReadsAreExactAndMismatchesThrow) {
  Variant number(3);
  EXPECT_TRUE(number.Is<std::int32_t>());
  EXPECT_EQ(number.Get<std::int32_t>(), 3);
  // On a mismatch TryGet returns null where Get throws. Neither converts, so an Int32 can't be
  // read as a double although 3 would fit.
  EXPECT_EQ(number.TryGet<double>(), nullptr);
  EXPECT_THROW(number.Get<std::string>(), InvalidCastError);
  EXPECT_THROW(Variant().Get<bool>(), InvalidCastError);

  EXPECT_DOUBLE_EQ(Variant(std::uint16_t{7}).ToDouble(), 7.0);
  // The fraction is cut off toward zero, so the result is -2 and not -3.
  EXPECT_EQ(Variant(-2.9).ToInt64(), -2);
  // A double can't hold 2^64 - 1 exactly; both sides round to 2^64 and so compare equal.
  EXPECT_EQ(Variant(std::numeric_limits<std::uint64_t>::max()).ToDouble(), 18446744073709551615.0);
  EXPECT_THROW(Variant("1").ToDouble(), InvalidCastError);
  EXPECT_THROW(Variant(true).ToInt64(), InvalidCastError);
  EXPECT_THROW(Variant(std::nan("")).ToInt64(), InvalidCastError);
  // This is above the Int64 maximum of about 9.22e18, where a plain C++ cast would be undefined,
  // so the range has to be checked before casting.
  EXPECT_THROW(Variant(1e19).ToInt64(), InvalidCastError);
  EXPECT_TRUE(Variant(1.5f).IsNumber());
  EXPECT_FALSE(Variant(u'a').IsNumber());
}

TEST(VariantTest, EqualityIsByKindAndValueAndObjectsByIdentity) {
  auto a = std::make_shared<game::Thing>();
  auto b = std::make_shared<game::Thing>();
  EXPECT_EQ(Variant(1), Variant(1));
  EXPECT_NE(Variant(1), Variant(2));
  EXPECT_NE(Variant(1), Variant(1LL));  // Int32 is not Int64
  EXPECT_NE(Variant(1), Variant(1.0));
  EXPECT_EQ(Variant("a"), Variant(std::string("a")));
  EXPECT_EQ(Variant(a), Variant(a));
  EXPECT_NE(Variant(a), Variant(b));
  EXPECT_EQ(Variant(), Variant(nullptr));
  auto bytes = std::make_shared<ByteArray>(2);
  EXPECT_EQ(Variant(bytes), Variant(bytes));
  // Byte arrays follow the rule for objects: a second array of the same length is a different
  // value.
  EXPECT_NE(Variant(bytes), Variant(std::make_shared<ByteArray>(2)));
}

TEST(VariantTest, NullEquivalentObjectsCountAsNull) {
  auto thing = std::make_shared<game::Thing>();
  Variant value(thing);
  EXPECT_FALSE(value.IsNull());
  EXPECT_FALSE(value.IsNullEquivalent());
  // The variant already holds the object at this point. IsNull asks only whether there is a value
  // at all, so it stays false, while IsNullEquivalent also asks the object and changes its answer.
  thing->gone = true;
  EXPECT_FALSE(value.IsNull());
  EXPECT_TRUE(value.IsNullEquivalent());
  EXPECT_TRUE(IsNull(thing));
  EXPECT_TRUE(Variant().IsNullEquivalent());
  EXPECT_TRUE(IsNull(std::shared_ptr<Object>()));
}

TEST(VariantTest, CastsRoundTripEveryKindOfValue) {
  EXPECT_EQ(FromVariant<int>(ToVariant(5)), 5);
  EXPECT_EQ(FromVariant<long long>(ToVariant(5LL)), 5LL);
  // The largest value would not survive a detour through a double, which lacks the digits for it.
  EXPECT_EQ(FromVariant<std::uint64_t>(ToVariant(std::numeric_limits<std::uint64_t>::max())),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(FromVariant<std::string>(ToVariant(std::string("hi"))), "hi");
  EXPECT_EQ(FromVariant<game::Suit>(ToVariant(game::Suit::Spades)), game::Suit::Spades);
  EXPECT_EQ(ToVariant(game::Suit::Spades).ToString(), "Spades");

  game::Size size = FromVariant<game::Size>(ToVariant(game::Size{2, 3}));
  EXPECT_EQ(size.w, 2);
  EXPECT_EQ(size.h, 3);

  auto thing = std::make_shared<game::Thing>();
  EXPECT_EQ(FromVariant<std::shared_ptr<game::Thing>>(ToVariant(thing)), thing);
  EXPECT_EQ(FromVariant<std::shared_ptr<Object>>(ToVariant(thing)), thing);
  // A pointer has a null state, so a null variant casts to an empty pointer; an int or a struct
  // has none and the cast throws.
  EXPECT_EQ(FromVariant<std::shared_ptr<game::Thing>>(Variant()), nullptr);
  auto bytes = std::make_shared<ByteArray>(1);
  EXPECT_EQ(FromVariant<std::shared_ptr<ByteArray>>(Variant(bytes)), bytes);
  EXPECT_EQ(FromVariant<std::shared_ptr<Object>>(Variant(bytes)), bytes);

  EXPECT_EQ(FromVariant<std::optional<int>>(Variant()), std::nullopt);
  EXPECT_EQ(FromVariant<std::optional<int>>(Variant(4)), 4);
  EXPECT_TRUE(ToVariant(std::optional<int>()).IsNull());
  // std::string has no null state either, but here null turns into empty text instead of an error.
  EXPECT_EQ(FromVariant<std::string>(Variant()), "");
}

TEST(VariantTest, CastsRejectOtherKinds) {
  EXPECT_THROW(FromVariant<int>(Variant(1.0)), InvalidCastError);  // no silent conversion
  EXPECT_THROW(FromVariant<int>(Variant(1LL)), InvalidCastError);
  EXPECT_THROW(FromVariant<int>(Variant()), InvalidCastError);
  EXPECT_THROW(FromVariant<bool>(Variant(1)), InvalidCastError);
  EXPECT_THROW(FromVariant<std::string>(Variant(1)), InvalidCastError);
  EXPECT_THROW(FromVariant<game::Suit>(Variant(3)), InvalidCastError);
  // 3 is a declared Suit value, but an enum value without a type doesn't say which enum it belongs
  // to, so the cast refuses it.
  EXPECT_THROW(FromVariant<game::Suit>(Variant(EnumValue{nullptr, 3})), InvalidCastError);
  EXPECT_THROW(FromVariant<game::Size>(Variant()), InvalidCastError);
  EXPECT_THROW(FromVariant<game::Size>(ToVariant(5)), InvalidCastError);
  EXPECT_THROW(FromVariant<std::shared_ptr<game::OtherThing>>(Variant(std::make_shared<game::Thing>())),
               InvalidCastError);
  // EXPECT_THROW checks only the class of an error, so the text is checked by hand. It names both
  // types by their full names, source first.
  try {
    FromVariant<int>(Variant("x"));
    FAIL() << "no error";
  } catch (const InvalidCastError& error) {
    EXPECT_STREQ(error.what(), "cannot cast System.String to System.Int32");
  }
}

TEST(VariantTest, BoxesReportTheirValue) {
  auto box = Box(game::Size{4, 5});
  EXPECT_EQ(&box->GetType(), &TypeOf<game::Size>());
  EXPECT_EQ(box->ToString(), "(4x5)");
  EXPECT_EQ(Box(2.5)->ToString(), "2.5");
  EXPECT_EQ(&Box(2.5)->GetType(), &TypeOf<double>());
  EXPECT_EQ(Box(game::Suit::Hearts)->ToString(), "Hearts");
  // EnumValue is one C++ type for all enums, so the box has to take its type from the value it
  // holds; that is also how 3 finds the name Spades.
  EXPECT_EQ(&Box(EnumValue{&TypeOf<game::Suit>(), 3})->GetType(), &TypeOf<game::Suit>());
  EXPECT_EQ(Box(EnumValue{&TypeOf<game::Suit>(), 3})->ToString(), "Spades");
  EXPECT_TRUE(box->GetType().IsValueType());
}

}  // namespace
}  // namespace moon::core
