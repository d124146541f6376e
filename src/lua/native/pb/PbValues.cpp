/*
 * Converts integers between Lua values and the 64-bit patterns the wire code handles. Going in,
 * ReadBits sends a value down a signed or unsigned path by its type and size, and the helper on
 * that path applies the caller's range. A refused value comes back as false with a reason, so the
 * caller chooses how to report it. Going out, PushInteger picks a number or a userdata by
 * magnitude.
 */
#include "lua/native/pb/PbValues.h"

#include <cmath>

#include "lua/native/Bridge.h"

namespace moon::lua::native::pb {

namespace {

// Under kAny a negative passes as its bit pattern, so -1 becomes 64 one bits.
bool FromSigned(std::int64_t value, Range range, std::uint64_t* bits, std::string* why) {
  if (range == Range::kUnsigned && value < 0) {
    *why = "negative value for an unsigned field";
    return false;
  }
  *bits = static_cast<std::uint64_t>(value);
  return true;
}

bool FromUnsigned(std::uint64_t value, Range range, std::uint64_t* bits, std::string* why) {
  if (range == Range::kSigned && value > static_cast<std::uint64_t>(INT64_MAX)) {
    *why = "value out of the int64 range";
    return false;
  }
  *bits = value;
  return true;
}

}  // namespace

bool ReadBits(lua_State* L, int index, Range range, std::uint64_t* bits, std::string* why) {
  switch (lua_type(L, index)) {
    case LUA_TNUMBER: {
      const double d = lua_tonumber(L, index);
      if (!std::isfinite(d) || d != std::floor(d)) {
        *why = "number has no integer representation";
        return false;
      }
      // The bounds come before the casts because converting an out-of-range double is undefined.
      // The upper one is strict: 2^63 itself goes to the unsigned branch, where a signed field
      // refuses it.
      if (d >= -9223372036854775808.0 && d < 9223372036854775808.0)
        return FromSigned(static_cast<std::int64_t>(d), range, bits, why);
      if (d >= 0 && d < 18446744073709551616.0)
        return FromUnsigned(static_cast<std::uint64_t>(d), range, bits, why);
      *why = "number out of the 64-bit range";
      return false;
    }
    case LUA_TSTRING:
    case LUA_TUSERDATA:
      // A string that reads as int64 is taken as int64 first, so "-1" works
      // for signed fields and "18446744073709551615" falls to uint64.
      if (bridge_is_int64(L, index)) return FromSigned(bridge_int64_check(L, index), range, bits, why);
      if (bridge_is_uint64(L, index)) return FromUnsigned(bridge_to_uint64(L, index), range, bits, why);
      *why = lua_type(L, index) == LUA_TSTRING ? "string is not an integer" : "userdata is not int64 or uint64";
      return false;
    default:
      *why = std::string("integer expected, got ") + lua_typename(L, lua_type(L, index));
      return false;
  }
}

void PushInteger(lua_State* L, std::uint64_t bits, bool isSigned) {
  if (isSigned) {
    const auto value = static_cast<std::int64_t>(bits);
    // Negating in unsigned arithmetic keeps INT64_MIN defined: its magnitude is 2^63, which takes
    // the userdata path.
    const std::uint64_t magnitude = value < 0 ? 0 - bits : bits;
    if (magnitude <= kExactLimit) {
      lua_pushnumber(L, static_cast<lua_Number>(value));
    } else {
      bridge_int64_push(L, value);
    }
  } else if (bits <= kExactLimit) {
    lua_pushnumber(L, static_cast<lua_Number>(bits));
  } else {
    bridge_uint64_push(L, bits);
  }
}

}  // namespace moon::lua::native::pb
