// The reading side of LuaStack: checks of every kind with their argument
// errors, objects, buffers, value types, references and variants.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/Exception.h"
#include "lua/interop/IntPtr.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/Nullable.h"
#include "lua/interop/LuaByteString.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaThreadRef.h"
#include "support/LuaStackFixture.h"

namespace moon::lua::stacktest {
namespace {

using core::TypeOf;
using core::Variant;
using core::VariantKind;

// Feeds Lua values to the LuaStack readers and pins down what each reader returns or which error
// it raises. The values come from short Lua expressions or from objects pushed as userdata, and
// positions are absolute, so the order of the pushes gives each index its meaning. A reader called
// straight from C++ throws its error as a C++ exception; one run through the probe function is
// called from Lua, so its message carries the argument number and function name. Tests driven by a
// table of cases keep the stack level between cases, because leftover values would shift the
// positions.
class LuaStackCheckTest : public LuaStackFixture {
 protected:
  // Pushes an object as its userdata (by run-time type).
  void PushObject(const std::shared_ptr<core::Object>& object) { LuaStack::PushByRuntimeType(L, object); }

  // The message of the argument error `check` raises for the Lua value, or
  // "" when it accepts it.
  std::string CheckError(const std::string& value, const std::function<void(lua_State*)>& check) {
    // The text is used as the probe's argument list, so "" calls it with no argument at all and
    // leads to "got no value". The reader's result is dropped here; a caller that wants it
    // captures a variable in its lambda.
    return ProbeError(value, [&](lua_State* state) {
      check(state);
      return 0;
    });
  }
};

// ---- Numbers, booleans, 64-bit integers -----------------------------------------------

struct ScalarCase {
  // Lua source of the single argument, which the reader then finds at position 1.
  const char* lua;
  // Selects the reader that the switch in the loop calls for this case.
  enum { Number, Boolean, Int64 } check;
  // One double serves all three readers: booleans are stored as 1 or 0, and 64-bit integers are
  // converted to double. Rows that expect an error carry a 0 that is not compared.
  double expected;    // when accepted
  const char* error;  // part of the error text, or null when accepted
};

// The readers differ in what they let through: numbers may come as numeric strings, a boolean
// takes nil as false but refuses 0, and a 64-bit integer may be a number, an int64 value or a
// string in decimal or hex. The '0' rows matter because lua_tonumber also returns 0 for text that
// is no number, so the result alone cannot tell '0' from 'abc'.
TEST_F(LuaStackCheckTest, ScalarChecksAcceptWhatFitsAndNameTheTypes) {
  // The largest int64 is compared after rounding: both 9223372036854775807.0 and the converted
  // result become 2^63 as a double, so this row shows the magnitude but not the lowest bits.
  const ScalarCase cases[] = {
      {"12", ScalarCase::Number, 12, nullptr},
      {"'12'", ScalarCase::Number, 12, nullptr},
      {"'0'", ScalarCase::Number, 0, nullptr},
      {"0", ScalarCase::Number, 0, nullptr},
      {"nil", ScalarCase::Number, 0, "bad argument #1 to 'probe' (number expected, got nil)"},
      {"{}", ScalarCase::Number, 0, "(number expected, got table)"},
      {"'abc'", ScalarCase::Number, 0, "(number expected, got string)"},
      {"true", ScalarCase::Boolean, 1, nullptr},
      {"false", ScalarCase::Boolean, 0, nullptr},
      {"nil", ScalarCase::Boolean, 0, nullptr},
      {"0", ScalarCase::Boolean, 0, "(boolean expected, got number)"},
      {"'true'", ScalarCase::Boolean, 0, "(boolean expected, got string)"},
      {"'0x10'", ScalarCase::Int64, 16, nullptr},
      {"'-42'", ScalarCase::Int64, -42, nullptr},
      {"7", ScalarCase::Int64, 7, nullptr},
      {"int64.new(0)", ScalarCase::Int64, 0, nullptr},
      {"int64.new('0x7fffffffffffffff')", ScalarCase::Int64, 9223372036854775807.0, nullptr},
      {"'0'", ScalarCase::Int64, 0, nullptr},
      {"'zz'", ScalarCase::Int64, 0, "(long expected, got string)"},
      {"{}", ScalarCase::Int64, 0, "(long expected, got table)"},
  };
  for (const ScalarCase& c : cases) {
    SCOPED_TRACE(c.lua);
    // No accepted row expects -1, so a reader that never stored a result cannot pass by chance.
    double got = -1;
    const std::string error = CheckError(c.lua, [&](lua_State* state) {
      switch (c.check) {
        case ScalarCase::Number:
          got = LuaStack::CheckNumber(state, 1);
          break;
        case ScalarCase::Boolean:
          got = LuaStack::CheckBoolean(state, 1) ? 1 : 0;
          break;
        case ScalarCase::Int64:
          got = static_cast<double>(LuaStack::CheckInt64(state, 1));
          break;
      }
    });
    // Searched as a part of the text, because the full message may begin with the caller's
    // position.
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    } else {
      EXPECT_EQ(error, "");
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST_F(LuaStackCheckTest, ArgumentErrorNamesThePositionTheFunctionAndTheCaller) {
  // The first two checks pass, so the error can only come from position 3 and the number in the
  // message must follow the index given to the reader.
  const std::string third = ProbeError("1, 2, {}", [](lua_State* state) {
    LuaStack::CheckNumber(state, 1);
    LuaStack::CheckNumber(state, 2);
    LuaStack::CheckNumber(state, 3);
    return 0;
  });
  EXPECT_NE(third.find("bad argument #3 to 'probe' (number expected, got table)"), std::string::npos) << third;

  // Called as a method from a Lua line: self is not counted, and the
  // message starts with the caller's position.
  const std::string method =
      ProbeError("function() local obj = { probe = probe }; obj:probe({}) end", [](lua_State* state) {
        // The probe runs twice here. The outer call receives the Lua function and calls it; that
        // function calls the probe again as a method, with obj at position 1 and the empty table
        // at position 2. The type of position 1 tells the two calls apart.
        if (lua_type(state, 1) == LUA_TFUNCTION) {
          lua_call(state, 0, 0);
          return 0;
        }
        // Stack position 2 is reported as argument #1, since self takes position 1 in a call
        // written with a colon.
        LuaStack::CheckNumber(state, 2);
        return 0;
      });
  EXPECT_NE(method.find("]:1: bad argument #1 to 'probe' (number expected, got table)"), std::string::npos) << method;
}

// ---- Strings and buffers --------------------------------------------------------------------

TEST_F(LuaStackCheckTest, StringsKeepZeroBytesAndNilIsNone) {
  // Positions: 1 a string with a zero byte, 2 a number, 3 nil, 4 a table. The doubled backslash
  // leaves the escape for Lua to read.
  Push("'a\\0b'");
  Push("12");
  lua_pushnil(L);
  Push("{}");
  // The length 3 is needed on the expected side too: built from the bare literal, the std::string
  // would stop at the zero byte and hold only "a".
  EXPECT_EQ(LuaStack::ToString(L, 1), std::string("a\0b", 3));
  EXPECT_EQ(LuaStack::CheckString(L, 1), std::string("a\0b", 3));
  EXPECT_EQ(LuaStack::CheckStringView(L, 1), std::string_view("a\0b", 3));
  // Equal addresses show that the view points into Lua's own string, so it may be used only while
  // Lua keeps that string alive.
  EXPECT_EQ(LuaStack::CheckStringView(L, 1)->data(), lua_tostring(L, 1)) << "no copy";
  EXPECT_EQ(LuaStack::ToString(L, 2), "12");
  EXPECT_EQ(LuaStack::ToString(L, 3), std::nullopt);
  EXPECT_EQ(LuaStack::CheckString(L, 3), std::nullopt);
  // ToString gives the same empty result for a table as for nil, so it cannot report a wrong type
  // here; CheckString keeps them apart by throwing for the table.
  EXPECT_EQ(LuaStack::ToString(L, 4), std::nullopt);
  EXPECT_THROW(LuaStack::CheckString(L, 4), LuaError);
}

TEST_F(LuaStackCheckTest, StringsHeldByUserdata) {
  // Position 1 holds a boxed string, which both readers unwrap; position 2 holds an object that is
  // no string, which both refuse with different exceptions.
  PushObject(core::Box(std::string("boxed")));
  PushObject(std::make_shared<Animal>());
  EXPECT_EQ(LuaStack::ToString(L, 1), "boxed");
  EXPECT_EQ(LuaStack::CheckString(L, 1), "boxed");
  try {
    // The unchecked reader is not lenient with every value: a table gives an empty result, but
    // userdata of another class throws a cast error rather than a LuaError.
    LuaStack::ToString(L, 2);
    FAIL() << "expected an invalid cast";
  } catch (const core::InvalidCastError& e) {
    EXPECT_STREQ(e.what(), "Unable to cast object of type 'StackTest.Animal' to type 'System.String'.");
  }
  // The check is an argument error naming both types.
  try {
    LuaStack::CheckString(L, 2);
    FAIL() << "expected an argument error";
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("System.String expected, got StackTest.Animal"), std::string::npos)
        << e.what();
  }
}

TEST_F(LuaStackCheckTest, ByteAndCharBuffers) {
  // Lua escapes are decimal, so \255 is the single byte 0xFF. A zero byte and a byte above 127
  // show that the buffer takes the bytes as they are, without decoding.
  Push("'a\\0b\\255'");
  auto bytes = LuaStack::CheckByteBuffer(L, 1);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->Items(), (std::vector<std::uint8_t>{'a', 0, 'b', 255}));

  // UTF-8 to UTF-16 units: two bytes, three bytes, a surrogate pair, a
  // malformed byte.
  Push("'\\195\\169\\226\\130\\172\\240\\159\\152\\128\\255x'");
  auto chars = LuaStack::CheckCharBuffer(L, 2);
  ASSERT_TRUE(chars);
  // Traced: 195 169 gives 0xE9; 226 130 172 gives 0x20AC; 240 159 152 128 is U+1F600, beyond 16
  // bits, so it becomes the pair 0xD83D 0xDE00. The lone byte 255 yields one replacement unit
  // 0xFFFD, and decoding goes on with the x after it.
  EXPECT_EQ(chars->Items(), (std::vector<char16_t>{0xE9, 0x20AC, 0xD83D, 0xDE00, 0xFFFD, 'x'}));

  lua_pushnil(L);
  EXPECT_EQ(LuaStack::CheckByteBuffer(L, 3), nullptr);
  EXPECT_EQ(LuaStack::CheckCharBuffer(L, 3), nullptr);

  auto array = std::make_shared<core::ByteArray>(std::vector<std::uint8_t>{1, 2});
  LuaStack::PushCommonObjectA(L, array);
  // Comparing shared pointers tests identity: a byte array held by userdata comes back as the same
  // array, so writes through the result reach the original.
  EXPECT_EQ(LuaStack::CheckByteBuffer(L, 4), array);

  EXPECT_NE(
      CheckError("{}", [](lua_State* s) { LuaStack::CheckByteBuffer(s, 1); }).find("(byte[] expected, got table)"),
      std::string::npos);
  EXPECT_NE(
      CheckError("true", [](lua_State* s) { LuaStack::CheckCharBuffer(s, 1); }).find("(char[] expected, got boolean)"),
      std::string::npos);
}

// ---- Objects ------------------------------------------------------------------------------

TEST_F(LuaStackCheckTest, ObjectChecksFollowAssignability) {
  auto animal = std::make_shared<Animal>();
  auto dog = std::make_shared<Dog>();
  PushObject(animal);    // 1
  PushObject(dog);       // 2
  lua_pushnil(L);        // 3
  lua_pushnumber(L, 5);  // 4

  // Each comparison is by pointer, so the check must hand back the very object that was pushed,
  // also when it is asked for as its base class.
  EXPECT_EQ(LuaStack::CheckObject(L, 2, Animal::StaticType()), dog);
  EXPECT_EQ(LuaStack::CheckObject<Animal>(L, 2), dog);
  EXPECT_EQ(LuaStack::CheckObject<Dog>(L, 2), dog);
  EXPECT_EQ(LuaStack::CheckObject(L, 1, core::Object::StaticType()), animal);
  EXPECT_EQ(LuaStack::CheckObject<Dog>(L, 3), nullptr);
  EXPECT_EQ(LuaStack::ToObject(L, 2), dog);
  // The unchecked reader answers null for a number, where CheckObject raises an argument error.
  EXPECT_EQ(LuaStack::ToObject(L, 4), nullptr);

  struct Case {
    // Four values were pushed, so position 5 lies just above the top and must be reported as "no
    // value", not as nil.
    int pos;
    const core::TypeInfo* type;
    const char* error;
  };
  // Whether nil passes depends on the target type: it was read as a null Dog above, but it is an
  // error for Point.
  const Case failing[] = {
      {1, &Dog::StaticType(), "StackTest.Dog expected, got StackTest.Animal"},
      {3, &MoonTypeOf(static_cast<const Point*>(nullptr)), "StackTest.Point expected, got nil"},
      {4, &Animal::StaticType(), "StackTest.Animal expected, got number"},
      {5, &Animal::StaticType(), "StackTest.Animal expected, got no value"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.error);
    try {
      LuaStack::CheckObject(L, c.pos, *c.type);
      // This records a failure without leaving the test, so the remaining rows still run; FAIL
      // would return from the test at once.
      ADD_FAILURE() << "accepted";
    } catch (const LuaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
}

TEST_F(LuaStackCheckTest, PeerProxyTableStandsForItsObject) {
  auto dog = std::make_shared<Dog>();
  PushObject(dog);
  // Setting the global gives the Lua code a name for the object and pops it, which leaves the
  // stack empty, so the value of peer.base lands at position 1.
  lua_setglobal(L, "dog");
  Run("peer = {} bridge.setpeer(dog, peer)");
  Push("peer.base");
  EXPECT_EQ(LuaStack::CheckObject<Dog>(L, 1), dog);
}

TEST_F(LuaStackCheckTest, EngineObjectChecks) {
  auto live = std::make_shared<Puppet>();
  auto gone = std::make_shared<Puppet>();
  PushObject(live);
  PushObject(gone);
  // Destroyed after the push: the userdata stays valid and still finds its object, so the check
  // has to look at the object's state at the moment it is read.
  gone->MarkDestroyed();
  PushObject(std::make_shared<Animal>());
  lua_pushnil(L);

  // Positions: 1 a live object, 2 a destroyed one, 3 an object of an unrelated class, 4 nil. Nil
  // gives null, while the destroyed object is an error and is not turned into null.
  EXPECT_EQ(LuaStack::CheckUnityObject<Puppet>(L, 1), live);
  EXPECT_EQ(LuaStack::CheckUnityObject(L, 1, engine::EngineObject::StaticType()), live);
  EXPECT_EQ(LuaStack::CheckUnityObject<Puppet>(L, 4), nullptr);
  try {
    LuaStack::CheckUnityObject<Puppet>(L, 2);
    FAIL() << "a destroyed object passed";
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("StackTest.Puppet object has been destroyed"), std::string::npos) << e.what();
  }
  EXPECT_THROW(LuaStack::CheckUnityObject(L, 3, engine::EngineObject::StaticType()), LuaError);
}

TEST_F(LuaStackCheckTest, TrackedReferenceChecks) {
  // Only the addresses of these integers are used, one for each Cue, so that untracking one leaves
  // the other as it was.
  int state = 0, otherState = 0;
  auto live = std::make_shared<Cue>(&state);
  auto dropped = std::make_shared<Cue>(&otherState);
  PushObject(live);
  PushObject(dropped);
  // As with destroyed engine objects, tracking ends after the push, so only a check made at
  // reading time can notice it.
  dropped->Untrack();
  PushObject(std::make_shared<Animal>());
  lua_pushnil(L);

  EXPECT_EQ(LuaStack::CheckTrackedReference<Cue>(L, 1), live);
  EXPECT_EQ(LuaStack::CheckTrackedReference(L, 1, engine::TrackedReference::StaticType()), live);
  // The generic converter has to agree with the direct call for a tracked type and return the same
  // object.
  EXPECT_EQ(LuaConvert<std::shared_ptr<Cue>>::Check(L, 1), live);
  EXPECT_EQ(LuaStack::CheckTrackedReference<Cue>(L, 4), nullptr);
  try {
    LuaStack::CheckTrackedReference<Cue>(L, 2);
    FAIL() << "a reference that tracks nothing passed";
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("StackTest.Cue object has been destroyed"), std::string::npos) << e.what();
  }
  EXPECT_THROW(LuaStack::CheckTrackedReference(L, 3, engine::TrackedReference::StaticType()), LuaError);
  EXPECT_THROW(LuaStack::CheckTrackedReference<Cue>(L, 3), LuaError);
}

// ---- Value types ---------------------------------------------------------------------------

TEST_F(LuaStackCheckTest, ValueTypeChecksCompareTags) {
  // Positions: 1 a vector, 2 a quaternion, 3 a plain table with the fields of a vector, 4 a
  // number, 5 a layer mask.
  Push("Vector3.New(1, 2, 3)");
  Push("Quaternion.New(0, 0, 0, 1)");
  Push("{ x = 1, y = 2, z = 3 }");
  Push("7");
  Push("LayerMask.New(5)");

  const engine::Vector3 v = LuaStack::CheckVector3(L, 1);
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 2);
  EXPECT_EQ(v.z, 3);
  EXPECT_EQ(LuaStack::CheckQuaternion(L, 2).w, 1);
  EXPECT_EQ(LuaStack::CheckLayerMask(L, 5).value, 5);
  EXPECT_EQ(LuaStack::ToLayerMask(L, 4).value, 7);  // a plain number, no tag test
  // Readers must leave nothing behind on the stack; one extra value would shift what later
  // negative indices mean.
  EXPECT_EQ(lua_gettop(L), 5);

