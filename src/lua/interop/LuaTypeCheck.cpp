/*
 * Decides whether a nil, userdata or table value fits a managed type, and converts read values to
 * a parameter type. Types are compared by address, so the code relies on one TypeInfo object per
 * type. ChangeType settles null, type objects and equal types first, then has ToSource reduce the
 * variant to one basic kind from which the To... helpers build the result; failures leave as
 * exceptions. CheckTableType hands peer tables on to CheckUserDataType, which looks the object up
 * in the registry of the state's LuaContext.
 */
#include "lua/interop/LuaTypeCheck.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "core/Array.h"
#include "core/Exception.h"
#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/IntPtr.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaContext.h"
#include "lua/interop/Nullable.h"
#include "lua/interop/ObjectRegistry.h"
#include "lua/interop/TypeNameUtil.h"
#include "lua/interop/ValueTypeTag.h"

namespace moon::lua {

using core::TypeInfo;
using core::TypeOf;
using core::Variant;
using core::VariantKind;

bool LuaTypeCheck::IsNullable(const TypeInfo& type) {
  return type.GenericDefinition() == &Nullable::Definition();
}

const TypeInfo& LuaTypeCheck::GetNullableUnderlying(const TypeInfo& type) {
  if (IsNullable(type) && type.GenericArguments().size() == 1) return *type.GenericArguments()[0];
  return type;
}

// Enumerations pass too, because IsValueType leaves them out: nil fits an enum parameter but not
// an Int32 one.
bool LuaTypeCheck::IsNilType(const TypeInfo* type) {
  if (!type || !IsValueType(*type)) return true;
  return IsNullable(*type);
}

bool LuaTypeCheck::IsNumberType(const TypeInfo& type) {
  return type.IsPrimitive() && &type != &TypeOf<bool>() && &type != &TypeOf<IntPtr>() && &type != &TypeOf<UIntPtr>();
}

// Matches exact types. A Nullable around one of these is a different TypeInfo and gets None, so a
// caller that wants to look through the wrapper has to unwrap it first.
std::int32_t LuaTypeCheck::GetValueTypeTag(const TypeInfo& type) {
  const TypeInfo* t = &type;
  if (t == &TypeOf<engine::Vector3>()) return static_cast<std::int32_t>(ValueTypeTag::Vector3);
  if (t == &TypeOf<engine::Quaternion>()) return static_cast<std::int32_t>(ValueTypeTag::Quaternion);
  if (t == &TypeOf<engine::Vector2>()) return static_cast<std::int32_t>(ValueTypeTag::Vector2);
  if (t == &TypeOf<engine::Color>()) return static_cast<std::int32_t>(ValueTypeTag::Color);
  if (t == &TypeOf<engine::Vector4>()) return static_cast<std::int32_t>(ValueTypeTag::Vector4);
  if (t == &TypeOf<engine::Ray>()) return static_cast<std::int32_t>(ValueTypeTag::Ray);
  if (t == &TypeOf<engine::Bounds>()) return static_cast<std::int32_t>(ValueTypeTag::Bounds);
  if (t == &TypeOf<engine::Touch>()) return static_cast<std::int32_t>(ValueTypeTag::Touch);
  if (t == &TypeOf<engine::LayerMask>()) return static_cast<std::int32_t>(ValueTypeTag::LayerMask);
  if (t == &TypeOf<engine::RaycastHit>()) return static_cast<std::int32_t>(ValueTypeTag::RaycastHit);
  return static_cast<std::int32_t>(ValueTypeTag::None);
}

// ---- Change-type conversion ---------------------------------------------------

namespace {

// A convertible value reduced to what the conversions need.
struct Source {
  // Names the field below that holds the value. It has no default, so it may be read only after
  // ToSource has returned true.
  enum Kind { Bool, Signed, Unsigned, Floating, Char, Text } kind;
  bool b = false;
  std::int64_t s = 0;
  std::uint64_t u = 0;
  double d = 0;
  char16_t c = 0;
  // Points into the Variant given to ToSource, which must outlive this Source and stay unchanged.
  const std::string* text = nullptr;
  const TypeInfo* type = nullptr;
};

// Returns false for a value with no basic form, such as a plain object; ChangeType turns that into
// an InvalidCastError.
bool ToSource(const Variant& value, Source& out) {
  out.type = value.GetType();
  switch (value.Kind()) {
    case VariantKind::Boolean:
      out.kind = Source::Bool;
      out.b = value.Get<bool>();
      return true;
    case VariantKind::SByte:
    case VariantKind::Int16:
    case VariantKind::Int32:
    case VariantKind::Int64:
      out.kind = Source::Signed;
      out.s = value.ToInt64();
      return true;
    case VariantKind::Byte:
    case VariantKind::UInt16:
    case VariantKind::UInt32:
      out.kind = Source::Unsigned;
      out.u = static_cast<std::uint64_t>(value.ToInt64());
      return true;
    // Read directly instead of through ToInt64, since values from 2^63 up do not fit a signed
    // 64-bit integer.
    case VariantKind::UInt64:
      out.kind = Source::Unsigned;
      out.u = value.Get<std::uint64_t>();
      return true;
    case VariantKind::Single:
    case VariantKind::Double:
      out.kind = Source::Floating;
      out.d = value.ToDouble();
      return true;
    case VariantKind::Char:
      out.kind = Source::Char;
      out.c = value.Get<char16_t>();
      return true;
    case VariantKind::String:
      out.kind = Source::Text;
      out.text = &value.Get<std::string>();
      return true;
    // An enum takes part as its underlying number, so it converts to integers, floating types and
    // bool like any signed value.
    case VariantKind::Enum:
      out.kind = Source::Signed;
      out.s = value.Get<core::EnumValue>().value;
      return true;
    default:
      return false;
  }
}

[[noreturn]] void ThrowInvalidCast(const TypeInfo* from, const TypeInfo& to) {
  throw core::InvalidCastError("Invalid cast from '" + (from ? from->FullName() : std::string("null")) + "' to '" +
                               to.FullName() + "'.");
}

// Raises InvalidCastError, not a separate overflow type, so callers of ChangeType have two error
// classes to handle. The article follows the first letter: "an Int32", "a Byte".
[[noreturn]] void ThrowOverflow(const TypeInfo& to) {
  const bool vowel = !to.Name().empty() && std::string_view("AEIOU").find(to.Name()[0]) != std::string_view::npos;
  throw core::InvalidCastError(std::string("Value was either too large or too small for ") + (vowel ? "an " : "a ") +
                               to.Name() + ".");
}

[[noreturn]] void ThrowFormat(const std::string& text, const TypeInfo& to) {
  throw core::FormatError("Input string '" + text + "' was not in a correct format for " + to.Name() + ".");
}

std::string_view Trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\v\f";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Integer text (optional sign, decimal digits, surrounding white space).
void ParseInteger(const std::string& text, const TypeInfo& to, Source& out) {
  // The copy gives the C parser a terminated string; a string_view has no terminator of its own.
  const std::string trimmed(Trim(text));
  if (trimmed.empty()) ThrowFormat(text, to);
  char* end = nullptr;
  // The parsers set errno on failure but do not reset it on success, so a stale ERANGE would look
  // like an overflow here.
  errno = 0;
  // Negative text needs the signed parser: strtoull accepts "-1" and wraps it to
  // 18446744073709551615. Other text takes the unsigned one, so the upper half of the UInt64 range
  // can be read.
  if (trimmed[0] == '-') {
    const long long value = std::strtoll(trimmed.c_str(), &end, 10);
    // The whole text must be used up, so "12x" is a format error. This is tested before the range,
    // so malformed text is never reported as too large.
    if (end == trimmed.c_str() || *end != '\0') ThrowFormat(text, to);
    if (errno == ERANGE) ThrowOverflow(to);
    out.kind = Source::Signed;
    out.s = value;
  } else {
    const unsigned long long value = std::strtoull(trimmed.c_str(), &end, 10);
    if (end == trimmed.c_str() || *end != '\0' || !(trimmed[0] == '+' || (trimmed[0] >= '0' && trimmed[0] <= '9'))) {
      ThrowFormat(text, to);
    }
    if (errno == ERANGE) ThrowOverflow(to);
    out.kind = Source::Unsigned;
    out.u = value;
  }
}

double ParseFloating(const std::string& text, const TypeInfo& to) {
  const std::string trimmed(Trim(text));
  if (trimmed.empty()) ThrowFormat(text, to);
  char* end = nullptr;
  const double value = std::strtod(trimmed.c_str(), &end);
  if (end == trimmed.c_str() || *end != '\0') ThrowFormat(text, to);
  return value;
}

// Brings each kind down to Signed or Unsigned, then range-checks against T before the narrowing
// cast. The source is taken by value because these steps rewrite it. For T = uint8_t, "300"
// becomes Unsigned 300 and overflows, while "-5" becomes Signed -5 and also overflows instead of
// failing as bad text.
template <class T>
Variant ToInteger(Source source, const TypeInfo& to) {
  using Limits = std::numeric_limits<T>;
  if (source.kind == Source::Text) ParseInteger(*source.text, to, source);
  switch (source.kind) {
    case Source::Bool:
      return Variant(static_cast<T>(source.b ? 1 : 0));
    case Source::Char:
      source.kind = Source::Unsigned;
      source.u = source.c;
      break;
    case Source::Floating: {
      // Round half to even (the default rounding mode), then range-check;
      // NaN fails both comparisons.
      const double r = std::nearbyint(source.d);
      // The upper bound is exclusive and a power of two, which a double holds exactly; the maximum
      // of a 64-bit type would round up to 2^63 or 2^64 and let that value through. For uint8_t
      // the bound is 256: 254.5 rounds to 254 and passes, 255.5 rounds to 256 and fails.
      if (!(r >= static_cast<double>(Limits::min()) && r < std::ldexp(1.0, Limits::digits))) ThrowOverflow(to);
      if constexpr (Limits::is_signed) {
        source.kind = Source::Signed;
        source.s = static_cast<std::int64_t>(r);
      } else {
        source.kind = Source::Unsigned;
        source.u = static_cast<std::uint64_t>(r);
      }
      break;
    }
    default:
      break;
  }
  if (source.kind == Source::Signed) {
    if constexpr (Limits::is_signed) {
      if (source.s < static_cast<std::int64_t>(Limits::min()) || source.s > static_cast<std::int64_t>(Limits::max())) {
        ThrowOverflow(to);
      }
    } else {
      // The sign is tested first, since the cast to unsigned would turn a negative value into a
      // huge positive one.
      if (source.s < 0 || static_cast<std::uint64_t>(source.s) > static_cast<std::uint64_t>(Limits::max())) {
        ThrowOverflow(to);
      }
    }
    return Variant(static_cast<T>(source.s));
  }
  // Reached by characters, text without a minus sign, unsigned values and floating values bound
  // for an unsigned T. Comparing as uint64_t also works for a signed T, whose maximum is positive:
  // 3000000000 fails for int32_t.
  if (source.u > static_cast<std::uint64_t>(Limits::max())) ThrowOverflow(to);
  return Variant(static_cast<T>(source.u));
}

// Text is not trimmed, unlike in the number and bool conversions, so a single space is a valid
// character. Bool and floating sources are rejected.
Variant ToChar(Source source, const TypeInfo& to) {
  switch (source.kind) {
    case Source::Char:
      return Variant(source.c);
    case Source::Text: {
      // One UTF-16 unit: a single character of the Basic Multilingual Plane.
      const std::string& text = *source.text;
      const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
      if (text.size() == 1 && byte(0) < 0x80) return Variant(static_cast<char16_t>(byte(0)));
      // Two UTF-8 bytes carry 5 + 6 bits: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      if (text.size() == 2 && (byte(0) & 0xE0) == 0xC0) {
        return Variant(static_cast<char16_t>(((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F)));
      }
      // Three bytes carry 4 + 6 + 6 bits: E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC. Four-byte
      // sequences need two UTF-16 units and fall through to the error.
      if (text.size() == 3 && (byte(0) & 0xF0) == 0xE0) {
        return Variant(
            static_cast<char16_t>(((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F)));
      }
      throw core::FormatError("String must be exactly one character long.");
    }
    case Source::Signed:
    case Source::Unsigned:
      // Borrows the 16-bit range check, so 70000 overflows instead of wrapping; passing on the
      // target type keeps its name in the message.
      return Variant(static_cast<char16_t>(ToInteger<std::uint16_t>(source, to).Get<std::uint16_t>()));
    default:
      ThrowInvalidCast(source.type, to);
  }
}

// Any nonzero number is true, NaN included. Text must be one of the two words, whatever its case,
// so "1" is a format error; a character is an invalid cast.
Variant ToBoolean(const Source& source, const TypeInfo& to) {
  switch (source.kind) {
    case Source::Bool:
      return Variant(source.b);
    case Source::Signed:
      return Variant(source.s != 0);
    case Source::Unsigned:
      return Variant(source.u != 0);
    case Source::Floating:
      return Variant(source.d != 0);
    case Source::Text: {
      const std::string_view text = Trim(*source.text);
      const auto same = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
          // Just the input is lowered, so the words passed in must be lower case.
          if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
        }
        return true;
      };
      if (same("true")) return Variant(true);
      if (same("false")) return Variant(false);
      throw core::FormatError("String '" + *source.text + "' was not recognized as a valid Boolean.");
    }
    default:
      ThrowInvalidCast(source.type, to);
  }
}

template <class T>
Variant ToFloating(const Source& source, const TypeInfo& to) {
  switch (source.kind) {
    case Source::Bool:
      return Variant(static_cast<T>(source.b ? 1 : 0));
    case Source::Signed:
      return Variant(static_cast<T>(source.s));
    case Source::Unsigned:
      return Variant(static_cast<T>(source.u));
    case Source::Floating:
      return Variant(static_cast<T>(source.d));
    case Source::Text:
      return Variant(static_cast<T>(ParseFloating(*source.text, to)));
    default:
      ThrowInvalidCast(source.type, to);
  }
}

}  // namespace

