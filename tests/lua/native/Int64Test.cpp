// int64 / uint64: construction, parsing, arithmetic, comparison and printing
// as scripts see them, plus the native push and read entry points.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "NativeStateFixture.h"
#include "lua/native/Bridge.h"
#include "NativeCore.h"

namespace {

using moon::lua::native::kSlotInt64Meta;
using moon::lua::native::kSlotLoaded;
using moon::lua::native::kSlotUInt64Meta;

// Runs Lua chunks that build, parse, combine, compare and print 64-bit integers, and compares a
// textual description of every result with the expected text. The path is CASES to ExpectCases to
// Results, which executes a chunk, and on to Describe and ReadTyped, which look at the raw
// userdata so that the code under test does not print its own answers. Errors travel the same way
// with an "error:" prefix. The last tests call the native push and read functions directly. Option
// bits 2 and 4 change what a push produces, so both are cleared around each test.
struct Case {
  const char* chunk;
  const char* expected;  // exact description, or "error:" and a part of the message
};

class Int64Test : public moon::test::NativeStateFixture {
 protected:
  void SetUp() override {
    NativeStateFixture::SetUp();
    // The option word is process-wide; no test may inherit another's bits.
    bridge_set_option_flags(2 | 4, false);
  }

  // Clears the bits a test may have turned on, so tests of other fixtures in the same process do
  // not get plain numbers either.
  void TearDown() override {
    bridge_set_option_flags(2 | 4, false);
    NativeStateFixture::TearDown();
  }

  // Content of the value at `index` when its metatable is the registry
  // table in `slot`, read straight from the userdata payload.
  bool ReadTyped(int index, int slot, uint64_t* bits) {
    // A successful lua_getmetatable pushes one value and a failed one pushes nothing, so this
    // early return leaves the stack level.
    if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
    const bool same = lua_rawequal(L, -1, -2);
    // Both pushed tables must go before the payload is read: index may be relative, as in
    // Describe(-1), and only then points at the userdata again.
    lua_pop(L, 2);
    if (!same) return false;
    std::memcpy(bits, lua_touserdata(L, index), sizeof *bits);
    return true;
  }

  // Tags each value with its type, so that int64:5, uint64:5 and number:5 are different answers.
  // Both 64-bit types are tried first because lua_type would report either of them as plain
  // userdata.
  std::string Describe(int index) {
    char text[96];
    uint64_t bits = 0;
    if (ReadTyped(index, kSlotInt64Meta, &bits)) {
      std::snprintf(text, sizeof text, "int64:%lld", static_cast<long long>(bits));
      return text;
    }
    if (ReadTyped(index, kSlotUInt64Meta, &bits)) {
      std::snprintf(text, sizeof text, "uint64:%llu", static_cast<unsigned long long>(bits));
      return text;
    }
    switch (lua_type(L, index)) {
      case LUA_TNUMBER:
        // Seventeen significant digits are enough to tell any two doubles apart, so a rounded
        // value shows in the text.
        std::snprintf(text, sizeof text, "number:%.17g", lua_tonumber(L, index));
        return text;
      case LUA_TSTRING:
        // lua_tostring would turn a number into a string in place, but numbers were handled in the
        // case above.
        return std::string("string:") + lua_tostring(L, index);
      case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
      default:
        return lua_typename(L, lua_type(L, index));
    }
  }

  // Runs a chunk and describes all its results, comma separated, or gives
  // "error:" and the message.
  std::string Results(const std::string& chunk) {
    // Results are counted from this height, so values the caller already has on the stack are
    // neither described nor removed.
    const int top = lua_gettop(L);
    std::string out;
    // The message stays on top whether loading or running failed, so one branch serves both. The
    // "=" in the chunk name makes Lua print the rest of it as it stands.
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=case") != 0 ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
      out = std::string("error:") + lua_tostring(L, -1);
    } else {
      for (int i = top + 1; i <= lua_gettop(L); ++i) {
        if (i > top + 1) out += ",";
        out += Describe(i);
      }
    }
    // Drops the results or the error message, whichever is there, so calls can follow each other
    // without growing the stack.
    lua_settop(L, top);
    return out;
  }

