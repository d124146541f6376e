#include "lua/runtime/LuaVmSmokeTest.h"

#include <exception>

#include "core/TypeInfo.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

MOON_DEFINE_TYPE(LuaVmSmokeTest, "LuaInterface", engine::MonoBehaviour)

void LuaVmSmokeTest::Start() {
  // An engine callback: a failure is logged, never thrown into the engine.
  try {
    LuaVm vm;
    vm.Start();
    vm.DoString(kChunk, kChunkName);
    succeeded_ = vm.CheckTop();
    vm.Dispose();
  } catch (const std::exception& error) {
    LuaLogger::LuaLogException(error);
  }
}

}  // namespace moon::lua
