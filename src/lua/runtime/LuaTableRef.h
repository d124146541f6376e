// LuaTableRef: a handle to a Lua table (see LuaRef for counting and release).
#pragma once

#include <cstdint>

#include "lua/runtime/LuaRef.h"

namespace moon::lua {

class LuaTableRef : public LuaRef {
  MOON_OBJECT(LuaTableRef)

  // Takes over a unique registry reference of `vm` (RefValueUnique).
  LuaTableRef(std::int32_t reference, LuaVm* vm);
};

}  // namespace moon::lua
