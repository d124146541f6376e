// IntPtr and UIntPtr: a native pointer as a managed value. A Lua light
// userdata read as a variant becomes a boxed IntPtr; both types accept a
// light userdata in overload tests.
#pragma once

#include "core/TypeInfo.h"

namespace moon::lua {

struct IntPtr {
  void* value = nullptr;
  friend bool operator==(const IntPtr&, const IntPtr&) = default;
};

struct UIntPtr {
  void* value = nullptr;
  friend bool operator==(const UIntPtr&, const UIntPtr&) = default;
};

// System.IntPtr and System.UIntPtr (primitive value types).
const core::TypeInfo& MoonTypeOf(const IntPtr*);
const core::TypeInfo& MoonTypeOf(const UIntPtr*);

}  // namespace moon::lua
