// TypeNameUtil: readable type names for messages: C# keywords for the
// built-in types ("int", "string"), "T[]" and "T[,]" for arrays, and
// "List<int>" style generic argument lists.
#pragma once

#include <string>

#include "core/TypeInfo.h"

namespace moon::lua {

class TypeNameUtil {
 public:
  TypeNameUtil() = delete;

  static std::string GetTypeName(const core::TypeInfo& type);
  // The keyword of a built-in type; the full name of any other type.
  static std::string GetPrimitiveTypeName(const core::TypeInfo& type);
  // 1 for "T[]", 2 for "T[,]" and so on; 0 for a type that is no array.
  // Types carry no rank of their own: a multi-dimensional array type is
  // spelled with commas between the brackets of its name.
  static int ArrayRank(const core::TypeInfo& type);
};

}  // namespace moon::lua