Variant LuaTypeCheck::ChangeType(const Variant& value, const TypeInfo& type) {
  if (value.IsNull()) {
    // Null passes through unchanged for reference types, enums and nullables.
    if (IsValueType(type) && !IsNullable(type)) {
      throw core::InvalidCastError("Null object cannot be converted to a value type.");
    }
    return value;
  }
  const TypeInfo* from = value.GetType();
  if (from == &TypeObjectClass() || from == &type) return value;

  Source source;
  // Comes before the test for Object, so a value with no basic form fails even when Object is the
  // target, unless its type is exactly that.
  if (!ToSource(value, source)) throw core::InvalidCastError("Object must implement IConvertible.");
  if (&type == &core::Object::StaticType()) return value;
  if (&type == &TypeInfo::EnumRoot()) {
    if (value.Kind() == VariantKind::Enum) return value;
    ThrowInvalidCast(from, type);
  }
  if (&type == &TypeOf<bool>()) return ToBoolean(source, type);
  if (&type == &TypeOf<char16_t>()) return ToChar(source, type);
  if (&type == &TypeOf<std::int8_t>()) return ToInteger<std::int8_t>(source, type);
  if (&type == &TypeOf<std::uint8_t>()) return ToInteger<std::uint8_t>(source, type);
  if (&type == &TypeOf<std::int16_t>()) return ToInteger<std::int16_t>(source, type);
  if (&type == &TypeOf<std::uint16_t>()) return ToInteger<std::uint16_t>(source, type);
  if (&type == &TypeOf<std::int32_t>()) return ToInteger<std::int32_t>(source, type);
  if (&type == &TypeOf<std::uint32_t>()) return ToInteger<std::uint32_t>(source, type);
  if (&type == &TypeOf<std::int64_t>()) return ToInteger<std::int64_t>(source, type);
  if (&type == &TypeOf<std::uint64_t>()) return ToInteger<std::uint64_t>(source, type);
  if (&type == &TypeOf<float>()) return ToFloating<float>(source, type);
  if (&type == &TypeOf<double>()) return ToFloating<double>(source, type);
  if (&type == &TypeOf<std::string>()) return Variant(value.ToString());
  // The value is not null here, so converting to the wrapped type is enough: 2.5 for a nullable
  // Int32 gives a plain Int32 2.
  if (IsNullable(type)) return ChangeType(value, GetNullableUnderlying(type));
  // Also ends conversions to a specific enum type from any other type: a number is not turned into
  // an enum.
  ThrowInvalidCast(from, type);
}

