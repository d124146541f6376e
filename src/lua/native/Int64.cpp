// The int64 and uint64 number types: 8-byte userdata whose shared type table
// is at once metatable, global and package.loaded entry. Both types are built
// from one set of templates; the traits below hold every difference.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "lua/native/Bridge.h"
#include "NativeCore.h"

namespace moon::lua::native {

namespace {

// Carries 64-bit integers through Lua, whose doubles are exact only up to 2^53. OpenType stores a
// type table in a registry slot, Push attaches it to new values, and IsValueUserdata recognises
// values by it, so a type must be opened before its userdata are made or read. Script calls mostly
// read operands through CheckOperand, which can raise, while the exported readers use ReadQuiet,
// which falls back to 0. When a type's option bit is set, Push produces plain numbers instead of
// userdata.
struct SignedTraits {
  using Value = int64_t;
  static constexpr int kSlot = kSlotInt64Meta;
  static constexpr int32_t kOption = kOptionInt64AsNumber;
  static constexpr const char* kName = "int64";
  static constexpr const char* kExpected = "long";
  using Printed = long long;
  static constexpr const char* kFormat = "%lld";
  static constexpr const char* kRange1 = "#1 out of range: %lld";
  static constexpr const char* kRange2 = "#2 out of range: %lld";

  static Value ParseDecimal(const char* text, char** end) { return std::strtoll(text, end, 10); }

  // Truncates toward zero, saturating at the bounds; a cast would be
  // undefined for NaN, infinities and anything outside the range.
  static Value FromNumber(double d) {
    if (std::isnan(d)) return 0;
    // The bound is 2^63 because INT64_MAX has no exact double. The largest double below it is 2^63
    // - 1024, which the cast can hold.
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<Value>(d);
  }

  static Value Div(Value a, Value b) {
    if (b == 0) return 0;
    // Negating in unsigned arithmetic avoids signed overflow: 7 / -1 computes 2^64 - 7, which
    // reads back as -7.
    if (b == -1) return static_cast<Value>(0 - static_cast<uint64_t>(a));  // MIN / -1 stays MIN
    return a / b;
  }

  // b == -1 is answered directly: MIN % -1 traps on x86 although the
  // remainder is 0.
  static Value Mod(Value a, Value b) { return b == -1 ? 0 : a % b; }
};

// Negative input depends on its form: the number -1 clamps to 0 in FromNumber, while the text "-1"
// wraps to 18446744073709551615 in ParseDecimal.
struct UnsignedTraits {
  using Value = uint64_t;
  static constexpr int kSlot = kSlotUInt64Meta;
  static constexpr int32_t kOption = kOptionUInt64AsNumber;
  static constexpr const char* kName = "uint64";
  static constexpr const char* kExpected = "ulong";
  using Printed = unsigned long long;
  static constexpr const char* kFormat = "%llu";
  static constexpr const char* kRange1 = "#1 out of range: %llu";
  static constexpr const char* kRange2 = "#2 out of range: %llu";

  // strtoull wraps a leading minus modulo 2^64, which is the wanted reading.
  static Value ParseDecimal(const char* text, char** end) { return std::strtoull(text, end, 10); }

  static Value FromNumber(double d) {
    if (std::isnan(d) || d <= 0) return 0;
    if (d >= 18446744073709551616.0) return UINT64_MAX;
    return static_cast<Value>(d);
  }

  static Value Div(Value a, Value b) { return b == 0 ? 0 : a / b; }
  static Value Mod(Value a, Value b) { return a % b; }
};

// Overflow is kept apart from bad syntax only for the error message in CheckOperand; the quiet
// readers treat both as failure.
enum class ParseResult { kOk, kInvalid, kOverflow };

// Decimal first; a stop at 'x' means the whole text is read again as
// hexadecimal so that all 64 bits can be written. Trailing white space is
// allowed, anything else (an embedded zero byte included) is not.
template <class T>
ParseResult ParseText(const char* text, size_t length, typename T::Value* out) {
  char* end = nullptr;
  // The strto functions set errno on overflow but do not clear it on success, so a stale ERANGE
  // would otherwise look like an overflow here.
  errno = 0;
  typename T::Value value = T::ParseDecimal(text, &end);
  if (end == text) return ParseResult::kInvalid;
  // For "0x10" the decimal pass reads 0 and stops at the x, and the second pass gives 16. "12x"
  // also gets here, but the second pass stops at the same x and the tail check rejects it.
  if (*end == 'x' || *end == 'X') {
    errno = 0;
    value = static_cast<typename T::Value>(std::strtoull(text, &end, 16));
  }
  const bool overflow = errno == ERANGE;
  for (const char* p = end; p < text + length; ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p))) return ParseResult::kInvalid;
  }
  // Tested after the tail, so overlong digits followed by a letter count as invalid, not as
  // overflow. On either failure *out is left unwritten.
  if (overflow) return ParseResult::kOverflow;
  *out = value;
  return ParseResult::kOk;
}