  // The table at 3 has x, y and z and is still refused, because the type tag decides and not the
  // fields. A value without a tag is reported as None, whether it is a table or a number.
  const struct {
    int pos;
    const char* error;
  } failing[] = {
      {2, "Vector3 expected, got Quaternion"}, {3, "Vector3 expected, got None"}, {4, "Vector3 expected, got None"}};
  for (const auto& c : failing) {
    try {
      LuaStack::CheckVector3(L, c.pos);
      ADD_FAILURE() << c.error;
    } catch (const LuaError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(LuaStack::CheckColor(L, 1), LuaError);
  // The same 7 that ToLayerMask accepted above is refused here: only the checking form demands the
  // tag.
  EXPECT_THROW(LuaStack::CheckLayerMask(L, 4), LuaError);
}

TEST_F(LuaStackCheckTest, RayAndBoundsReadThroughTheUnpackers) {
  // The direction comes first and the origin second. The direction is normalised on the way, so
  // (0, 0, 2) is read back as (0, 0, 1).
  Push("Ray.New(Vector3.New(0, 0, 2), Vector3.New(1, 2, 3))");
  // The second argument is the full size, while the C++ side stores half of it: (4, 6, 8) becomes
  // extents of (2, 3, 4).
  Push("Bounds.New(Vector3.New(1, 1, 1), Vector3.New(4, 6, 8))");
  const engine::Ray ray = LuaStack::CheckRay(L, 1);
  EXPECT_TRUE(ray.direction == engine::Vector3(0, 0, 1));
  EXPECT_TRUE(ray.origin == engine::Vector3(1, 2, 3));
  const engine::Bounds bounds = LuaStack::CheckBounds(L, 2);
  EXPECT_TRUE(bounds.center == engine::Vector3(1, 1, 1));
  EXPECT_TRUE(bounds.extents == engine::Vector3(2, 3, 4));
  EXPECT_EQ(lua_gettop(L), 2);

  // A failing unpacker is a LuaError and leaves the stack as it was.
  Push("5");
  EXPECT_THROW(LuaStack::ToRay(L, 3), LuaError);
  // The top is 3 because the pushed number is still there; what the failed unpacker call had put
  // on the stack must be gone.
  EXPECT_EQ(lua_gettop(L), 3);
}

// ---- References ---------------------------------------------------------------------------

TEST_F(LuaStackCheckTest, ReferenceChecks) {
  // Positions: 1 a function, 2 nil, 3 a table, 4 a thread. Making a reference must not consume the
  // value, which the count of 4 below confirms.
  Push("function() end");
  lua_pushnil(L);
  Push("{}");
  Push("coroutine.create(function() end)");

  auto f = LuaStack::CheckLuaFunction(L, 1);
  ASSERT_TRUE(f);
  auto again = LuaStack::ToLuaFunction(L, 1);
  EXPECT_EQ(f, again) << "one handle per Lua value";
  EXPECT_EQ(LuaStack::CheckLuaFunction(L, 2), nullptr);
  EXPECT_TRUE(LuaStack::CheckLuaTable(L, 3));
  EXPECT_TRUE(LuaStack::CheckLuaThread(L, 4));
  EXPECT_EQ(lua_gettop(L), 4);

  EXPECT_NE(
      CheckError("", [](lua_State* s) { LuaStack::CheckLuaFunction(s, 1); }).find("(function expected, got no value)"),
      std::string::npos);
  EXPECT_NE(
      CheckError("{}", [](lua_State* s) { LuaStack::CheckLuaFunction(s, 1); }).find("(function expected, got table)"),
      std::string::npos);
  EXPECT_NE(CheckError("1", [](lua_State* s) { LuaStack::CheckLuaTable(s, 1); }).find("(table expected, got number)"),
            std::string::npos);
  EXPECT_NE(CheckError("{}", [](lua_State* s) { LuaStack::CheckLuaThread(s, 1); }).find("(thread expected, got table)"),
            std::string::npos);
  // Both names hold the same handle, so it is released twice, once for each call that returned it.
  for (const auto& handle : {std::static_pointer_cast<LuaRef>(f), std::static_pointer_cast<LuaRef>(again)}) {
    handle->Release();
  }
}

// ---- Variants -----------------------------------------------------------------------------

TEST_F(LuaStackCheckTest, ToVarObjectByLuaType) {
  auto dog = std::make_shared<Dog>();
  // Each row carries its own test, since the kind of the variant changes with the Lua type. Values
  // that have no reader come back as null instead of raising an error.
  const struct {
    const char* lua;
    std::function<void(const Variant&)> expect;
  } cases[] = {
      {"nil", [](const Variant& v) { EXPECT_TRUE(v.IsNull()); }},
      {"true", [](const Variant& v) { EXPECT_EQ(v, Variant(true)); }},
      {"1.5", [](const Variant& v) { EXPECT_EQ(v, Variant(1.5)); }},
      {"'a\\0b'", [](const Variant& v) { EXPECT_EQ(v, Variant(std::string("a\0b", 3))); }},
      {"int64.new('-5')", [](const Variant& v) { EXPECT_EQ(v, Variant(std::int64_t{-5})); }},
      {"uint64.new(5)", [](const Variant& v) { EXPECT_TRUE(v.IsNull()) << "uint64 is no object userdata"; }},
      {"Vector3.New(1, 2, 3)",
       [](const Variant& v) { EXPECT_TRUE(core::FromVariant<engine::Vector3>(v) == engine::Vector3(1, 2, 3)); }},
      {"LayerMask.New(9)", [](const Variant& v) { EXPECT_EQ(core::FromVariant<engine::LayerMask>(v).value, 9); }},
      {"{}", [](const Variant& v) { EXPECT_TRUE(core::FromVariant<std::shared_ptr<LuaTableRef>>(v)); }},
      {"function() end", [](const Variant& v) { EXPECT_TRUE(core::FromVariant<std::shared_ptr<LuaFunctionRef>>(v)); }},
      {"coroutine.create(print)",
       [](const Variant& v) { EXPECT_TRUE(core::FromVariant<std::shared_ptr<LuaThreadRef>>(v)); }},
      {"Touch.New(1)", [](const Variant& v) { EXPECT_TRUE(v.IsNull()) << "Touch has no reader"; }},
      {"RaycastHit.New(nil, 2)", [](const Variant& v) { EXPECT_TRUE(v.IsNull()) << "RaycastHit has no reader"; }},
      {"dog", [&](const Variant& v) { EXPECT_EQ(v.AsObject(), dog); }},
  };
  // The global has to exist before the loop starts, because the last row evaluates the name dog.
  PushObject(dog);
  lua_setglobal(L, "dog");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lua);
    Push(c.lua);
    c.expect(LuaStack::ToVarObject(L, -1));
    // Each row reads its value at index -1, and popping it afterwards keeps the stack level from
    // row to row.
    lua_pop(L, 1);
  }
  // No Lua expression yields a light userdata, so this case is pushed from C++. The address of the
  // local variable serves as a recognisable pointer value and is not followed.
  lua_pushlightuserdata(L, &dog);
  const Variant pointer = LuaStack::ToVarObject(L, -1);
  EXPECT_EQ(core::FromVariant<IntPtr>(pointer).value, static_cast<void*>(&dog));
}

struct VariantCase {
  const char* lua;  // "" for an absent argument
  const core::TypeInfo* type;
  // An empty function means that the conversion has to throw; there is then no variant to inspect.
  std::function<void(const Variant&)> expect;  // null: must fail
};

TEST_F(LuaStackCheckTest, CheckVariantConvertsToTheTargetType) {
  const core::TypeInfo& nullableInt = Nullable::Of<int>();
  // Fractions round to the nearest integer and halves go to the even one: 2.5 gives 2, 3.5 gives 4
  // and -2.5 gives -2. Out-of-range numbers fail rather than wrap: 1e10 exceeds 2147483647 and 256
  // exceeds 255. Nil becomes false for bool and null for a string, but an absent argument is an
  // error for a string.
  const VariantCase cases[] = {
      {"nil", &nullableInt, [](const Variant& v) { EXPECT_TRUE(v.IsNull()); }},
      {"'5'", &nullableInt, [](const Variant& v) { EXPECT_EQ(v, Variant(std::int32_t{5})); }},
      {"2.5", &TypeOf<int>(), [](const Variant& v) { EXPECT_EQ(v, Variant(std::int32_t{2})); }},
      {"3.5", &TypeOf<int>(), [](const Variant& v) { EXPECT_EQ(v, Variant(std::int32_t{4})); }},
      {"-2.5", &TypeOf<int>(), [](const Variant& v) { EXPECT_EQ(v, Variant(std::int32_t{-2})); }},
      {"200", &TypeOf<std::uint8_t>(), [](const Variant& v) { EXPECT_EQ(v, Variant(std::uint8_t{200})); }},
      {"1.25", &TypeOf<float>(), [](const Variant& v) { EXPECT_EQ(v, Variant(1.25f)); }},
      {"1e10", &TypeOf<int>(), nullptr},
      {"256", &TypeOf<std::uint8_t>(), nullptr},
      {"'x'", &TypeOf<int>(), nullptr},
      {"nil", &TypeOf<bool>(), [](const Variant& v) { EXPECT_EQ(v, Variant(false)); }},
      {"'0x10'", &TypeOf<std::int64_t>(), [](const Variant& v) { EXPECT_EQ(v, Variant(std::int64_t{16})); }},
      {"uint64.new('18446744073709551615')", &TypeOf<std::uint64_t>(),
       [](const Variant& v) { EXPECT_EQ(v, Variant(UINT64_MAX)); }},
      {"Vector3.New(1, 2, 3)", &TypeOf<engine::Vector3>(),
       [](const Variant& v) { EXPECT_TRUE(core::FromVariant<engine::Vector3>(v) == engine::Vector3(1, 2, 3)); }},
      {"Vector2.New(1, 2)", &TypeOf<engine::Vector3>(), nullptr},
      {"nil", &TypeOf<std::string>(), [](const Variant& v) { EXPECT_TRUE(v.IsNull()); }},
      {"", &TypeOf<std::string>(), nullptr},
      {"7", &TypeOf<std::string>(), [](const Variant& v) { EXPECT_EQ(v, Variant("7")); }},
      {"'a\\0b'", &LuaByteString::StaticType(),
       [](const Variant& v) {
         auto bytes = core::FromVariant<std::shared_ptr<LuaByteString>>(v);
         // A failed assertion returns from this lambda only, which is enough to keep the next line
         // from reading through a null pointer.
         ASSERT_TRUE(bytes && bytes->Bytes());
         EXPECT_EQ(bytes->Bytes()->Items(), (std::vector<std::uint8_t>{'a', 0, 'b'}));
       }},
      {"dog", &Animal::StaticType(), [](const Variant& v) { EXPECT_TRUE(core::FromVariant<std::shared_ptr<Dog>>(v)); }},
      {"dog", &TypeOf<Mood>(), nullptr},
      {"nil", &TypeOf<Mood>(), [](const Variant& v) { EXPECT_TRUE(v.IsNull()); }},
  };
  PushObject(std::make_shared<Dog>());
  lua_setglobal(L, "dog");
  for (const VariantCase& c : cases) {
    SCOPED_TRACE(std::string(c.lua) + " as " + c.type->FullName());
    if (*c.lua) Push(c.lua);
    // For an absent argument nothing was pushed, so the position is one above the top, which is 1
    // on the cleared stack.
    const int pos = *c.lua ? lua_gettop(L) : lua_gettop(L) + 1;
    if (c.expect) {
      c.expect(LuaStack::CheckVariant(L, pos, *c.type));
    } else {
      // Accepts whatever exception type comes, so these rows state that the conversion fails but
      // not how.
      EXPECT_ANY_THROW(LuaStack::CheckVariant(L, pos, *c.type));
    }
    // Clears the stack so that the next row again finds its value at position 1.
    lua_settop(L, 0);
  }
}

TEST_F(LuaStackCheckTest, EnumValuesCheckAgainstTheEnumRoot) {
  LuaStack::PushObject(L, core::EnumValue{&TypeOf<Mood>(), 1});
  const Variant value = LuaStack::CheckVariant(L, 1, TypeOf<Mood>());
  EXPECT_EQ(core::FromVariant<Mood>(value), Mood::Angry);
  // Any enumeration value passes, whatever its enumeration type.
  EXPECT_EQ(LuaStack::CheckVariant(L, 1, TypeOf<engine::TouchPhase>()), value);
}

TEST_F(LuaStackCheckTest, ToVarObjectAsConvertsNumbersOnly) {
  Push("2.5");
  Push("'2.5'");
  // The number 2.5 becomes 2 by the same rounding to even, while the string '2.5' ignores the
  // target type and stays a string.
  EXPECT_EQ(LuaStack::ToVarObjectAs(L, 1, TypeOf<int>()), Variant(std::int32_t{2}));
  EXPECT_EQ(LuaStack::ToVarObjectAs(L, 2, TypeOf<int>()), Variant("2.5"));
}

// ---- Type tests ---------------------------------------------------------------------------

struct TypeCase {
  const char* lua;  // "" for an absent value
  const core::TypeInfo* type;
  int expected;  // 1 true, 0 false, -1 throws LuaError
};

TEST_F(LuaStackCheckTest, CheckTypeRules) {
  const core::TypeInfo& intArray = TypeOf<int>().MakeArrayType();
  // A two-dimensional array type with int elements, described by hand. It shares its element type
  // with int[], yet a Lua table must not pass for it.
  const auto square = core::TypeInfo::Create({.name = "Int32[,]",
                                              .nameSpace = "System",
                                              .base = &core::ArrayBase::StaticType(),
                                              .flags = core::TypeFlags::Array,
                                              .elementType = &TypeOf<int>()});
  // The null pointer only carries the static type that selects the type information; no Point
  // exists.
  const core::TypeInfo& point = MoonTypeOf(static_cast<const Point*>(nullptr));
  // This asks whether a value could be passed, without converting it. A table passes for int[]
  // whatever it contains, so the elements can still fail when they are read. Nil passes for
  // classes, nullables and Mood but not for int. A thread or an absent value raises an error for
  // most targets listed here instead of answering false, but both pass for Object.
  const TypeCase cases[] = {
      {"coroutine.create(print)", &core::Object::StaticType(), 1},
      {"", &core::Object::StaticType(), 1},
      {"coroutine.create(print)", &Animal::StaticType(), -1},
      {"", &TypeOf<int>(), -1},
      {"nil", &Animal::StaticType(), 1},
      {"nil", &TypeOf<int>(), 0},
      {"nil", &Nullable::Of<int>(), 1},
      {"nil", &TypeOf<Mood>(), 1},
      {"true", &TypeOf<bool>(), 1},
      {"true", &TypeOf<int>(), 0},
      {"1", &TypeOf<int>(), 1},
      {"1", &Nullable::Of<double>(), 1},
      {"1", &TypeOf<bool>(), 0},
      {"1", &TypeOf<IntPtr>(), 0},
      {"1", &TypeOf<std::int64_t>(), 1},
      {"'s'", &TypeOf<std::string>(), 1},
      {"'s'", &TypeOf<std::uint8_t>().MakeArrayType(), 1},
      {"'s'", &TypeOf<char16_t>().MakeArrayType(), 1},
      {"'s'", &TypeOf<int>(), 0},
      {"{ 'not', 'numbers' }", &intArray, 1},
      {"{}", square.get(), 0},
      {"{}", &intArray.MakeArrayType(), 0},
      {"{}", &LuaTableRef::StaticType(), 1},
      {"{}", &Animal::StaticType(), 0},
      {"{}", &point, 0},
      {"Vector3.New()", &TypeOf<engine::Vector3>(), 1},
      {"Vector3.New()", &TypeOf<engine::Quaternion>(), 0},
      {"Touch.New(1)", &TypeOf<engine::Touch>(), 1},
      {"function() end", &LuaFunctionRef::StaticType(), 1},
      {"function() end", &LuaTableRef::StaticType(), 0},
      {"int64.new(1)", &TypeOf<std::int64_t>(), 1},
      {"int64.new(1)", &TypeOf<std::uint64_t>(), 0},
      {"uint64.new(1)", &TypeOf<std::uint64_t>(), 1},
      {"int64.new(1)", &Animal::StaticType(), 0},
      {"dog", &Animal::StaticType(), 1},
      {"dog", &Dog::StaticType(), 1},
      {"animal", &Dog::StaticType(), 0},
      {"peer.base", &Dog::StaticType(), 1},
      {"peer", &Dog::StaticType(), 0},
  };
  PushObject(std::make_shared<Dog>());
  lua_setglobal(L, "dog");
  PushObject(std::make_shared<Animal>());
  lua_setglobal(L, "animal");
  // Only peer.base stands for the dog; the peer table itself is an ordinary table and is no match
  // for Dog.
  Run("peer = {} bridge.setpeer(dog, peer)");
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(std::string(c.lua) + " as " + c.type->FullName());
    if (*c.lua) Push(c.lua);
    const int pos = *c.lua ? lua_gettop(L) : lua_gettop(L) + 1;
    if (c.expected < 0) {
      EXPECT_THROW(LuaStack::CheckType(L, *c.type, pos), LuaError);
    } else {
      EXPECT_EQ(LuaStack::CheckType(L, *c.type, pos), c.expected == 1);
    }
    lua_settop(L, 0);
  }
  // The loop left the stack empty, so the pointer sits at position 1. The state's own address is
  // just a convenient pointer value.
  lua_pushlightuserdata(L, L);
  EXPECT_TRUE(LuaStack::CheckType<IntPtr>(L, 1));
  EXPECT_TRUE(LuaStack::CheckType<UIntPtr>(L, 1));
  EXPECT_FALSE(LuaStack::CheckType<std::string>(L, 1));
}

