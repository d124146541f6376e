// A fresh state opened by the native core, with the JIT off as shipped.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "lua/native/Bridge.h"
#include "support/TestScript.h"

namespace moon::test {

class NativeStateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a chunk; fails the test with the Lua message when it raises.
  void Run(const std::string& chunk);
  // Runs a chunk and returns its error message, or "" when it succeeded.
  std::string RunError(const std::string& chunk);
  // Evaluates an expression and returns tostring() of it.
  std::string Eval(const std::string& expression);

  lua_State* L = nullptr;
};

}  // namespace moon::test