// True only for a full userdata of our size whose metatable is exactly the
// type table; the size test keeps debug.setmetatable on a smaller userdata
// from making us read past its end.
template <class T>
bool IsValueUserdata(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(typename T::Value)) {
    return false;
  }
  // Nothing is pushed when there is no metatable, so this early return leaves the stack balanced.
  // A negative index would shift once something is pushed, so index is not used below this line.
  if (!lua_getmetatable(L, index)) return false;
  lua_rawgeti(L, LUA_REGISTRYINDEX, T::kSlot);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

template <class T>
typename T::Value ReadUserdata(lua_State* L, int index) {
  typename T::Value value;
  // Copies eight bytes without any check, so callers must have had a true result from
  // IsValueUserdata for the same index.
  std::memcpy(&value, lua_touserdata(L, index), sizeof value);
  return value;
}

template <class T>
void Push(lua_State* L, typename T::Value value) {
  // Number mode loses precision above 2^53: 9007199254740993 is pushed as 9007199254740992.
  if (OptionWord() & T::kOption) {
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return;
  }
  void* payload = lua_newuserdata(L, sizeof value);
  std::memcpy(payload, &value, sizeof value);
  // OpenType must have filled this slot already; without the type table as its metatable the value
  // would not be recognised when read back.
  lua_rawgeti(L, LUA_REGISTRYINDEX, T::kSlot);
  lua_setmetatable(L, -2);
}

// Every number passes, fractions and NaN included, because FromNumber has an answer for each
// double. Text must parse completely and fit in 64 bits.
template <class T>
bool IsConvertible(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TNUMBER:
      return true;
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      typename T::Value ignored;
      return ParseText<T>(text, length, &ignored) == ParseResult::kOk;
    }
    case LUA_TUSERDATA:
      return IsValueUserdata<T>(L, index);
    default:
      return false;
  }
}

// The never-raising reader for managed code.
template <class T>
typename T::Value ReadQuiet(lua_State* L, int index) {
  // A result of 0 can mean a real zero or unreadable input; IsConvertible tells the two apart.
  switch (lua_type(L, index)) {
    case LUA_TNUMBER:
      return T::FromNumber(lua_tonumber(L, index));
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, index, &length);
      typename T::Value value = 0;
      return ParseText<T>(text, length, &value) == ParseResult::kOk ? value : 0;
    }
    case LUA_TUSERDATA:
      return IsValueUserdata<T>(L, index) ? ReadUserdata<T>(L, index) : 0;
    default:
      return 0;
  }
}

// Operand reading for scripts: bad text and bad types raise.
template <class T>
typename T::Value CheckOperand(lua_State* L, int pos) {
  switch (lua_type(L, pos)) {
    case LUA_TUSERDATA:
      // A userdata that is not of this type counts as 0 here; it does not raise as nil or a table
      // does.
      return IsValueUserdata<T>(L, pos) ? ReadUserdata<T>(L, pos) : 0;
    case LUA_TSTRING: {
      size_t length = 0;
      const char* text = lua_tolstring(L, pos, &length);
      typename T::Value value = 0;
      switch (ParseText<T>(text, length, &value)) {
        case ParseResult::kOk:
          return value;
        case ParseResult::kInvalid:
          // luaL_typerror and luaL_error leave by a jump, so the returns after them only satisfy
          // the compiler.
          luaL_typerror(L, pos, T::kExpected);
          return 0;
        case ParseResult::kOverflow:
          luaL_error(L, "integral is too large: %s", text);
          return 0;
      }
      return 0;
    }
    case LUA_TNUMBER:
      return T::FromNumber(lua_tonumber(L, pos));
    default:
      luaL_typerror(L, pos, T::kExpected);
      return 0;
  }
}

// Wrapping arithmetic is done on the unsigned representation, where
// overflow is defined.
template <class T>
typename T::Value Wrap(uint64_t bits) {
  // INT64_MAX + 1 arrives as the bits of 2^63 and becomes INT64_MIN.
  return static_cast<typename T::Value>(bits);
}

// Lua calls __add when either operand has the type table, so the other may be a number or numeric
// text: int64 5 + "7" gives 12.
template <class T>
int Add(lua_State* L) {
  const uint64_t a = static_cast<uint64_t>(CheckOperand<T>(L, 1));
  const uint64_t b = static_cast<uint64_t>(CheckOperand<T>(L, 2));
  Push<T>(L, Wrap<T>(a + b));
  return 1;
}

template <class T>
int Sub(lua_State* L) {
  const uint64_t a = static_cast<uint64_t>(CheckOperand<T>(L, 1));
  const uint64_t b = static_cast<uint64_t>(CheckOperand<T>(L, 2));
  Push<T>(L, Wrap<T>(a - b));
  return 1;
}

