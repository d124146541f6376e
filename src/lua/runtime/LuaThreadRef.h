// LuaThreadRef: a handle to a Lua coroutine (see LuaRef for counting and
// release).
#pragma once

#include <cstdint>

#include "lua/runtime/LuaRef.h"

namespace moon::lua {

class LuaThreadRef : public LuaRef {
  MOON_OBJECT(LuaThreadRef)

  // Takes over a unique registry reference of `vm` (RefValueUnique).
  LuaThreadRef(std::int32_t reference, LuaVm* vm);
};

}  // namespace moon::lua