  void ExpectCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      const std::string got = Results(c.chunk);
      const std::string expected = c.expected;
      // The prefix is 6 characters long. The first check makes sure the chunk really raised, the
      // second looks for the remaining text anywhere in the message, so the position in front of
      // it does not matter.
      if (expected.rfind("error:", 0) == 0) {
        EXPECT_EQ(got.rfind("error:", 0), 0u) << c.chunk << "\n  got: " << got;
        EXPECT_NE(got.find(expected.substr(6)), std::string::npos)
            << c.chunk << "\n  got: " << got << "\n  expected an error containing: " << expected.substr(6);
      } else {
        EXPECT_EQ(got, expected) << c.chunk;
      }
    }
  }
};

// The preprocessor splits macro arguments at commas inside braces. Taking them all as __VA_ARGS__
// puts the text back together, and the added outer braces make it one initializer list.
#define CASES(...) ExpectCases({__VA_ARGS__})

// One table has to play every role: global, registry slot, package.loaded entry, metatable and its
// own __index.
TEST_F(Int64Test, TypeTableIsGlobalLoadedEntryAndMetatable) {
  for (const char* name : {"int64", "uint64"}) {
    const int slot = std::string(name) == "int64" ? kSlotInt64Meta : kSlotUInt64Meta;
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    ASSERT_TRUE(lua_istable(L, -1)) << name;
    lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
    EXPECT_TRUE(lua_rawequal(L, -1, -2)) << name;
    lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotLoaded);
    lua_getfield(L, -1, name);
    // The stack now holds the global, the slot table, the loaded table and the entry, so -1
    // against -3 compares the entry with the slot table.
    EXPECT_TRUE(lua_rawequal(L, -1, -3)) << name;
    lua_settop(L, 0);
  }
  CASES({"return int64['.name'], uint64['.name']", "string:int64,string:uint64"},
        {"return getmetatable(int64.new(1)) == int64, int64.__index == int64", "true,true"},
        {"return int64.tostring == int64.__tostring", "true"},
        {"return require('int64') == int64, require('uint64') == uint64", "true,true"},
        {"local x = int64.new(7) return x:tostring(), x:equals(7), x:tonum2()",
         "string:7,true,number:7,number:0"},
        {"return int64.new(1):new(5)", "int64:0"});  // a userdata first argument gives 0
}

// The first argument is the low 32 bits and the second the high 32 bits, so new(1, 1) is 1 +
// 4294967296 = 4294967297. Fractions are cut before the range check: 1.9 and 2.7 become 1 and 2,
// giving 1 + 2 * 4294967296 = 8589934593, and -0.5 passes as 0. Each half must lie in 0 to
// 4294967295, and the message names the half that does not. The uint64 version prints the
// offending value as unsigned, so -1 appears as 18446744073709551615.
TEST_F(Int64Test, NewFromNumbers) {
  CASES({"return int64.new(1, 1)", "int64:4294967297"},
        {"return int64.new(0xFFFFFFFF, 0xFFFFFFFF)", "int64:-1"},
        {"return int64.new(0xFFFFFFFF, 0x7FFFFFFF)", "int64:9223372036854775807"},
        {"return int64.new(0, 0x80000000)", "int64:-9223372036854775808"},
        {"return int64.new(5)", "int64:5"},
        {"return int64.new(5, nil)", "int64:5"},
        {"return int64.new(1.9, 2.7)", "int64:8589934593"},
        {"return int64.new(-0.5)", "int64:0"},
        {"return int64.new(-1)", "error:#1 out of range: -1"},
        {"return int64.new(4294967296)", "error:#1 out of range: 4294967296"},
        {"return int64.new(0, -1)", "error:#2 out of range: -1"},
        {"return int64.new(0, 4294967296)", "error:#2 out of range: 4294967296"},
        {"return int64.new(0/0)", "error:#1 out of range: 0"},
        {"return int64.new(1/0)", "error:#1 out of range: 9223372036854775807"},
        {"return int64.new(1, -1/0)", "error:#2 out of range: -9223372036854775808"},
        {"return int64.new()", "int64:0"},
        {"return int64.new({})", "int64:0"},
        {"return int64.new(true)", "int64:0"},
        {"return uint64.new(0xFFFFFFFF, 0xFFFFFFFF)", "uint64:18446744073709551615"},
        {"return uint64.new(-1)", "error:#1 out of range: 18446744073709551615"},
        {"return uint64.new(0, 4294967296)", "error:#2 out of range: 4294967296"});
}