template <class T>
int Mul(lua_State* L) {
  const uint64_t a = static_cast<uint64_t>(CheckOperand<T>(L, 1));
  const uint64_t b = static_cast<uint64_t>(CheckOperand<T>(L, 2));
  // The low 64 bits of a product are the same for signed and unsigned operands: -2 * 3 is computed
  // as (2^64 - 2) * 3 and wraps to -6.
  Push<T>(L, Wrap<T>(a * b));
  return 1;
}

template <class T>
int Div(lua_State* L) {
  const auto a = CheckOperand<T>(L, 1);
  const auto b = CheckOperand<T>(L, 2);
  Push<T>(L, T::Div(a, b));
  return 1;
}

template <class T>
int Mod(lua_State* L) {
  const auto a = CheckOperand<T>(L, 1);
  const auto b = CheckOperand<T>(L, 2);
  // Must come before T::Mod, which does not guard against zero. Division differs: T::Div answers 0
  // for a zero divisor.
  if (b == 0) return luaL_error(L, "mod by zero");
  Push<T>(L, T::Mod(a, b));
  return 1;
}

template <class T>
int Unm(lua_State* L) {
  const uint64_t a = static_cast<uint64_t>(CheckOperand<T>(L, 1));
  // For uint64 the result wraps, so negating 5 gives 18446744073709551611.
  Push<T>(L, Wrap<T>(0 - a));
  return 1;
}

template <class T>
int Pow(lua_State* L) {
  const auto a = CheckOperand<T>(L, 1);
  const auto b = CheckOperand<T>(L, 2);
  if constexpr (std::is_signed_v<typename T::Value>) {
    if (b < 0) {
      char text[64];
      std::snprintf(text, sizeof text, T::kFormat, static_cast<typename T::Printed>(b));
      return luaL_error(L, "pow by nagtive number: %s", text);
    }
  }
  if (b == 0) {
    Push<T>(L, 1);
    return 1;
  }
  // Works in doubles, so large results are rounded and those out of range saturate: int64 2 ^ 64
  // gives INT64_MAX, where repeated multiplication would wrap to 0.
  const double result = std::pow(static_cast<double>(a), static_cast<double>(b));
  Push<T>(L, T::FromNumber(result));
  return 1;
}

template <class T>
int Eq(lua_State* L) {
  const auto a = CheckOperand<T>(L, 1);
  const auto b = CheckOperand<T>(L, 2);
  lua_pushboolean(L, a == b);
  return 1;
}

template <class T>
int Lt(lua_State* L) {
  const auto a = CheckOperand<T>(L, 1);
  const auto b = CheckOperand<T>(L, 2);
  // Compared as Value, not as raw bits: with all 64 bits set, an int64 is below 0 and a uint64 is
  // above it.
  lua_pushboolean(L, a < b);
  return 1;
}

template <class T>
int Le(lua_State* L) {
  const auto a = CheckOperand<T>(L, 1);
  const auto b = CheckOperand<T>(L, 2);
  lua_pushboolean(L, a <= b);
  return 1;
}

template <class T>
int ToString(lua_State* L) {
  // Checked first because ReadQuiet would turn unreadable input into 0 and print it as a real
  // value.
  if (!IsConvertible<T>(L, 1)) return luaL_typerror(L, 1, T::kExpected);
  char text[64];
  std::snprintf(text, sizeof text, T::kFormat, static_cast<typename T::Printed>(ReadQuiet<T>(L, 1)));
  lua_pushstring(L, text);
  return 1;
}

// Serves mixed operands, since Lua does not consult __eq when a userdata is compared with a
// number: int64 5 == 5 is false, but equals(v, 5) is true.
template <class T>
int Equals(lua_State* L) {
  const auto a = CheckOperand<T>(L, 1);
  const auto b = CheckOperand<T>(L, 2);
  lua_pushboolean(L, a == b);
  return 1;
}

template <class T>
int ToNum2(lua_State* L) {
  if (!IsConvertible<T>(L, 1)) return luaL_typerror(L, 1, T::kExpected);
  // Each half fits a double exactly. The low half is returned first, the order New takes:
  // 4294967301 gives 5 and 1, and new(5, 1) restores it.
  const uint64_t bits = static_cast<uint64_t>(ReadQuiet<T>(L, 1));
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(bits)));
  lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(bits >> 32)));
  return 2;
}

// Reads one 32-bit half for `new`. The range test runs on the double so no
// out-of-range value is ever cast.
template <class T>
uint64_t CheckHalf(lua_State* L, double number, const char* rangeFormat) {
  const double truncated = std::trunc(number);
  // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
  // Truncating beforehand lets 4294967295.9 pass as 4294967295.
  if (!(truncated >= 0 && truncated <= 4294967295.0)) {
    // lua_pushfstring knows no 64-bit conversions, so the text is made here.
    const auto shown = static_cast<typename T::Printed>(SignedTraits::FromNumber(truncated));
    char text[64];
    std::snprintf(text, sizeof text, rangeFormat, shown);
    luaL_error(L, "%s", text);
  }
  return static_cast<uint64_t>(truncated);
}

