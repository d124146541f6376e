// Checks a table of class types against the names, bases, flags and module
// they are declared with, so a change to how types are declared cannot
// silently rename, rebase or reflag one.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "core/TypeInfo.h"

namespace moon::test {

struct DeclaredType {
  const core::TypeInfo& type;
  const char* fullName;
  const core::TypeInfo* base;  // null for the root
  core::TypeFlags flags;
  const char* assembly;
};

inline void ExpectDeclaredTypes(std::initializer_list<DeclaredType> rows) {
  for (const DeclaredType& row : rows) {
    SCOPED_TRACE(row.fullName);
    EXPECT_EQ(row.type.FullName(), row.fullName);
    EXPECT_EQ(row.type.BaseType(), row.base);
    EXPECT_EQ(row.type.Flags(), row.flags);
    EXPECT_EQ(row.type.AssemblyName(), row.assembly);
    EXPECT_EQ(row.type.ElementType(), nullptr);
    EXPECT_FALSE(row.type.IsGenericType());
  }
}

}  // namespace moon::test
