/*
 * Reports a failed stack balance on stderr, flushes so that the message gets out, and aborts the
 * process.
 */
#include "lua/interop/LuaStackBalance.h"

#include <cstdio>
#include <cstdlib>

namespace moon::lua {

void LuaStackBalance::Fail(int actual) const {
  std::fprintf(stderr, "Lua stack check failed at %s:%d: the function left the stack top at %d, it promised %d\n",
               file_, line_, actual, expected_);
  std::fflush(stderr);
  std::abort();
}

}  // namespace moon::lua
