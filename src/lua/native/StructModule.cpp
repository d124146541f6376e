// Format letters: "<" little-endian, ">" big-endian, "=" native, "!n" align
// items to at most n bytes ("!" alone: the native maximum), "b"/"B" 1-byte,
// "h"/"H" 2-byte, "l"/"L" long, "i"/"I" int or "in"/"In" an n-byte integer
// (1 to 8), "T" size_t, "f" float, "d" double, "cn" n bytes ("c0" in pack:
// the whole string; in unpack: the previous integer's value bytes), "s" a
// zero-terminated string, "x" one padding byte; spaces are ignored. Lower-
// case integers are signed, upper-case unsigned.
#include "lua/native/StructModule.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// PutBytes sizes its buffer by this and integers travel in a uint64_t, so a larger limit would
// need both widened.
constexpr int kMaxIntSize = 8;
constexpr int kNativeMaxAlign = alignof(double) > alignof(int64_t) ? alignof(double) : alignof(int64_t);
constexpr bool kNativeLittle = std::endian::native == std::endian::little;

enum class Kind { Int, Float, Double, Chars, ZString, Padding, Control };

// The default is Control, which the callers skip. A size of 0 marks a length the format does not
// fix: "s" and "c0".
struct Option {
  Kind kind = Kind::Control;
  int size = 0;
  bool isSigned = false;
};

