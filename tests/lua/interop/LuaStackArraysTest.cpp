// LuaStack's array checks (array userdata, Lua sequences, nil) and typed
// parameter lists.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/Exception.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaTableRef.h"
#include "support/LuaStackFixture.h"

namespace moon::lua::stacktest {
namespace {

using core::TypeOf;
using core::Variant;
using AnimalPtr = std::shared_ptr<Animal>;

// Puts two C++ objects into Lua as the globals animal and dog, so that Lua snippets can name them
// and tests can compare the pointers that come back.
class LuaStackArraysTest : public LuaStackFixture {
 protected:
  void SetUp() override {
    LuaStackFixture::SetUp();
    SetGlobal("animal", animal_);
    SetGlobal("dog", dog_);
  }

  // lua_setglobal pops the pushed value, so the stack keeps its height and tests can go on
  // counting positions from 1.
  void SetGlobal(const char* name, const std::shared_ptr<core::Object>& object) {
    LuaStack::PushByRuntimeType(L, object);
    lua_setglobal(L, name);
  }

  // The message of the error `check` raises when called as the bound
  // function "probe" with the Lua arguments `args`; "" when it returns.
  std::string CheckError(const std::string& args, const std::function<void(lua_State*)>& check) {
    // ProbeError wants a Lua function body that returns a result count; whatever the check reads
    // is discarded and 0 results go back.
    return ProbeError(args, [&](lua_State* state) {
      check(state);
      return 0;
    });
  }