// Hexadecimal text may fill all 64 bits, so sixteen F digits are -1 as int64, while decimal text
// must fit the signed range. Blanks around the number are allowed, but anything else left over
// makes the text invalid. Text that is well formed but too big gets its own message. For uint64 a
// minus sign wraps around, so '-1' is the largest value.
TEST_F(Int64Test, NewFromText) {
  CASES({"return int64.new('0x7fffffffffffffff')", "int64:9223372036854775807"},
        {"return int64.new('0xFFFFFFFFFFFFFFFF')", "int64:-1"},
        {"return int64.new('0X1f')", "int64:31"},
        {"return int64.new('  0x1F\\t')", "int64:31"},
        {"return int64.new('9223372036854775807')", "int64:9223372036854775807"},
        {"return int64.new('-9223372036854775808')", "int64:-9223372036854775808"},
        {"return int64.new(' 12 ')", "int64:12"},
        {"return int64.new('+12')", "int64:12"},
        {"return int64.new('-12')", "int64:-12"},
        {"return int64.new('9223372036854775808')",
         "error:integral is too large: 9223372036854775808"},
        {"return int64.new('-9223372036854775809')",
         "error:integral is too large: -9223372036854775809"},
        {"return int64.new('0x10000000000000000')", "error:integral is too large: 0x10000000000000000"},
        {"return int64.new('12a')", "error:long expected, got string"},
        {"return int64.new('')", "error:long expected"},
        {"return int64.new('   ')", "error:long expected"},
        {"return int64.new('0x')", "error:long expected"},
        {"return int64.new('1x5')", "error:long expected"},
        {"return int64.new('1.5')", "error:long expected"},
        {"return int64.new('12\\0')", "error:long expected"},  // an embedded zero byte is not the end
        {"return uint64.new('-1')", "uint64:18446744073709551615"},
        {"return uint64.new('18446744073709551615')", "uint64:18446744073709551615"},
        {"return uint64.new('18446744073709551616')",
         "error:integral is too large: 18446744073709551616"},
        {"return uint64.new('0xffffffffffffffff')", "uint64:18446744073709551615"},
        {"return uint64.new('zz')", "error:ulong expected, got string"});
}

// The lowest int64 has no positive counterpart, so printing it by negating first would fail. The
// static forms take any readable operand, but userdata of the other 64-bit type is refused here,
// although arithmetic reads it as 0.
TEST_F(Int64Test, PrintingAtTheLimits) {
  CASES({"return tostring(int64.new('-9223372036854775808'))", "string:-9223372036854775808"},
        {"return tostring(int64.new('0x7fffffffffffffff'))", "string:9223372036854775807"},
        {"return tostring(int64.new('-1'))", "string:-1"},
        {"return tostring(uint64.new('-1'))", "string:18446744073709551615"},
        {"return uint64.new('0x8000000000000000'):tostring()", "string:9223372036854775808"},
        // The reader forms accept numbers and numeric text too.
        {"return int64.tostring('0x10'), int64.tostring(-5.7), uint64.tostring(2^64)",
         "string:16,string:-5,string:18446744073709551615"},
        {"return int64.tostring('abc')", "error:long expected"},
        {"return int64.tostring({})", "error:long expected"},
        {"return uint64.tostring(int64.new(1))", "error:ulong expected"},
        {"return int64.tostring(uint64.new(1))", "error:long expected"});
}

