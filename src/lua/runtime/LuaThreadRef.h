// LuaThreadRef: a handle to a Lua coroutine (see LuaRef for counting and
// release). Resume runs the coroutine up to its next yield or its end; the
// yielded or returned values are kept as the results.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/Variant.h"
#include "lua/runtime/LuaRef.h"

namespace moon::lua {

class LuaThreadRef : public LuaRef {
  MOON_OBJECT(LuaThreadRef)

  // Takes over a unique registry reference of `vm` (RefValueUnique).
  LuaThreadRef(std::int32_t reference, LuaVm* vm);

  // 1 when the coroutine yielded, 0 when it finished (the handle then
  // releases one holder). A Lua error, or a coroutine that cannot be resumed
  // (dead, running, failed before), throws LuaError with the coroutine's
  // traceback; NullReferenceError for a released handle.
  int Resume(std::span<const core::Variant> args = {});
  // The values of the last resume, none when there were none.
  const std::optional<std::vector<core::Variant>>& GetResults() const { return results_; }

 private:
  std::optional<std::vector<core::Variant>> results_;
};

}  // namespace moon::lua