TEST_F(LuaStackCheckTest, TypeListsStopAtTheFirstMismatch) {
  Push("1");
  Push("'s'");
  Push("true");
  // The extra parentheses keep the commas of the template arguments from splitting the macro's
  // argument.
  EXPECT_TRUE((LuaStack::CheckTypes<double, std::string, bool>(L, 1)));
  EXPECT_FALSE((LuaStack::CheckTypes<double, double, bool>(L, 1)));
  EXPECT_TRUE(LuaStack::CheckTypes(L, 2, {&TypeOf<std::string>(), &TypeOf<bool>()}));
  // The thread at 4 is never reached after the mismatch at 3.
  Push("coroutine.create(print)");
  EXPECT_FALSE(LuaStack::CheckTypes(L, 1, {&TypeOf<double>(), &TypeOf<std::string>(), &TypeOf<int>(), &TypeOf<int>()}));
  // The last two arguments are the first position and the count. All four values pass for Object,
  // including the thread that raises an error for narrower types.
  EXPECT_TRUE(LuaStack::CheckParamsType(L, core::Object::StaticType(), 1, 4));
  // A count of 0 looks at no value and passes, so an empty parameter list matches any element
  // type.
  EXPECT_TRUE(LuaStack::CheckParamsType(L, TypeOf<int>(), 1, 0));
  EXPECT_TRUE(LuaStack::CheckParamsType(L, TypeOf<int>(), 1, 1));
  // The second value is a string, so widening the range from one to two turns the answer around.
  EXPECT_FALSE(LuaStack::CheckParamsType(L, TypeOf<int>(), 1, 2));
}