// The low half comes first and both halves are unsigned, in the same order that new takes them.
// For '0x100000002' the low 32 bits are 2 and the high 32 bits are 1. The lowest int64 has only
// its top bit set, so its halves are 0 and 2147483648.
TEST_F(Int64Test, ToNum2SplitsIntoUnsignedHalves) {
  CASES({"return int64.tonum2(int64.new('-1'))", "number:4294967295,number:4294967295"},
        {"return int64.tonum2(int64.new(0))", "number:0,number:0"},
        {"return int64.new(3, 7):tonum2()", "number:3,number:7"},
        {"return int64.tonum2(int64.new('-9223372036854775808'))", "number:0,number:2147483648"},
        {"return int64.tonum2(5)", "number:5,number:0"},
        {"return int64.tonum2('0x100000002')", "number:2,number:1"},
        {"return uint64.tonum2(uint64.new('-1'))", "number:4294967295,number:4294967295"},
        {"return int64.tonum2('nope')", "error:long expected"},
        {"return int64.tonum2(nil)", "error:long expected"},
        {"return uint64.tonum2(true)", "error:ulong expected"});
}

// Either operand may be a number or numeric text, on either side of the operator. Division drops
// the fraction towards zero, so -7 / 2 is -3 and the remainder is -1, whereas % on plain Lua
// numbers would give 1. Dividing by zero yields 0, but the remainder by zero raises.
TEST_F(Int64Test, SignedArithmetic) {
  CASES({"local x = int64.new(10) return 5 + x", "int64:15"},
        {"local x = int64.new(10) return x + 5, x - 3, 3 - x, x * -2", "int64:15,int64:7,int64:-7,int64:-20"},
        {"local x = int64.new(10) return '5' + x, x + ' 0x10 '", "int64:15,int64:26"},
        {"return int64.new(7) + int64.new(8)", "int64:15"},
        {"return -int64.new(5)", "int64:-5"},
        {"return int64.new('-7') / 2, int64.new('-7') % 2, int64.new(7) % -2", "int64:-3,int64:-1,int64:1"},
        {"return 100 / int64.new(7), 100 % int64.new(7)", "int64:14,int64:2"},
        {"return int64.new(10) / 0", "int64:0"},
        {"return int64.new(10) % 0", "error:mod by zero"},
        {"return int64.new(10) % int64.new(0)", "error:mod by zero"},
        {"return int64.new(10) + 'abc'", "error:long expected"},
        {"return int64.new(10) + {}", "error:long expected"},
        {"return true + int64.new(10)", "error:long expected"},
        // Userdata of another type reads as 0.
        {"return int64.new(10) + uint64.new(5)", "int64:10"},
        {"return int64.new(10) + io.stdout", "int64:10"});
}

// Results past the range wrap around: MAX * 2 is -2. MIN / -1 is the delicate case, because its
// true result is one above MAX and a plain C++ division of these values is undefined. The expected
// answers are MIN itself and a remainder of 0.
TEST_F(Int64Test, SignedLimits) {
  const char* setup = "local MIN, MAX = int64.new('-9223372036854775808'), int64.new('0x7fffffffffffffff') ";
  const Case cases[] = {
      {"return MAX + 1, MIN - 1", "int64:-9223372036854775808,int64:9223372036854775807"},
      {"return MIN / -1, MIN % -1", "int64:-9223372036854775808,int64:0"},
      {"return MIN * -1, -MIN", "int64:-9223372036854775808,int64:-9223372036854775808"},
      {"return MAX * 2", "int64:-2"},
      {"return MIN / 1, MAX % -1, MIN % 3", "int64:-9223372036854775808,int64:0,int64:-2"},
  };
  // Runs the cases by hand instead of through CASES because each chunk needs the MIN and MAX
  // locals in front of it.
  for (const Case& c : cases) EXPECT_EQ(Results(std::string(setup) + c.chunk), c.expected) << c.chunk;
}

