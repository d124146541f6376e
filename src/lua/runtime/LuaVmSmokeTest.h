// LuaVmSmokeTest: a component that, when it starts, brings a whole VM up
// and down once (create, start, run a chunk, check the stack, dispose), so
// a scene can show that the runtime works on a device.
#pragma once

#include "engine/scene/MonoBehaviour.h"

namespace moon::lua {

class LuaVmSmokeTest final : public engine::MonoBehaviour {
  MOON_OBJECT(LuaVmSmokeTest)

 public:
  static constexpr const char* kChunk =
      "local v = Vector3.New(1, 2, 3) + Vector3.one print('LuaVm smoke test', tostring(v)) return v.x + v.y + v.z";
  static constexpr const char* kChunkName = "LuaVmSmokeTest";

  // True once a run finished without an error (a failure is logged).
  bool Succeeded() const { return succeeded_; }

 protected:
  void Start() override;

 private:
  bool succeeded_ = false;
};

}  // namespace moon::lua