  AnimalPtr animal_ = std::make_shared<Animal>();
  // Held as a pointer to Animal although the object is a Dog, so pushing by runtime type matters
  // here.
  AnimalPtr dog_ = std::make_shared<Dog>();
};

// ---- Sequences ------------------------------------------------------------------------------

TEST_F(LuaStackArraysTest, SequenceIsReadUpToTheFirstNil) {
  struct Case {
    const char* lua;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"{}", {}},
      {"{'a', 'b', 'c'}", {"a", "b", "c"}},
      {"{'a', nil, 'c'}", {"a"}},
      {"{nil, 'b'}", {}},
      // Keys that are no positive integers and the length are ignored.
      {"{'a', x = 'y', [0] = 'z'}", {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lua);
    // Table reads leave a copy on the stack; without this reset, index 1 would still be the first
    // row's table.
    lua_settop(L, 0);
    Push(c.lua);
    const auto typed = LuaStack::CheckArray<std::string>(L, 1);
    ASSERT_TRUE(typed) << "an empty table is an empty array, not null";
    EXPECT_EQ(typed->Items(), c.expected);
    // Reads index 1 again: the copy left by the first read lies above the table and does not move
    // it.
    const auto strings = LuaStack::CheckStringArray(L, 1);
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->Items(), c.expected);
  }
}

// A read that honoured __index would get "meta2" for key 2, "meta3" for key 3 and so on, and would
// not meet the nil that ends the sequence.
TEST_F(LuaStackArraysTest, SequenceIsReadRawly) {
  Push("setmetatable({'a'}, { __index = function(_, k) return 'meta' .. k end })");
  EXPECT_EQ(LuaStack::CheckArray<std::string>(L, 1)->Items(), std::vector<std::string>{"a"});
}

TEST_F(LuaStackArraysTest, TableWalkLeavesOneCopyOfTheTable) {
  Push("{'a'}");
  Push("true");
  // The index -2 means the table only until the copy is pushed; after that, the same index means
  // the boolean. The copy ends up at position 3 and the original stays at 1.
  LuaStack::CheckArray<std::string>(L, -2);
  ASSERT_EQ(lua_gettop(L), 3);
  EXPECT_TRUE(lua_rawequal(L, 1, 3));
}

TEST_F(LuaStackArraysTest, ObjectElementsKeepTheirIdentityAndClass) {
  Push("{animal, dog}");
  const auto array = LuaStack::CheckArray<AnimalPtr>(L, 1);
  ASSERT_TRUE(array);
  ASSERT_EQ(array->Length(), 2u);
  EXPECT_EQ(array->Items()[0], animal_);
  EXPECT_EQ(array->Items()[1], dog_);
  // The array takes its class from the requested element type, not from the Dog inside it. Types
  // are compared by address, so MakeArrayType has to give the same object on each call.
  EXPECT_EQ(&array->GetType(), &Animal::StaticType().MakeArrayType());
}

TEST_F(LuaStackArraysTest, TypeObjectsAsTypeArray) {
  LuaStack::PushCommonObjectB(L, &TypeOf<int>());
  lua_setglobal(L, "intType");
  LuaStack::PushCommonObjectB(L, &Animal::StaticType());
  lua_setglobal(L, "animalType");
  Push("{intType, animalType}");
  const auto types = LuaStack::CheckArray<std::shared_ptr<core::TypeInfo>>(L, 1);
  ASSERT_TRUE(types);
  ASSERT_EQ(types->Length(), 2u);
  // Compared by address: the elements must refer to the registered type objects themselves, not to
  // copies of them.
  EXPECT_EQ(types->Items()[0].get(), &TypeOf<int>());
  EXPECT_EQ(types->Items()[1].get(), &Animal::StaticType());
}

// With Variant elements nothing is unfit: plain values keep their kind, a table becomes a
// LuaTableRef, and a userdata gives back the very object that was pushed.
TEST_F(LuaStackArraysTest, ObjectArrayTakesEveryKindOfValue) {
  Push("{1.5, 'x', true, {}, animal}");
  const auto array = LuaStack::CheckArray<Variant>(L, 1);
  ASSERT_TRUE(array);
  ASSERT_EQ(array->Length(), 5u);
  EXPECT_EQ(array->Items()[0], Variant(1.5));
  EXPECT_EQ(array->Items()[1], Variant("x"));
  EXPECT_EQ(array->Items()[2], Variant(true));
  EXPECT_TRUE(std::dynamic_pointer_cast<LuaTableRef>(array->Items()[3].AsObject()));
  EXPECT_EQ(array->Items()[4].AsObject(), animal_);
}

TEST_F(LuaStackArraysTest, ValueTypeAndEnumElementsAreUnboxed) {
  Push("{Vector3.New(1, 2, 3), Vector3.New(4, 5, 6)}");
  const auto vectors = LuaStack::CheckArray<engine::Vector3>(L, 1);
  ASSERT_TRUE(vectors);
  ASSERT_EQ(vectors->Length(), 2u);
  EXPECT_TRUE(vectors->Items()[0] == engine::Vector3(1, 2, 3));
  EXPECT_TRUE(vectors->Items()[1] == engine::Vector3(4, 5, 6));

  // An enum value travels as its type plus a number, and the array read turns it back into the C++
  // enum: 1 becomes Angry and 0 becomes Calm.
  LuaStack::PushObject(L, core::EnumValue{&TypeOf<Mood>(), 1});
  lua_setglobal(L, "angry");
  LuaStack::PushObject(L, core::EnumValue{&TypeOf<Mood>(), 0});
  lua_setglobal(L, "calm");
  Push("{angry, calm}");
  // Index -1, because the table of vectors and the copy made while reading it still lie below.
  const auto moods = LuaStack::CheckArray<Mood>(L, -1);
  ASSERT_TRUE(moods);
  EXPECT_EQ(moods->Items(), (std::vector<Mood>{Mood::Angry, Mood::Calm}));
}

// ---- Errors -------------------------------------------------------------------------------

TEST_F(LuaStackArraysTest, WrongArgumentOrOneUnfitElementNamesTheArrayType) {
  struct Case {
    const char* args;
    std::function<void(lua_State*)> check;
    const char* error;
  };
  const auto strings = [](lua_State* s) { LuaStack::CheckArray<std::string>(s, 1); };
  const auto animals = [](lua_State* s) { LuaStack::CheckArray<AnimalPtr>(s, 1); };
  const auto vectors = [](lua_State* s) { LuaStack::CheckArray<engine::Vector3>(s, 1); };
  const auto ints = [](lua_State* s) { LuaStack::CheckNumberArray<int>(s, 1); };
  const auto bools = [](lua_State* s) { LuaStack::CheckBoolArray(s, 1); };
  const auto texts = [](lua_State* s) { LuaStack::CheckStringArray(s, 1); };
  const Case cases[] = {
      {"12", strings, "bad argument #1 to 'probe' (System.String[] expected, got number)"},
      {"", strings, "(System.String[] expected, got no value)"},
      {"{'a', 1}", strings, "(System.String[] expected, got table)"},
      {"{animal, 5}", animals, "(StackTest.Animal[] expected, got table)"},
      {"'x'", animals, "(StackTest.Animal[] expected, got string)"},
      {"animal", animals, "(StackTest.Animal[] expected, got StackTest.Animal)"},
      {"{Vector3.New(), Vector2.New()}", vectors, "(UnityEngine.Vector3[] expected, got table)"},
      {"{1, 'x'}", ints, "(int[] expected, got table)"},
      {"{1, '2'}", ints, "(int[] expected, got table)"},
      {"", ints, "(int[] expected, got no value)"},
      {"true", ints, "(int[] expected, got boolean)"},
      {"{true, 1}", bools, "(bool[] expected, got table)"},
      {"", bools, "(bool[] expected, got no value)"},
      {"{'a', 1}", texts, "(string[] expected, got table)"},
      {"", texts, "(string[] expected, got no value)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string error = CheckError(c.args, c.check);
    // Rows after the first give only the part in parentheses, so the text is searched for rather
    // than compared whole.
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

// An explicit nil gives a null array, whereas a missing argument is an error, as the "no value"
// rows above show. The height of 1 at the end proves that no check pushed anything.
TEST_F(LuaStackArraysTest, NilIsNullForEveryArrayCheck) {
  lua_pushnil(L);
  EXPECT_EQ(LuaStack::CheckArray<std::string>(L, 1), nullptr);
  EXPECT_EQ(LuaStack::CheckArray<AnimalPtr>(L, 1), nullptr);
  EXPECT_EQ(LuaStack::CheckArray<engine::Vector3>(L, 1), nullptr);
  EXPECT_EQ(LuaStack::CheckNumberArray<float>(L, 1), nullptr);
  EXPECT_EQ(LuaStack::CheckBoolArray(L, 1), nullptr);
  EXPECT_EQ(LuaStack::CheckStringArray(L, 1), nullptr);
  EXPECT_EQ(lua_gettop(L), 1);
}

// ---- Array userdata ------------------------------------------------------------------------

TEST_F(LuaStackArraysTest, ArrayUserdataIsTheArrayItself) {
  auto animals = std::make_shared<core::Array<AnimalPtr>>(std::vector<AnimalPtr>{animal_, dog_});
  auto strings = std::make_shared<core::Array<std::string>>(std::vector<std::string>{"a"});
  auto ints = std::make_shared<core::Array<int>>(std::vector<int>{1, 2});
  auto flags = std::make_shared<core::Array<bool>>(std::vector<bool>{true});
  // Made at run time with element type Animal: an Animal[] read as object[].
  auto objects = std::make_shared<core::Array<Variant>>(Animal::StaticType(), 1);
  LuaStack::PushCommonObjectA(L, animals);
  LuaStack::PushCommonObjectA(L, strings);
  LuaStack::PushCommonObjectA(L, ints);
  LuaStack::PushCommonObjectA(L, flags);
  LuaStack::PushCommonObjectA(L, objects);
  // Positions 1 to 5 follow the order of the pushes. Equal pointers mean that Lua code and C++
  // share one array, so a write on either side is seen by the other.
  EXPECT_EQ(LuaStack::CheckArray<AnimalPtr>(L, 1), animals);
  EXPECT_EQ(LuaStack::CheckArray<std::string>(L, 2), strings);
  EXPECT_EQ(LuaStack::CheckStringArray(L, 2), strings);
  EXPECT_EQ(LuaStack::CheckNumberArray<int>(L, 3), ints);
  EXPECT_EQ(LuaStack::CheckBoolArray(L, 4), flags);
  // This array declares Animal elements but stores Variants, so it passes both the type check for
  // object[] and the C++ cast.
  EXPECT_EQ(LuaStack::CheckArray<Variant>(L, 5), objects);
  EXPECT_EQ(lua_gettop(L), 5) << "no table copy for a userdata";
}

TEST_F(LuaStackArraysTest, ArrayUserdataOfAnotherKind) {
  // A Dog[] is an Animal[] for the type check, but it is stored as another
  // C++ class: the cast fails.
  auto dogs = std::make_shared<core::Array<std::shared_ptr<Dog>>>(1);
  LuaStack::PushCommonObjectA(L, dogs);
  try {
    // Called directly and not through the probe function, so the failure arrives as a C++
    // exception that can be caught by type.
    LuaStack::CheckArray<AnimalPtr>(L, 1);
    FAIL() << "expected an invalid cast";
  } catch (const core::InvalidCastError& e) {
    EXPECT_STREQ(e.what(), "Unable to cast object of type 'StackTest.Dog[]' to type 'StackTest.Animal[]'.");
  }
  // An int[] is no float[]: the object check's argument error, which
  // spells full names.
  lua_settop(L, 0);
  LuaStack::PushCommonObjectA(L, std::make_shared<core::Array<int>>(1));
  lua_setglobal(L, "ints");
  EXPECT_NE(CheckError("ints", [](lua_State* s) { LuaStack::CheckNumberArray<float>(s, 1); })
                .find("(System.Single[] expected, got System.Int32[])"),
            std::string::npos);
}

// ---- Numbers, booleans and strings -----------------------------------------------------------

TEST_F(LuaStackArraysTest, NumberArraysConvertEachElement) {
  Push("{1, 2, nil, 4}");
  // The nil at position 3 ends the array, so the 4 behind it is not read.
  EXPECT_EQ(LuaStack::CheckNumberArray<int>(L, 1)->Items(), (std::vector<int>{1, 2}));
  // Halves round to even, as the class library converts.
  Push("{1.5, 2.5, -3}");
  EXPECT_EQ(LuaStack::CheckNumberArray<int>(L, -1)->Items(), (std::vector<int>{2, 2, -3}));
  Push("{0.25, 1e3}");
  EXPECT_EQ(LuaStack::CheckNumberArray<float>(L, -1)->Items(), (std::vector<float>{0.25f, 1000.0f}));
  Push("{1, 300}");
  // A byte holds at most 255. 300 must raise an error instead of wrapping round to 44.
  EXPECT_THROW(LuaStack::CheckNumberArray<std::uint8_t>(L, -1), core::InvalidCastError);
}

TEST_F(LuaStackArraysTest, BoolAndStringArrays) {
  Push("{true, false, true}");
  EXPECT_EQ(LuaStack::CheckBoolArray(L, 1)->Items(), (std::vector<bool>{true, false, true}));
  // A string boxed as an object is accepted beside a plain Lua string and is unboxed to its text.
  SetGlobal("boxed", core::Box(std::string("boxed")));
  Push("{'a', boxed}");
  EXPECT_EQ(LuaStack::CheckStringArray(L, -1)->Items(), (std::vector<std::string>{"a", "boxed"}));
}

// ---- Parameter lists -----------------------------------------------------------------------

TEST_F(LuaStackArraysTest, ParameterListsOfCountZeroAreNull) {
  Push("1");
  EXPECT_EQ(LuaStack::CheckParams<int>(L, 1, 0), nullptr);
  EXPECT_EQ(LuaStack::ToParams<int>(L, 1, 0), nullptr);
  EXPECT_EQ(LuaStack::CheckParamsNumber<int>(L, 1, -1), nullptr);
  EXPECT_EQ(LuaStack::ToParamsNumber<double>(L, 1, 0), nullptr);
}

TEST_F(LuaStackArraysTest, CheckParamsReadsEachPositionAsT) {
  Push("0");  // not part of the list
  Push("1");
  Push("2.5");
  Push("'3'");
  // The arguments are the first position and the count, so 2 and 3 read positions 2, 3 and 4. As
  // int, 2.5 rounds to the even 2, and the string '3' is converted, unlike a string inside a
  // number table.
  EXPECT_EQ(LuaStack::CheckParams<int>(L, 2, 3)->Items(), (std::vector<int>{1, 2, 3}));
  // The same positions read as strings still give "2.5": rounding for the int list did not change
  // the stack.
  EXPECT_EQ(LuaStack::CheckParams<std::string>(L, 2, 3)->Items(), (std::vector<std::string>{"1", "2.5", "3"}));

  lua_settop(L, 0);
  LuaStack::PushByRuntimeType(L, dog_);
  // A nil inside a parameter list becomes a null entry and does not end the list, because the
  // count fixes the length.
  lua_pushnil(L);
  LuaStack::PushByRuntimeType(L, animal_);
  // A Dog is an Animal as it is, without a conversion.
  EXPECT_EQ(LuaStack::CheckParams<AnimalPtr>(L, 1, 3)->Items(), (std::vector<AnimalPtr>{dog_, nullptr, animal_}));

  // Each parameter is an argument of its own, so the message names position 2 and the element
  // type, not an array type.
  EXPECT_NE(CheckError("animal, {}", [](lua_State* s) { LuaStack::CheckParams<AnimalPtr>(s, 1, 2); })
                .find("bad argument #2 to 'probe' (StackTest.Animal expected, got table)"),
            std::string::npos);
  EXPECT_NE(CheckError("1, {}", [](lua_State* s) { LuaStack::CheckParams<int>(s, 1, 2); })
                .find("bad argument #2 to 'probe' (number expected, got table)"),
            std::string::npos);
}

TEST_F(LuaStackArraysTest, ToParamsConvertsWhatItFinds) {
  Push("{}");
  Push("1.5");
  Push("'x'");
  const auto objects = LuaStack::ToParams<Variant>(L, 1, 3);
  ASSERT_TRUE(objects);
  ASSERT_EQ(objects->Length(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<LuaTableRef>(objects->Items()[0].AsObject()));
  EXPECT_EQ(objects->Items()[1], Variant(1.5));
  EXPECT_EQ(objects->Items()[2], Variant("x"));

  EXPECT_EQ(LuaStack::ToParams<std::string>(L, 2, 2)->Items(), (std::vector<std::string>{"1.5", "x"}));
  // A list of one starting at position 2: 1.5 lies halfway between 1 and 2 and rounds to the even
  // 2.
  EXPECT_EQ(LuaStack::ToParams<int>(L, 2, 1)->Items(), std::vector<int>{2});
  // The lenient form still fails on text that is no number, and with a format error instead of an
  // argument error.
  EXPECT_THROW(LuaStack::ToParams<int>(L, 3, 1), core::FormatError);
}

TEST_F(LuaStackArraysTest, NumberParameterLists) {
  Push("1");
  Push("'2'");
  Push("{}");
  Push("2.5");
  // Here a value that is no number counts as 0 instead of failing: the table at position 3 gives
  // 0, while '2' is converted and 2.5 rounds to 2.
  EXPECT_EQ(LuaStack::ToParamsNumber<int>(L, 1, 4)->Items(), (std::vector<int>{1, 2, 0, 2}));
  EXPECT_EQ(LuaStack::ToParamsNumber<double>(L, 3, 2)->Items(), (std::vector<double>{0.0, 2.5}));
  EXPECT_EQ(LuaStack::CheckParamsNumber<float>(L, 1, 2)->Items(), (std::vector<float>{1.0f, 2.0f}));
  // The checking form takes the numeric string, as the line above shows, but refuses the table
  // that ToParamsNumber turns into 0.
  EXPECT_NE(CheckError("1, {}", [](lua_State* s) { LuaStack::CheckParamsNumber<double>(s, 1, 2); })
                .find("bad argument #2 to 'probe' (number expected, got table)"),
            std::string::npos);
}

}  // namespace
}  // namespace moon::lua::stacktest
