/*
 * Turns a runtime type into the short spelling used in messages. GetTypeName peels by-ref
 * wrappers, recurses into array elements, sends generic types to GenericName and leaves the rest
 * to the keyword lookup. GenericName calls back for its arguments, so mixed shapes such as arrays
 * of generics resolve by mutual recursion. No state is kept between calls.
 */
#include "lua/interop/TypeNameUtil.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace moon::lua {

namespace {

constexpr std::string_view kArraySuffix = "[]";
constexpr char kArgumentListMarker = '[';
constexpr char kNestedSeparator = '+';
constexpr std::string_view kOpenArguments = "<";
constexpr std::string_view kCloseArguments = ">";
constexpr std::string_view kArgumentSeparator = ",";
constexpr std::string_view kJoin = ".";
constexpr const char* kVoidName = "void";

// Renders a generic type: each part of its (nested) name that declares type
// parameters gets the next arguments of the list, left to right.
std::string GenericName(const core::TypeInfo& type) {
  std::string_view full = type.FullName();
  // A bracketed argument list after the name is cut off; the arguments come from GenericArguments
  // instead.
  const std::size_t marker = full.find(kArgumentListMarker);
  if (marker != std::string_view::npos && marker > 0) full = full.substr(0, marker);

  const std::span<const core::TypeInfo* const> arguments = type.GenericArguments();
  // Shared by all parts, since the argument list is flat: "Outer`1+Inner`1" with int and string
  // gives "Outer<int>.Inner<string>".
  std::size_t next = 0;
  std::string result;
  std::size_t start = 0;
  // The bound is inclusive so that an empty name still takes one pass; the last part sets start to
  // size + 1, which ends the loop.
  while (start <= full.size()) {
    std::size_t end = full.find(kNestedSeparator, start);
    if (end == std::string_view::npos) end = full.size();
    std::string_view part = full.substr(start, end - start);
    std::string rendered;
    const std::size_t tick = part.find('`');
    if (tick != std::string_view::npos && tick > 0) {
      const std::size_t count =
          tick + 1 < part.size() && part[tick + 1] >= '0' && part[tick + 1] <= '9' ? part[tick + 1] - '0' : 0;
      rendered.append(part.substr(0, tick)).append(kOpenArguments);
      for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) rendered.append(kArgumentSeparator);
        // An open definition has no arguments: "Dictionary<,>".
        if (next < arguments.size()) {
          const core::TypeInfo& argument = *arguments[next++];
          rendered += argument.IsGenericType() ? GenericName(argument) : TypeNameUtil::GetTypeName(argument);
        }
      }
      rendered.append(kCloseArguments);
    } else {
      rendered = part;
    }
    result = result.empty() ? rendered : result + std::string(kJoin) + rendered;
    start = end + 1;
  }
  return result;
}

std::string ReplacePlus(std::string text) {
  for (char& c : text) {
    if (c == '+') c = '.';
  }
  return text;
}

}  // namespace

int TypeNameUtil::ArrayRank(const core::TypeInfo& type) {
  if (!type.IsArray()) return 0;
  const std::string& name = type.Name();
  if (name.empty() || name.back() != ']') return 1;
  // Searching from the end picks the last bracket pair, so brackets earlier in the name are not
  // counted.
  const std::size_t open = name.rfind('[');
  if (open == std::string::npos) return 1;
  // Commas separate dimensions, so the rank is one more than their number: "T[,,]" has two and
  // gives 3.
  int rank = 1;
  for (std::size_t i = open + 1; i + 1 < name.size(); ++i) {
    if (name[i] == ',') ++rank;
  }
  return rank;
}

std::string TypeNameUtil::GetTypeName(const core::TypeInfo& given) {
  const core::TypeInfo* type = &given;
  while (type->IsByRef() && type->ElementType()) type = type->ElementType();

  if (type->IsArray() && type->ElementType()) {
    std::string name = GetTypeName(*type->ElementType());
    const int rank = ArrayRank(*type);
    if (rank <= 1) return name.append(kArraySuffix);
    name += '[';
    // The reverse of ArrayRank: rank 3 writes two commas, as in "int[,,]".
    name.append(static_cast<std::size_t>(rank - 1), ',');
    name += ']';
    return name;
  }
  if (type->IsGenericType()) return GenericName(*type);
  if (type == &core::TypeInfo::VoidType()) return kVoidName;
  // Nested types that are not generic still carry '+' here: "Outer+Inner" becomes "Outer.Inner".
  return ReplacePlus(GetPrimitiveTypeName(*type));
}

std::string TypeNameUtil::GetPrimitiveTypeName(const core::TypeInfo& type) {
  using core::TypeOf;
  // Types are compared by address, so a keyword is found only for the very object TypeOf or
  // StaticType returns.
  const core::TypeInfo* t = &type;
  if (t == &TypeOf<float>()) return "float";
  if (t == &TypeOf<std::string>()) return "string";
  if (t == &TypeOf<std::int32_t>()) return "int";
  if (t == &TypeOf<double>()) return "double";
  if (t == &TypeOf<bool>()) return "bool";
  if (t == &TypeOf<std::uint32_t>()) return "uint";
  if (t == &TypeOf<std::int8_t>()) return "sbyte";
  if (t == &TypeOf<std::uint8_t>()) return "byte";
  if (t == &TypeOf<std::int16_t>()) return "short";
  if (t == &TypeOf<std::uint16_t>()) return "ushort";
  if (t == &TypeOf<char16_t>()) return "char";
  if (t == &TypeOf<std::int64_t>()) return "long";
  if (t == &TypeOf<std::uint64_t>()) return "ulong";
  if (t == &core::Object::StaticType()) return "object";
  return type.ToString();
}

}  // namespace moon::lua