// Lives for one call, so "<", ">" and "!" affect the items after them and end with the format.
// With maxAlign 1 nothing is padded until a "!" appears.
struct FormatState {
  bool little = kNativeLittle;
  int maxAlign = 1;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes the digits at fmt and stops on the first other character, the terminating zero
// included. Without a digit it consumes nothing and returns the fallback.
int ReadNumber(lua_State* L, const char*& fmt, int fallback) {
  if (!IsDigit(*fmt)) return fallback;
  long value = 0;
  while (IsDigit(*fmt)) {
    value = value * 10 + (*fmt++ - '0');
    if (value > 0x7FFFFFFF) luaL_error(L, "size in format is too large");
  }
  return static_cast<int>(value);
}

// "i" takes the fallback and "i3" gives 3, while "i0" and "i9" raise an error.
int ReadIntSize(lua_State* L, const char*& fmt, int fallback) {
  const int size = ReadNumber(L, fmt, fallback);
  if (size < 1 || size > kMaxIntSize) {
    luaL_error(L, "integral size %d is out of limits [1,%d]", size, kMaxIntSize);
  }
  return size;
}

Option Integer(int size, bool isSigned) { return {Kind::Int, size, isSigned}; }

// Reads one option and advances fmt; control letters update the state.
Option NextOption(lua_State* L, const char*& fmt, FormatState& state) {
  // The callers loop while *fmt is non-zero, so this is not the terminator. Stepping past the
  // letter first puts fmt on the digits that the number readers expect.
  const char letter = *fmt++;
  switch (letter) {
    case 'b': return Integer(1, true);
    case 'B': return Integer(1, false);
    case 'h': return Integer(sizeof(short), true);
    case 'H': return Integer(sizeof(short), false);
    case 'l': return Integer(sizeof(long), true);
    case 'L': return Integer(sizeof(long), false);
    case 'i': return Integer(ReadIntSize(L, fmt, sizeof(int)), true);
    case 'I': return Integer(ReadIntSize(L, fmt, sizeof(int)), false);
    case 'T': return Integer(sizeof(size_t), false);
    case 'f': return {Kind::Float, sizeof(float), true};
    case 'd': return {Kind::Double, sizeof(double), true};
    // A bare "c" is one byte. An explicit "c0" gives size 0, which Pack, Unpack and Size each
    // handle apart.
    case 'c': return {Kind::Chars, ReadNumber(L, fmt, 1), false};
    case 's': return {Kind::ZString, 0, false};
    case 'x': return {Kind::Padding, 1, false};
    case ' ': return {};
    case '<': state.little = true; return {};
    case '>': state.little = false; return {};
    case '=': state.little = kNativeLittle; return {};
    case '!': {
      const int align = ReadNumber(L, fmt, kNativeMaxAlign);
      // Clearing the lowest set bit leaves zero for powers of 2: 8 & 7 is 0, but 6 & 5 is 4 and
      // raises. PaddingFor's mask depends on this.
      if (align < 1 || (align & (align - 1)) != 0) luaL_error(L, "alignment %d is not a power of 2", align);
      state.maxAlign = align;
      return {};
    }
    default:
      luaL_error(L, "invalid format option '%c'", letter);
      // luaL_error does not return; this line is here for the function's return type.
      return {};
  }
}

// Padding that puts an item of this option at its alignment.
size_t PaddingFor(lua_State* L, const Option& option, const FormatState& state, size_t offset) {
  // Strings, character runs and padding bytes go at the current offset, whatever the alignment.
  if (option.kind != Kind::Int && option.kind != Kind::Float && option.kind != Kind::Double) return 0;
  // Items align to their own size, capped by "!n": under "!4" a 2-byte integer aligns to 2 and a
  // double to 4.
  const int align = option.size < state.maxAlign ? option.size : state.maxAlign;
  if (align <= 1) return 0;
  // maxAlign is a power of 2, but an item's size may not be: "!4i3" gives 3 and raises, while
  // "!2i3" gives 2 and passes.
  if ((align & (align - 1)) != 0) luaL_error(L, "alignment %d of a %d-byte item is not a power of 2", align, option.size);
  const size_t mask = static_cast<size_t>(align) - 1;
  // With align 4 and offset 5 this is (4 - 1) & 3 = 3, reaching 8. At offset 8 it is (4 - 0) & 3 =
  // 0; without the outer mask an aligned item would get 4 extra bytes.
  return (static_cast<size_t>(align) - (offset & mask)) & mask;
}

// Peels bytes off from the low end and fills the buffer forwards for little-endian, backwards for
// big-endian: 0x0102 in 2 bytes becomes 02 01 or 01 02. Bits above size bytes are dropped, and
// size must not exceed kMaxIntSize.
void PutBytes(luaL_Buffer* b, uint64_t bits, int size, bool little) {
  char bytes[kMaxIntSize];
  for (int i = 0; i < size; ++i) {
    bytes[little ? i : size - 1 - i] = static_cast<char>(bits & 0xFF);
    bits >>= 8;
  }
  luaL_addlstring(b, bytes, static_cast<size_t>(size));
}

// Reverses PutBytes, taking the most significant byte first. The caller must have checked that
// size bytes are there. Unused high bits stay zero, so sign extension is left to Unpack.
uint64_t GetBytes(const char* data, int size, bool little) {
  uint64_t bits = 0;
  for (int i = 0; i < size; ++i) {
    // A plain char may be signed; 0xFF would then widen to all ones and overwrite the higher bits.
    const auto byte = static_cast<unsigned char>(data[little ? size - 1 - i : i]);
    bits = (bits << 8) | byte;
  }
  return bits;
}

// The n-byte pattern of an integral number. Any value that n bytes hold as
// signed or as unsigned is accepted, so no bit is lost either way.
uint64_t IntegerBits(lua_State* L, int arg, int size) {
  const lua_Number value = luaL_checknumber(L, arg);
  // Infinity equals its own floor, so the floor test alone would let it through.
  if (!std::isfinite(value) || std::floor(value) != value) {
    luaL_argerror(L, arg, "number has no integer representation");
  }
  // For one byte the range is -128 to 255, so 255 and -1 both give the pattern 0xFF, whichever
  // case the letter has.
  const double low = -std::ldexp(1.0, size * 8 - 1);
  // For 8 bytes the bound is 2^64, which a double holds exactly, unlike 2^64 - 1.
  const double high = std::ldexp(1.0, size * 8);  // exclusive
  if (value < low || value >= high) luaL_argerror(L, arg, "integer overflow");
  // Converting a negative double straight to an unsigned type is undefined, so it goes through
  // int64_t. The range check above keeps both conversions defined.
  return value < 0 ? static_cast<uint64_t>(static_cast<int64_t>(value)) : static_cast<uint64_t>(value);
}

// Builds the result in one buffer while offset counts the bytes written. Padding is computed from
// offset, so each case must add exactly what it appends.
int Pack(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  FormatState state;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  size_t offset = 0;
  // Values start after the format. Padding and control letters take no argument.
  int arg = 2;
  while (*fmt) {
    const Option option = NextOption(L, fmt, state);
    if (option.kind == Kind::Control) continue;
    const size_t pad = PaddingFor(L, option, state, offset);
    for (size_t i = 0; i < pad; ++i) luaL_addchar(&b, '\0');
    offset += pad;
    switch (option.kind) {
      case Kind::Int:
        PutBytes(&b, IntegerBits(L, arg++, option.size), option.size, state.little);
        offset += static_cast<size_t>(option.size);
        break;
      case Kind::Float: {
        const float value = static_cast<float>(luaL_checknumber(L, arg++));
        PutBytes(&b, std::bit_cast<uint32_t>(value), sizeof value, state.little);
        offset += sizeof value;
        break;
      }
      case Kind::Double: {
        const double value = luaL_checknumber(L, arg++);
        PutBytes(&b, std::bit_cast<uint64_t>(value), sizeof value, state.little);
        offset += sizeof value;
        break;
      }
      case Kind::Chars: {
        size_t length = 0;
        const char* text = luaL_checklstring(L, arg, &length);
        // A sized field needs an exact match: "c4" with "abc" raises instead of being filled up or
        // cut.
        if (option.size != 0 && length != static_cast<size_t>(option.size)) {
          luaL_argerror(L, arg, lua_pushfstring(L, "string of %d bytes for a field of %d bytes",
                                                static_cast<int>(length), option.size));
        }
        // Advanced after the checks, so that an error names the right argument.
        ++arg;
        luaL_addlstring(&b, text, length);
        offset += length;
        break;
      }
      case Kind::ZString: {
        size_t length = 0;
        const char* text = luaL_checklstring(L, arg, &length);
        // strlen stops at the first zero, so a shorter count means an embedded one, where Unpack
        // would end the string early.
        if (std::strlen(text) != length) luaL_argerror(L, arg, "string contains zeros");
        ++arg;
        // Lua keeps a zero after a string's bytes, so length + 1 copies the terminator too.
        luaL_addlstring(&b, text, length + 1);
        offset += length + 1;
        break;
      }
      case Kind::Padding:
        luaL_addchar(&b, '\0');
        offset += 1;
        break;
      case Kind::Control:
        break;
    }
  }
  luaL_pushresult(&b);
  return 1;
}

// Subtracting avoids overflow in position + count, and the first test keeps the subtraction from
// wrapping. With length 10 and position 8, a count of 3 exceeds 2 and raises.
void NeedBytes(lua_State* L, size_t position, size_t count, size_t length) {
  if (position > length || count > length - position) luaL_argerror(L, 2, "data string too short");
}

// Returns the values in format order, then the 1-based position after the last byte read, which
// can serve as the third argument of a next call.
int Unpack(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  size_t length = 0;
  const char* data = luaL_checklstring(L, 2, &length);
  const lua_Integer init = luaL_optinteger(L, 3, 1);
  // length + 1 is accepted as a start: it leaves nothing to read, which suits an empty format.
  luaL_argcheck(L, init >= 1 && static_cast<size_t>(init - 1) <= length, 3, "initial position out of string");
  size_t position = static_cast<size_t>(init - 1);
  FormatState state;
  bool haveCount = false;
  lua_Number lastInteger = 0;
  int results = 0;
  while (*fmt) {
    const Option option = NextOption(L, fmt, state);
    if (option.kind == Kind::Control) continue;
    // Alignment counts from the start of the data string, not from init.
    const size_t pad = PaddingFor(L, option, state, position);
    NeedBytes(L, position, pad, length);
    position += pad;
    // Room for this value and the final position; a long format can outgrow the stack's default
    // space.
    luaL_checkstack(L, 2, "too many results");
    switch (option.kind) {
      case Kind::Int: {
        NeedBytes(L, position, static_cast<size_t>(option.size), length);
        uint64_t bits = GetBytes(data + position, option.size, state.little);
        position += static_cast<size_t>(option.size);
        lua_Number value;
        if (option.isSigned) {
          // Copies the sign bit upwards: 0xFF in one byte becomes all ones, which is -1. Eight
          // bytes are left out because they are already full and a shift by 64 is undefined.
          if (option.size < kMaxIntSize && ((bits >> (option.size * 8 - 1)) & 1)) bits |= ~uint64_t{0} << (option.size * 8);
          value = static_cast<lua_Number>(static_cast<int64_t>(bits));
        } else {
          value = static_cast<lua_Number>(bits);
        }
        lua_pushnumber(L, value);
        // Kept for a later "c0". The integer itself stays among the results, and items in between
        // do not reset it.
        lastInteger = value;
        haveCount = true;
        ++results;
        break;
      }
      case Kind::Float:
        NeedBytes(L, position, sizeof(float), length);
        lua_pushnumber(L, std::bit_cast<float>(static_cast<uint32_t>(GetBytes(data + position, 4, state.little))));
        position += sizeof(float);
        ++results;
        break;
      case Kind::Double:
        NeedBytes(L, position, sizeof(double), length);
        lua_pushnumber(L, std::bit_cast<double>(GetBytes(data + position, 8, state.little)));
        position += sizeof(double);
        ++results;
        break;
      case Kind::Chars: {
        size_t count = static_cast<size_t>(option.size);
        if (count == 0) {
          if (!haveCount) luaL_error(L, "format 'c0' needs a previous integer for its length");
          // Checked before the cast, since converting a negative or too large number to size_t is
          // undefined. NeedBytes then compares the count with what is left after position.
          if (lastInteger < 0 || lastInteger > static_cast<lua_Number>(length)) luaL_argerror(L, 2, "data string too short");
          count = static_cast<size_t>(lastInteger);
        }
        NeedBytes(L, position, count, length);
        lua_pushlstring(L, data + position, count);
        position += count;
        ++results;
        break;
      }
      case Kind::ZString: {
        const void* zero = position < length ? std::memchr(data + position, '\0', length - position) : nullptr;
        if (!zero) luaL_argerror(L, 2, "unfinished string in data");
        const size_t count = static_cast<size_t>(static_cast<const char*>(zero) - (data + position));
        lua_pushlstring(L, data + position, count);
        // Steps over the terminator, which is not part of the pushed string.
        position += count + 1;
        ++results;
        break;
      }
      case Kind::Padding:
        NeedBytes(L, position, 1, length);
        position += 1;
        break;
      case Kind::Control:
        break;
    }
  }
  lua_pushnumber(L, static_cast<lua_Number>(position + 1));
  return results + 1;
}

// Applies Pack's padding rules from offset 0, so the total matches Pack's output: "!4bi4" is 1 + 3
// + 4 = 8. Formats whose length depends on the values raise an error.
int Size(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  FormatState state;
  size_t offset = 0;
  while (*fmt) {
    const Option option = NextOption(L, fmt, state);
    if (option.kind == Kind::Control) continue;
    if (option.kind == Kind::ZString || (option.kind == Kind::Chars && option.size == 0)) {
      luaL_argerror(L, 1, "variable-length format");
    }
    offset += PaddingFor(L, option, state, offset) + static_cast<size_t>(option.size);
  }
  lua_pushnumber(L, static_cast<lua_Number>(offset));
  return 1;
}

const luaL_Reg kFunctions[] = {{"pack", Pack}, {"unpack", Unpack}, {"size", Size}, {nullptr, nullptr}};

}  // namespace

extern "C" int luaopen_struct(lua_State* L) {
  luaL_register(L, "struct", kFunctions);
  return 1;
}