template <class T>
int New(lua_State* L) {
  switch (lua_type(L, 1)) {
    case LUA_TNUMBER: {
      const uint64_t low = CheckHalf<T>(L, luaL_checknumber(L, 1), T::kRange1);
      // A missing second argument reads as 0, so new(5) is simply 5.
      const uint64_t high = CheckHalf<T>(L, lua_tonumber(L, 2), T::kRange2);
      // With both halves at 4294967295 all bits are set, which is -1 for int64. A negative number
      // is refused by CheckHalf, but new("-1") works through the text case.
      Push<T>(L, Wrap<T>(low + (high << 32)));
      break;
    }
    case LUA_TSTRING:
      Push<T>(L, CheckOperand<T>(L, 1));
      break;
    default:
      Push<T>(L, 0);
      break;
  }
  return 1;
}

// The table index must be absolute, because the two pushes would shift a relative one.
void SetRawField(lua_State* L, int table, const char* name, lua_CFunction fn) {
  lua_pushstring(L, name);
  lua_pushcfunction(L, fn);
  lua_rawset(L, table);
}

template <class T>
void OpenType(lua_State* L) {
  const int top = lua_gettop(L);
  lua_newtable(L);
  const int table = lua_gettop(L);

  SetRawField(L, table, "__add", Add<T>);
  SetRawField(L, table, "__sub", Sub<T>);
  SetRawField(L, table, "__mul", Mul<T>);
  SetRawField(L, table, "__div", Div<T>);
  SetRawField(L, table, "__mod", Mod<T>);
  SetRawField(L, table, "__unm", Unm<T>);
  SetRawField(L, table, "__pow", Pow<T>);
  SetRawField(L, table, "__eq", Eq<T>);
  SetRawField(L, table, "__lt", Lt<T>);
  SetRawField(L, table, "__le", Le<T>);
  SetRawField(L, table, "new", New<T>);
  SetRawField(L, table, "equals", Equals<T>);
  SetRawField(L, table, "tonum2", ToNum2<T>);

  // One function object under both names.
  lua_pushcfunction(L, ToString<T>);
  lua_pushstring(L, "__tostring");
  lua_pushvalue(L, -2);
  lua_rawset(L, table);
  lua_pushstring(L, "tostring");
  lua_pushvalue(L, -2);
  lua_rawset(L, table);
  lua_pop(L, 1);

  lua_pushstring(L, ".name");
  lua_pushstring(L, T::kName);
  lua_rawset(L, table);
  // Pointing __index at the table itself lets values use its functions as methods, such as
  // v:tostring().
  lua_pushstring(L, "__index");
  lua_pushvalue(L, table);
  lua_rawset(L, table);

  lua_pushvalue(L, table);
  lua_setfield(L, LUA_GLOBALSINDEX, T::kName);
  // The package.loaded entry makes require return this same table. It is skipped if the slot holds
  // no table.
  lua_rawgeti(L, LUA_REGISTRYINDEX, kSlotLoaded);
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, table);
    lua_setfield(L, -2, T::kName);
  }
  lua_pop(L, 1);

  // From here Push and IsValueUserdata use this table. Opening the type again replaces it, and
  // userdata made earlier are then no longer recognised.
  lua_pushvalue(L, table);
  lua_rawseti(L, LUA_REGISTRYINDEX, T::kSlot);
  lua_settop(L, top);
}

}  // namespace

}  // namespace moon::lua::native

using namespace moon::lua::native;

extern "C" {

void bridge_int64_push(lua_State* L, int64_t value) { Push<SignedTraits>(L, value); }

void bridge_uint64_push(lua_State* L, uint64_t value) { Push<UnsignedTraits>(L, value); }

// Answers whether the value can be read as an int64, not whether it is one: the number 3 and the
// text "12" both give true.
bool bridge_is_int64(lua_State* L, int index) { return IsConvertible<SignedTraits>(L, index); }

bool bridge_is_uint64(lua_State* L, int index) { return IsConvertible<UnsignedTraits>(L, index); }

int64_t bridge_int64_check(lua_State* L, int index) { return ReadQuiet<SignedTraits>(L, index); }

uint64_t bridge_to_uint64(lua_State* L, int index) { return ReadQuiet<UnsignedTraits>(L, index); }

void bridge_open_int64(lua_State* L) { OpenType<SignedTraits>(L); }

void bridge_open_uint64(lua_State* L) { OpenType<UnsignedTraits>(L); }

}  // extern "C"
