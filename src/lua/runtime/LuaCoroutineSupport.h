// LuaCoroutineSupport: lets scripts wait for time or for points of the frame
// on engine coroutines. Each wait starts a small routine on the host
// behaviour that calls a Lua function once the wait is over; scripts get the
// engine coroutine back and may stop it. The setup chunk adds the same waits
// for code running inside a Lua coroutine (coroutine.wait and friends).
// Main thread only.
#pragma once

#include <memory>

#include <lua.hpp>

namespace moon::engine {
class MonoBehaviour;
}

namespace moon::lua {

class LuaVm;

class LuaCoroutineSupport {
 public:
  LuaCoroutineSupport() = delete;

  // The global names scripts see.
  static constexpr const char* kWaitSecondsName = "WaitSeconds";
  static constexpr const char* kWaitFixedUpdateName = "WaitFixedUpdate";
  static constexpr const char* kWaitEndOfFrameName = "WaitEndOfFrame";
  static constexpr const char* kYieldValueName = "YieldValue";
  static constexpr const char* kStopRoutineName = "StopRoutine";
  static constexpr const char* kSetupChunkName = "LuaCoroutineSupport";

  // Registers the five functions, runs the setup chunk and makes `host` the
  // behaviour that runs the routines (replacing an earlier host; routines
  // already running stay where they are). True when the setup chunk ran.
  static bool Register(LuaVm& vm, std::shared_ptr<engine::MonoBehaviour> host);
  // The current host; null before registration or once it is gone.
  static std::shared_ptr<engine::MonoBehaviour> Host();

  // WaitSeconds(seconds, fn): fn() once the seconds of game time are over.
  static int WaitSeconds(lua_State* L);
  // WaitFixedUpdate(fn): fn() after the next fixed update.
  static int WaitFixedUpdate(lua_State* L);
  // WaitEndOfFrame(fn): fn() at the end of the frame.
  static int WaitEndOfFrame(lua_State* L);
  // YieldValue(value, fn): fn() once the engine is done waiting for the
  // value; a routine (enumerator) is run and waited for.
  static int YieldValue(lua_State* L);
  // StopRoutine(coroutine): stops a routine one of the waits returned.
  static int StopRoutine(lua_State* L);

};

}  // namespace moon::lua