// A double outside the integer range is clamped and NaN counts as 0; a bare C++ cast of such a
// value is undefined. 2^63 is one above the int64 maximum and is clamped, yet it fits uint64
// exactly. A negative number becomes 0 for uint64, unlike the text '-1', which wraps.
TEST_F(Int64Test, NumberOperandsTruncateAndSaturate) {
  CASES({"local z = int64.new(0) return z + 2.9, z + -2.9", "int64:2,int64:-2"},
        {"local z = int64.new(0) return z + 2^70, z + -2^70",
         "int64:9223372036854775807,int64:-9223372036854775808"},
        {"local z = int64.new(0) return z + 1/0, z + -1/0, z + 0/0",
         "int64:9223372036854775807,int64:-9223372036854775808,int64:0"},
        {"local z = int64.new(0) return z + 2^63, z + -2^63",
         "int64:9223372036854775807,int64:-9223372036854775808"},
        {"local z = uint64.new(0) return z + -5, z + 2^64, z + 0/0, z + -1/0, z + 1/0",
         "uint64:0,uint64:18446744073709551615,uint64:0,uint64:0,uint64:18446744073709551615"},
        {"return uint64.new(0) + 2^63", "uint64:9223372036854775808"});
}

// Powers clamp where multiplication wraps: 2 ^ 63 as int64 stops at the maximum, and an odd power
// of a negative base stops at the minimum. (-2) ^ 63 is exactly the minimum, so there nothing is
// lost. The uint64 case with exponent -1 gives 1 because the negative number is first read as 0.
TEST_F(Int64Test, Power) {
  CASES({"return int64.new(10) ^ 2, int64.new('-3') ^ 3, 2 ^ int64.new(10)",
         "int64:100,int64:-27,int64:1024"},
        {"return int64.new(10) ^ 0, int64.new(0) ^ 0", "int64:1,int64:1"},
        {"return int64.new(3) ^ 2.9", "int64:9"},  // the exponent is an integer operand too
        {"return int64.new(2) ^ 63, int64.new(10) ^ 30",
         "int64:9223372036854775807,int64:9223372036854775807"},
        {"return int64.new('-2') ^ 63, int64.new('-10') ^ 31",
         "int64:-9223372036854775808,int64:-9223372036854775808"},
        {"return int64.new(2) ^ -1", "error:pow by nagtive number: -1"},
        {"return int64.new(2) ^ int64.new('-9223372036854775808')",
         "error:pow by nagtive number: -9223372036854775808"},
        {"return uint64.new(2) ^ 64, uint64.new(2) ^ 63",
         "uint64:18446744073709551615,uint64:9223372036854775808"},
        {"return uint64.new(5) ^ 0, uint64.new(5) ^ -1", "uint64:1,uint64:1"});
}

// Lua 5.1 uses the ordering metamethod for two userdata only if both have the same one, so int64
// against uint64 raises. The equals function is the way to compare with numbers or text, since it
// reads both operands itself.
TEST_F(Int64Test, Comparison) {
  CASES({"local a, b = int64.new('-1'), int64.new(0) return a < b, a <= b, b < a, a <= a, a > b",
         "true,true,false,true,false"},
        {"return int64.new(5) == int64.new(5), int64.new(5) ~= int64.new(6), int64.new(5) == int64.new(6)",
         "true,true,false"},
        {"return int64.new('-9223372036854775808') < int64.new('0x7fffffffffffffff')", "true"},
        // Unsigned order: the all-ones value is the largest.
        {"local a, b = uint64.new('-1'), uint64.new(0) return a > b, a < b, b <= a", "true,false,true"},
        {"return uint64.new('0x8000000000000000') > uint64.new('0x7fffffffffffffff')", "true"},
        // Lua compares numbers and userdata only by type, without metamethods.
        {"return int64.new(5) == 5", "false"},
        {"return 5 < int64.new(6)", "error:attempt to compare number with userdata"},
        {"return int64.new(1) < uint64.new(2)", "error:attempt to compare two userdata values"},
        {"return int64.equals(int64.new(10), 10), int64.equals('0x10', 16), int64.new(10):equals(11)",
         "true,true,false"},
        {"return uint64.equals('-1', '0xffffffffffffffff')", "true"},
        {"return int64.equals(1, 'abc')", "error:long expected"},
        {"return int64.equals(1)", "error:long expected, got no value"});
}

