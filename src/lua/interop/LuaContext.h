// LuaContext: everything a push or check on one Lua state needs beyond the
// stack itself: the object registry, the type and metatable maps, the
// metatables of the runtime's common classes, the base script's value-type
// functions, the last C++ error reported to Lua, and the runtime services
// interop cannot name itself. Every thread of the state (coroutines
// included) finds it in O(1), through a fixed registry slot shared by all
// threads of a state. The state's owner (the VM) fills it; interop only
// reads it. Main thread only.
//
// LuaRuntimeServices: what interop asks of the runtime above it: the cached
// handles of Lua functions, tables and threads, whose classes live there.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <utility>

#include <lua.hpp>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaTypeMap.h"
#include "lua/native/RegistrySlots.h"

namespace moon::lua {

class ObjectRegistry;
class LuaRef;
class LuaFunctionRef;
class LuaTableRef;
class LuaThreadRef;

class LuaRuntimeServices {
 public:
  // The cached handle of a unique registry reference (bridge_ref_value_unique)
  // of a function, table or thread: the one cached (one more holder), else
  // a new one that owns the reference.
  virtual std::shared_ptr<LuaFunctionRef> FunctionHandle(std::int32_t reference) = 0;
  virtual std::shared_ptr<LuaTableRef> TableHandle(std::int32_t reference) = 0;
  virtual std::shared_ptr<LuaThreadRef> ThreadHandle(std::int32_t reference) = 0;
  // The same, of the Lua type `luaType`, as the object it is (for variants).
  virtual std::shared_ptr<core::Object> HandleObject(int luaType, std::int32_t reference) = 0;
  // The handle class behind an object, or null when it is no handle.
  virtual const LuaRef* AsHandle(const core::Object& object) const = 0;
  // Pushes the value behind a handle (nil for a released one) on `L`;
  // LuaError when the handle belongs to another state.
  virtual void PushHandle(lua_State* L, const LuaRef* handle) = 0;
  // The run-time types of function and table handles, for type tests.
  virtual const core::TypeInfo& FunctionHandleType() const = 0;
  virtual const core::TypeInfo& TableHandleType() const = 0;

 protected:
  ~LuaRuntimeServices() = default;
};

// Registry references of the runtime's common class metatables (0 until
// the base registration sets them).
struct LuaClassMetatables {
  std::int32_t array = 0;
  std::int32_t delegate = 0;
  std::int32_t type = 0;
  std::int32_t enumeration = 0;
  std::int32_t enumerator = 0;
  std::int32_t out = 0;
  std::int32_t event = 0;
};

// Registry references of the base script's constructors and readers of the
// value types that cross through Lua calls (0 until the VM starts).
struct LuaValueTypeFunctions {
  std::int32_t packBounds = 0;
  std::int32_t unpackBounds = 0;
  std::int32_t packRay = 0;
  std::int32_t unpackRay = 0;
  std::int32_t packRaycastHit = 0;
  std::int32_t packTouch = 0;
};

class LuaContext {
 public:
  // The registry array slot of the context.
  static constexpr int kRegistrySlot = native::kSlotContext;

  LuaContext();
  ~LuaContext();
  LuaContext(const LuaContext&) = delete;
  LuaContext& operator=(const LuaContext&) = delete;

  // Makes this the context of the state whose main thread is `L`, and of
  // every thread of it. The context must
  // outlive the state or be detached first; closing the state drops its
  // last error.
  void AttachTo(lua_State* L);
  // Only when this is the context of `L`.
  void DetachFrom(lua_State* L);

  // The context of the state `L` belongs to; null when none is attached.
  static LuaContext* Find(lua_State* L) {
    if (L == cachedState_) return cachedContext_;
    ::lua_rawgeti(L, LUA_REGISTRYINDEX, kRegistrySlot);
    void* block = ::lua_touserdata(L, -1);
    ::lua_settop(L, -2);
    return block ? *static_cast<LuaContext**>(block) : nullptr;
  }
  // Find, or LuaError when the state has no context.
  static LuaContext& Get(lua_State* L);

  // ---- What the owner fills --------------------------------------------------------
  ObjectRegistry* Objects() const { return objects_; }
  void SetObjects(ObjectRegistry* objects) { objects_ = objects; }
  LuaRuntimeServices* Runtime() const { return runtime_; }
  void SetRuntime(LuaRuntimeServices* runtime) { runtime_ = runtime; }
  LuaTypeMap& Types() { return types_; }
  const LuaTypeMap& Types() const { return types_; }
  LuaClassMetatables& Metatables() { return metatables_; }
  const LuaClassMetatables& Metatables() const { return metatables_; }
  LuaValueTypeFunctions& ValueTypes() { return valueTypes_; }
  const LuaValueTypeFunctions& ValueTypes() const { return valueTypes_; }

  // ---- The last reported error -------------------------------------------------------
  // Taken and cleared; null when there is none.
  std::exception_ptr TakeLastError() { return std::exchange(lastError_, nullptr); }
  void SetLastError(std::exception_ptr error) { lastError_ = std::move(error); }
  // At the start of a protected call, so that only an error reported during
  // it attaches to its failure. A test and a branch when there is none.
  void ClearLastError() {
    if (lastError_) lastError_ = nullptr;
  }
  bool HasLastError() const { return lastError_ != nullptr; }

 private:
  // The __gc of the registry slot's block: the state is closing.
  static int OnStateClosed(lua_State* L);
  void ForgetCachedState();

  ObjectRegistry* objects_ = nullptr;
  LuaRuntimeServices* runtime_ = nullptr;
  LuaTypeMap types_;
  LuaClassMetatables metatables_;
  LuaValueTypeFunctions valueTypes_;
  std::exception_ptr lastError_;
  // The block in the registry slot that points back here, while attached.
  LuaContext** block_ = nullptr;

  // The last attached main state: the common case costs one comparison.
  static inline lua_State* cachedState_ = nullptr;
  static inline LuaContext* cachedContext_ = nullptr;
};

}  // namespace moon::lua