// ---- Counts, parameter lists and the rest ------------------------------------------------

TEST_F(LuaStackCheckTest, ArgumentCountsReportTheActualCount) {
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  EXPECT_NO_THROW(LuaStack::CheckArgsCount(L, 2));
  try {
    LuaStack::CheckArgsCount(L, 3);
    FAIL();
  } catch (const LuaError& e) {
    // The number in the message is the count found, 2, not the 3 that was asked for. The call
    // comes from C++ without a Lua caller, so the text can be compared whole, with no position
    // before it.
    EXPECT_STREQ(e.what(), "wrong number of arguments: 2");
  }
  try {
    LuaStack::CheckArgsCountNamed(L, "Translate", 3);
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_STREQ(e.what(), "wrong number of arguments to 'Translate': 2");
  }
  // Through a bound function the message reaches Lua.
  EXPECT_NE(ProbeError("1, 2",
                       [](lua_State* s) {
                         LuaStack::CheckArgsCount(s, 3);
                         return 0;
                       })
                .find("wrong number of arguments: 2"),
            std::string::npos);
}

TEST_F(LuaStackCheckTest, ParameterLists) {
  // An empty list gives a null array, not an array of length 0, so callers must test the result
  // before using it.
  EXPECT_EQ(LuaStack::CheckParamsObject(L, 1, 0), nullptr);
  // Positions: 1 a number, 2 a string, 3 nil, 4 the number 65601, 5 a table.
  Push("1");
  Push("'two'");
  lua_pushnil(L);
  Push("65601");
  Push("{}");
  auto objects = LuaStack::CheckParamsObject(L, 1, 3);
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->Items(), (std::vector<Variant>{Variant(1.0), Variant("two"), Variant()}));
  auto strings = LuaStack::ToParamsString(L, 1, 3);
  // The array holds plain strings, which have no null, so nil turns into an empty string; the
  // object list above keeps it as a null variant.
  EXPECT_EQ(strings->Items(), (std::vector<std::string>{"1", "two", ""}));
  EXPECT_EQ(LuaStack::CheckParamsString(L, 3, 2)->Items(), (std::vector<std::string>{"", "65601"}));
  // Two values from position 4 reach the table at 5, so one bad element fails the whole list.
  EXPECT_THROW(LuaStack::CheckParamsString(L, 4, 2), LuaError);
  // 65601 is 65536 + 65, so the low 16 bits are 65, the code of 'A'.
  auto chars = LuaStack::ToParamsChar(L, 4, 1);
  EXPECT_EQ(chars->Items(), (std::vector<char16_t>{u'A'}));  // 65601 cut to 16 bits
  EXPECT_EQ(LuaStack::CheckParamsChar(L, 4, 1)->Items(), (std::vector<char16_t>{u'A'}));
  EXPECT_THROW(LuaStack::CheckParamsChar(L, 2, 1), LuaError);
  auto flags = LuaStack::CheckParamsBool(L, 3, 1);
  // Nil counts as false in a list, just as for a single boolean, and the number 1 is refused in
  // the next line.
  EXPECT_FALSE(flags->Items()[0]);
  EXPECT_THROW(LuaStack::CheckParamsBool(L, 1, 1), LuaError);
  // A negative count is treated like 0 and gives null, even though position 1 holds a value.
  EXPECT_EQ(LuaStack::CheckParamsBool(L, 1, -1), nullptr);
}

