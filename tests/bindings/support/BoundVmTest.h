// A VM with the engine core bound and started, beside a frame player, and
// the two readings the binding tests make of a chunk.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bindings/Binder.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaStack.h"
#include "lua/runtime/LuaVm.h"

namespace moon::bindings::test {

class BoundVmTest : public ::testing::Test {
 protected:
  // `prelude` runs after the start, usually to alias bound classes.
  explicit BoundVmTest(const char* prelude) : player_(clock_) {
    Binder::Bind(vm_);
    vm_.Start();
    vm_.DoString(prelude);
  }

  // The chunk's first result as a number.
  double Number(const std::string& chunk) {
    auto results = vm_.DoString(chunk);
    EXPECT_TRUE(results && !results->empty()) << chunk;
    return lua::LuaStack::NumberToDouble((*results)[0]);
  }

  // The message of the error the chunk raises.
  std::string ErrorOf(const std::string& chunk) {
    try {
      vm_.DoString(chunk);
    } catch (const lua::LuaError& e) {
      return e.what();
    }
    ADD_FAILURE() << "no error from: " << chunk;
    return {};
  }

  struct LualibFolder {
    LualibFolder() { lua::LuaVm::SetLualibFolder(MOON_LUALIB_DIR); }
  } lualib_;
  engine::ManualClock clock_;
  engine::Player player_;
  lua::LuaVm vm_;
};

}  // namespace moon::bindings::test