// ---- Overload rules -------------------------------------------------------------

bool LuaTypeCheck::CheckUserDataType(lua_State* L, const TypeInfo& type, int pos) {
  // For these two types the bridge's answer is final; an object userdata is not considered.
  if (&type == &TypeOf<std::int64_t>()) return ::bridge_is_int64(L, pos);
  if (&type == &TypeOf<std::uint64_t>()) return ::bridge_is_uint64(L, pos);
  const std::int32_t index = LuaApi::RawNetObj(L, pos);
  if (index == -1) return false;
  const LuaContext* context = LuaContext::Find(L);
  const ObjectRegistry* registry = context ? context->Objects() : nullptr;
  const core::Object* object = registry ? registry->PeekObject(index) : nullptr;
  // A missing context, a missing registry and an empty slot all end here and are treated alike.
  if (!object) return !IsValueType(type);
  const TypeInfo& actual = object->GetType();
  return &actual == &type || type.IsAssignableFrom(actual);
}

bool LuaTypeCheck::CheckTableType(lua_State* L, const TypeInfo& type, int pos) {
  if (type.IsArray()) {
    const TypeInfo* element = type.ElementType();
    // Elements are not looked at, so any table fits a one-dimensional array type; nested and
    // multi-dimensional arrays are refused.
    return !(element && element->IsArray()) && TypeNameUtil::ArrayRank(type) < 2;
  }
  if (const LuaContext* context = LuaContext::Find(L);
      context && context->Runtime() && &type == &context->Runtime()->TableHandleType()) {
    return true;
  }
  if (IsValueType(type)) {
    const std::int32_t tag = GetValueTypeTag(type);
    // Without the None test, a value type that has no tag could match a table that also reports
    // None.
    return tag != static_cast<std::int32_t>(ValueTypeTag::None) && LuaApi::GetValueTypeTag(L, pos) == tag;
  }
  // An absolute index keeps naming the same slot if the stack height changes between the two
  // calls.
  const int abs = LuaApi::AbsIndex(L, pos);
  return ::bridge_has_peer_userdata(L, abs) && CheckUserDataType(L, type, abs);
}

}  // namespace moon::lua