// The top bit counts as magnitude here. The all-ones value divided by 0x8000000000000000 is 1,
// whereas signed division of the same bits, -1 by the minimum, would give 0. Subtraction, addition
// and negation wrap modulo 2^64.
TEST_F(Int64Test, UnsignedArithmetic) {
  CASES({"return uint64.new(0) - 1", "uint64:18446744073709551615"},
        {"return uint64.new('-1') + 1", "uint64:0"},
        {"return uint64.new('-1') / 2, uint64.new('-1') % 10", "uint64:9223372036854775807,uint64:5"},
        {"return uint64.new('-1') / uint64.new('0x8000000000000000')", "uint64:1"},
        {"return -uint64.new(1)", "uint64:18446744073709551615"},
        {"return uint64.new(10) / 0", "uint64:0"},
        {"return uint64.new(10) % 0", "error:mod by zero"},
        {"return 5 + uint64.new(10)", "uint64:15"},
        {"return uint64.new(1) + 'x'", "error:ulong expected"});
}

TEST_F(Int64Test, OptionBitsPushPlainNumbers) {
  // Bit 2 affects int64 only and bit 4 uint64 only; each half of the test checks that the other
  // type still comes out as userdata.
  bridge_set_option_flags(2, true);
  CASES({"return int64.new(1) + int64.new(2)", "number:3"},
        {"return int64.new(7)", "number:7"},
        {"return uint64.new(7)", "uint64:7"});
  // 2^53 still has an exact double, so the value survives the change to a plain number unharmed.
  bridge_int64_push(L, int64_t{1} << 53);
  EXPECT_EQ(Describe(-1), "number:9007199254740992");
  lua_pop(L, 1);

  // The first bit is turned off before the second is turned on, so the results below depend on bit
  // 4 alone.
  bridge_set_option_flags(2, false);
  bridge_set_option_flags(4, true);
  CASES({"return uint64.new('-1') + 0", "number:1.8446744073709552e+19"},
        {"return int64.new(7)", "int64:7"});
  // The largest uint64 has no exact double and is rounded to 2^64. With the bit on, such a loss is
  // the expected outcome, for native pushes as well as for results of arithmetic.
  bridge_uint64_push(L, UINT64_MAX);
  EXPECT_EQ(Describe(-1), "number:1.8446744073709552e+19");
  lua_pop(L, 1);
}