TEST_F(LuaStackCheckTest, NumberToDoubleByRunTimeType) {
  const struct {
    Variant value;
    double expected;
  } cases[] = {
      {Variant(std::uint8_t{200}), 200},
      {Variant(std::int16_t{-3}), -3},
      {Variant(u'A'), 65},
      {Variant(1.5f), 1.5},
      {Variant(UINT64_MAX), 18446744073709551615.0},
      {Variant(core::Box(std::int32_t{7})), 7},
      {Variant(true), 0},
      {Variant("12"), 0},
      {Variant(core::Box(IntPtr{})), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LuaStack::NumberToDouble(c.value), c.expected) << c.value.ToString();
  EXPECT_THROW(LuaStack::NumberToDouble(Variant()), core::NullReferenceError);
}

TEST_F(LuaStackCheckTest, GenericSelf) {
  const auto list = core::TypeInfo::CreateClass("List`1", "System.Collections.Generic", &core::Object::StaticType(),
                                                core::TypeFlags::GenericDefinition);
  const core::TypeInfo& listOfInt = list->MakeGenericType({&TypeOf<int>()});
  // An object whose run-time type is chosen by the test. It keeps a reference to that type, so the
  // type has to outlive it.
  struct Items : core::Object {
    explicit Items(const core::TypeInfo& type) : type(type) {}
    const core::TypeInfo& GetType() const override { return type; }
    const core::TypeInfo& type;
  };
  auto items = std::make_shared<Items>(listOfInt);
  // The userdata gets the metatable of Object, not one for the list type, so the check below can
  // find List of int only through the object's own GetType.
  LuaStack::PushUserData(L, items, vm_->GetMetaReference(&core::Object::StaticType()));
  PushObject(std::make_shared<Dog>());

  auto [self, argument] = LuaStack::CheckGenericObject1(L, 1, *list);
  EXPECT_EQ(self, items);
  EXPECT_EQ(argument, &TypeOf<int>());
  // The list type has one type argument, so the slot for the second one is null rather than an
  // error.
  EXPECT_EQ(std::get<2>(LuaStack::CheckGenericObject2(L, 1, *list)), nullptr);
  try {
    LuaStack::CheckGenericObject(L, 2, *list);
    FAIL();
  } catch (const LuaError& e) {
    EXPECT_NE(std::string(e.what()).find("(System.Collections.Generic.List<>)"), std::string::npos) << e.what();
  }
  lua_pushnil(L);
  // A nil self raises the null reference error, unlike the wrong class above, which is a LuaError.
  EXPECT_THROW(LuaStack::CheckGenericObject(L, 3, *list), core::NullReferenceError);
}

TEST_F(LuaStackCheckTest, SetBackAndDestroySelf) {
  PushObject(std::make_shared<Dog>());
  auto replacement = std::make_shared<Dog>();
  // Swaps the object behind the userdata already on the stack, so Lua variables that hold this
  // userdata see the replacement as well.
  LuaStack::SetBack(L, 1, replacement);
  EXPECT_EQ(LuaStack::ToObject(L, 1), replacement);
  // Read before DestroySelf, while the userdata still refers to a pooled object; the index is
  // needed afterwards to see that its slot was given up.
  const std::int32_t index = LuaApi::RawNetObj(L, 1);
  // Works on position 1 and returns 0, the number of results a C function hands back to Lua.
  EXPECT_EQ(LuaStack::DestroySelf(L), 0);
  EXPECT_EQ(LuaStack::ToObject(L, 1), nullptr);
  EXPECT_FALSE(vm_->Objects().Pool().InUse(index));
  lua_pushnumber(L, 1);
  // Moves the number into position 1 and pops it from the top, so SetBack now meets a value that
  // is no userdata.
  lua_replace(L, 1);
  EXPECT_NO_THROW(LuaStack::SetBack(L, 1, replacement)) << "no object userdata: nothing happens";
}

}  // namespace
}  // namespace moon::lua::stacktest