// Goes through the native functions with the values where sign handling would break first: both
// ends of each range, -1, zero and the lone top bit.
TEST_F(Int64Test, NativePushRoundTrips) {
  for (int64_t v : {INT64_MIN, int64_t{-1}, int64_t{0}, INT64_MAX}) {
    bridge_int64_push(L, v);
    EXPECT_TRUE(bridge_is_int64(L, -1));
    EXPECT_FALSE(bridge_is_uint64(L, -1));
    EXPECT_EQ(bridge_int64_check(L, -1), v);
    EXPECT_EQ(bridge_to_uint64(L, -1), 0u);  // the other type's userdata reads as 0
    lua_pop(L, 1);
  }
  for (uint64_t v : {uint64_t{0}, uint64_t{1} << 63, UINT64_MAX}) {
    bridge_uint64_push(L, v);
    EXPECT_TRUE(bridge_is_uint64(L, -1));
    EXPECT_FALSE(bridge_is_int64(L, -1));
    EXPECT_EQ(bridge_to_uint64(L, -1), v);
    lua_pop(L, 1);
  }
  // Passes a natively pushed value on to a script, to show that it has the metatable: printing
  // works, and subtracting 1 wraps to the maximum.
  bridge_int64_push(L, INT64_MIN);
  lua_setglobal(L, "pushed");
  EXPECT_EQ(Results("return tostring(pushed), pushed - 1"),
            "string:-9223372036854775808,int64:9223372036854775807");
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Int64Test, NativeReadersNeverRaise) {
  // Pairs the type test with the value for each reader, because a result of 0 alone cannot tell a
  // real zero from an unreadable value. NaN counts as readable and gives 0, while a table gives 0
  // and is not readable.
  struct ReaderCase {
    const char* chunk;  // returns one value
    bool isInt64;
    int64_t int64Value;
    bool isUInt64;
    uint64_t uint64Value;
  };
  // The same input may suit one reader and not the other. The text 9223372036854775808 is too big
  // for int64 but is 2^63 as uint64. Text and numbers also differ below zero: ' -12 ' wraps for
  // uint64, whereas -5.9 is clamped to 0.
  const ReaderCase cases[] = {
      {"return int64.new('-5')", true, -5, false, 0},
      {"return uint64.new(5)", false, 0, true, 5},
      {"return '0x10'", true, 16, true, 16},
      {"return ' -12 '", true, -12, true, static_cast<uint64_t>(-12)},
      {"return 'abc'", false, 0, false, 0},
      {"return '12a'", false, 0, false, 0},
      // Overflowing text is not a value: a clamped number would be silently wrong.
      {"return '9223372036854775808'", false, 0, true, uint64_t{1} << 63},
      {"return '18446744073709551616'", false, 0, false, 0},
      {"return 5.9", true, 5, true, 5},
      {"return -5.9", true, -5, true, 0},
      {"return 0/0", true, 0, true, 0},
      {"return 1e300", true, INT64_MAX, true, UINT64_MAX},
      {"return -1e300", true, INT64_MIN, true, 0},
      {"return {}", false, 0, false, 0},
      {"return nil", false, 0, false, 0},
      {"return true", false, 0, false, 0},
      {"return io.stdout", false, 0, false, 0},
      {"return print", false, 0, false, 0},
      // A userdata given the type table by debug.setmetatable but of another size.
      {"local p = newproxy() debug.setmetatable(p, int64) return p", false, 0, false, 0},
  };
  for (const ReaderCase& c : cases) {
    ASSERT_EQ(luaL_dostring(L, c.chunk), 0) << c.chunk;
    lua_pushinteger(L, 99);  // the readers take relative indices
    // The value sits under the 99, so -2 and 1 name the same slot; the int64 readers are tried
    // with the relative index and the uint64 readers with the absolute one.
    EXPECT_EQ(bridge_is_int64(L, -2), c.isInt64) << c.chunk;
    EXPECT_EQ(bridge_int64_check(L, -2), c.int64Value) << c.chunk;
    EXPECT_EQ(bridge_is_uint64(L, 1), c.isUInt64) << c.chunk;
    EXPECT_EQ(bridge_to_uint64(L, 1), c.uint64Value) << c.chunk;
    // The value and the 99 must be all that is left: a reader that forgot to pop a metatable would
    // show up here.
    EXPECT_EQ(lua_gettop(L), 2) << c.chunk;
    lua_settop(L, 0);
  }
  // An absent position reads as 0 and is no value.
  EXPECT_FALSE(bridge_is_int64(L, 5));
  // Position 5 lies above the top of the empty stack, so this checks that a missing argument is
  // answered and not dereferenced.
  EXPECT_EQ(bridge_int64_check(L, 5), 0);
}

// newproxy makes a userdata of size zero, so reading eight bytes from it would run past its
// memory. A matching metatable is therefore not enough and the size counts too: arithmetic takes
// it as 0, so 4 + p stays 4, while tostring raises.
TEST_F(Int64Test, ForeignUserdataWithTypeTableIsNoValue) {
  CASES({"local p = newproxy() debug.setmetatable(p, int64) return int64.new(4) + p", "int64:4"},
        {"local p = newproxy() debug.setmetatable(p, int64) return tostring(p)", "error:long expected"});
}

}  // namespace
