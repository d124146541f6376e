// LuaVm: the owner of one Lua state. It opens the native core and the base
// libraries, registers the runtime's classes, runs the base script, keeps the
// caches through which C++ finds Lua functions, tables and class metatables,
// runs chunks and files under the traceback handler, drives the per-frame
// calls, releases what handle destructors queued, and closes everything in a
// fixed order. The first live VM is the main VM. Main thread only, except
// that handle destructors may queue releases from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <lua.hpp>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/LayerMask.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Ray.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "lua/interop/ObjectRegistry.h"
#include "lua/native/Bridge.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/LuaReleaseQueue.h"
#include "lua/runtime/LuaStateHandle.h"

namespace moon::core {
class ArrayBase;
class Delegate;
template <class T>
class Array;
}  // namespace moon::core

namespace moon::engine {
class EngineObject;
struct RaycastHit;
struct Touch;
}  // namespace moon::engine

namespace moon::lua {

class LuaRef;
class LuaFunctionRef;
class LuaTableRef;
class LuaThreadRef;
class LuaByteString;
class ScriptLoader;
class ReflectionModule;

// Whether a C function template argument of LuaVm::RegVar is given.
template <lua_CFunction F>
inline constexpr bool kRegVarGiven = true;
template <>
inline constexpr bool kRegVarGiven<nullptr> = false;

class LuaVm : public LuaStateHandle {
 public:
  using Results = std::optional<std::vector<core::Variant>>;

  // Creates and prepares the state; LuaError when no state can be made.
  LuaVm();
  // Disposes when still open (main thread).
  ~LuaVm();

  // ---- Life cycle --------------------------------------------------------------------
  // Runs the base script and caches the value-type functions and the three
  // per-frame functions.
  void Start();
  bool IsStarted() const { return started_; }
  void Dispose();

  // The main VM, or null.
  static LuaVm* Main() { return mainVm_; }
  // The VM of `L` (a coroutine finds its main state's VM); the main VM when
  // the state is none of the live VMs'.
  static LuaVm* FromState(lua_State* L);

  // Closed VMs count as null: a and b the same object, both null(-like), or
  // the same open state.
  static bool op_Equality(const LuaVm* a, const LuaVm* b);
  static bool op_Inequality(const LuaVm* a, const LuaVm* b) { return !op_Equality(a, b); }
  bool Equals(const LuaVm* other) const { return op_Equality(this, other); }

  // The folder of the runtime's own scripts (base script, value types): set
  // explicitly, else the environment variable MOON_LUALIB_DIR, else
  // "lualib" beside the executable, else "../share/moonport/lualib" from it.
  static std::string LualibFolder();
  static void SetLualibFolder(std::string folder);

  // ---- Running Lua ----------------------------------------------------------------
  // None when the chunk returns nothing, else its results in order.
  Results DoString(std::string_view chunk, const std::string& chunkName = "chunk");
  // Loads and runs the chunk protected, without a handler; true when both
  // succeed. Pops nothing: the results, or the message, stay on the stack.
  bool TryDoString(std::string_view chunk, const std::string& chunkName);
  Results DoFile(const std::string& name);
  void Require(const std::string& name);
  bool DoFileNative(const std::string& path);
  // Forgets the loaded module and requires it again; the results of require.
  Results Reload(const std::string& name);
  void AddSearchPath(const std::string& folder);
  bool RemoveSearchPath(const std::string& folder);

  // Protected call of the function below the `args` arguments, all results
  // kept. Failure: LuaError with the message (left on the stack: the caller
  // restores the top) and, as inner error, the C++ error a bound function
  // reported for this failure (one reported for a failure Lua handled
  // earlier is dropped).
  void PCall(int args, int handlerIndex) {
    // No clearing of the last error on this path of every handle call: it
    // costs about as much as the call. A failure Lua handled earlier is
    // told apart by its text when the next failure comes.
    if (::lua_pcall(state_, args, LUA_MULTRET, handlerIndex) != 0) ThrowPCallError();
  }
  // Pushes the traceback handler and registry[reference]; the handler's index.
  int BeginPCall(std::int32_t reference) const {
    const int handler = ::lua_gettop(state_) + 1;
    ::lua_rawgeti(state_, LUA_REGISTRYINDEX, tracebackRef_);
    ::lua_rawgeti(state_, LUA_REGISTRYINDEX, reference);
    return handler;
  }
  void EndPCall(int handlerIndex) const { ::lua_settop(state_, handlerIndex - 1); }
  // The values above oldTop as Variants (tables, functions and threads as
  // handles), or none when there are none.
  Results CollectResults(int oldTop);
  core::Variant ToVariant(int index);
  // True when the stack is empty; else logs a warning and returns false.
  bool CheckTop();
  void SetLogGc(bool on);
  bool GetLogGc() const { return logCollections_; }
  // Inside an engine call that lets failures travel through Lua: reports the
  // error as a Lua error on this state and returns that call's result;
  // otherwise rethrows it.
  int ThrowLuaException(std::exception_ptr error);
  // Calls a native library opener on this state; its result count.
  int OpenLibs(lua_CFunction opener);

  // ---- Per-frame calls ---------------------------------------------------------------
  // True when the call failed: then the handler and the message are on the
  // stack (the caller reads the message and pops two); on success the
  // handler is left and the caller pops one.
  bool CallUpdate(float deltaTime, float unscaledDeltaTime);
  bool CallLateUpdate();
  bool CallFixedUpdate(float fixedDeltaTime);

  // ---- Releasing references -------------------------------------------------------------
  // Disposes the handle on the next drain (nothing for a null-like handle).
  void QueueRefRelease(std::shared_ptr<LuaRef> ref);
  // Releases now, or (from a destructor) only queues under the queue's lock.
  void CollectRefOrQueue(std::int32_t reference, const std::string& name, bool fromFinalizer);
  void CollectRef(std::int32_t reference, const std::string& name, bool fromQueue = false);
  void RemovePendingRelease(std::int32_t reference);
  // Releases what destructors queued and returns how many; only when none
  // were queued, runs the deferred disposals and the delayed destructions.
  std::int32_t ProcessPendingReleases();
  const std::shared_ptr<LuaReleaseQueue>& ReleaseQueue() const { return pendingReleases_; }

  // ---- Lookups and reference caches ---------------------------------------------------------
  // By global name or dotted path; null when missing (logged when asked).
  // Each hit adds a holder: the caller releases once.
  std::shared_ptr<LuaFunctionRef> GetFunction(const std::string& path, bool logMissing = true);
  std::shared_ptr<LuaTableRef> GetTable(const std::string& path, bool logMissing = true);
  bool PushLuaFunction(const std::string& path, bool useNameCache = false);
  bool PushLuaTable(const std::string& path, bool useNameCache = false);
  // A plain registry reference of the function at the path; LuaError when missing.
  std::int32_t RequireRef(const std::string& path);
  // The value at a global name or dotted path (null when missing or nil).
  core::Variant GetRefByPath(const std::string& path);
  // Sets the global or path, creating the missing tables of its prefix;
  // LuaError naming the part of the prefix that holds a non-table.
  void SetGlobalPath(const std::string& path, const core::Variant& value);
  // Logs each key and value of the table at the path.
  void PrintTable(const std::string& path);
  // LuaError with `format` applied to `argument` when `ref` is null-like.
  static void CheckRefNotNull(const LuaRef* ref, const char* format, const std::string& argument);
  std::shared_ptr<LuaRef> TryGetCachedRef(std::int32_t reference);
  // Handles of a unique registry reference (RefValueUnique): the cached one
  // (one more holder) or a new one.
  std::shared_ptr<LuaFunctionRef> GetFunctionByRef(std::int32_t reference);
  std::shared_ptr<LuaTableRef> GetTableRef(std::int32_t reference);
  std::shared_ptr<LuaThreadRef> GetThreadRef(std::int32_t reference);
  // Pushes the handle's value, nil for a null-like handle.
  void PushRef(const LuaRef* ref) const;

  // ---- Registration ----------------------------------------------------------------------
  bool BeginModule(const char* name);
  void EndModule();
  std::int32_t BeginClass(const core::TypeInfo& type, const core::TypeInfo* baseType, const char* name = nullptr);
  void EndClass();
  std::int32_t BeginEnum(const core::TypeInfo& type);
  void EndEnum();
  void BeginStaticLibs(const char* name);
  void EndStaticLibs();
  void RegFunction(const char* name, lua_CFunction fn);
  void RegVar(const char* name, lua_CFunction getter, lua_CFunction setter);
  void RegConstant(const char* name, double value);
  void RegConstantBool(const char* name, bool value);
  void BeginPreLoad();
  void EndPreLoad();
  void AddPreLoad(const char* name, lua_CFunction fn);
  void AddPreLoadForType(const char* name, lua_CFunction fn, const core::TypeInfo* type);
  std::int32_t BeginPreModule(const char* dottedName);
  void EndPreModule(std::int32_t metatableRef);
  // A function known at build time, stored raw in the open table behind the
  // compile-time trampoline (no run-time wrapper to go through per call).
  template <lua_CFunction F>
  void RegFunction(const char* name) {
    ::lua_pushstring(state_, name);
    native::PushWrapped<F>(state_);
    ::lua_rawset(state_, -3);
  }
  // Property accessors known at build time, the same way; null for none.
  // DG and DS are their direct forms (see native::RegisterDirectAccessor),
  // optional.
  template <lua_CFunction G, lua_CFunction S = nullptr, lua_CFunction DG = nullptr, lua_CFunction DS = nullptr>
  void RegVar(const char* name) {
    // Null arguments are told by specialization: sanitizer builds do not
    // fold a comparison of function addresses at compile time.
    if constexpr (kRegVarGiven<G>) {
      if constexpr (kRegVarGiven<DG>) native::RegisterDirectAccessor(&native::Trampolined<G>, DG);
      native::PushWrapped<G>(state_);
    } else {
      ::lua_pushnil(state_);
    }
    if constexpr (kRegVarGiven<S>) {
      if constexpr (kRegVarGiven<DS>) native::RegisterDirectAccessor(&native::Trampolined<S>, DS);
      native::PushWrapped<S>(state_);
    } else {
      ::lua_pushnil(state_);
    }
    ::bridge_register_variable_closures(state_, name);
  }
  void BindTypeRef(std::int32_t reference, const core::TypeInfo& type);
  void BindPreModule(const core::TypeInfo& type, lua_CFunction registrar);
  // The lazy registrar of the type, or null.
  lua_CFunction GetPreModule(const core::TypeInfo* type) const;
  const core::TypeInfo* GetTypeByRef(std::int32_t reference) const;
  static std::string GetLuaTypeName(const core::TypeInfo& type);
  std::int32_t ModuleDepth() const { return moduleDepth_; }

  // ---- Types to metatables ---------------------------------------------------------------
  // The type's own metatable reference, -1 when it was never registered.
  std::int32_t GetMetaReference(const core::TypeInfo* type) const;
  // The reference of the nearest registered base (System.Object's at
  // worst); warns once per type.
  std::int32_t GetMissMetaReference(const core::TypeInfo* type);
  const core::TypeInfo* GetBaseType(const core::TypeInfo* type) const;
  // The interned boxed enum value equal to `value` (one object per value).
  std::shared_ptr<core::Object> GetEnumObject(const core::EnumValue& value);

  // ---- Cached metatable and value-type function references -----------------------------------
  std::int32_t ArrayMetatable() const { return arrayMetatable_; }
  std::int32_t DelegateMetatable() const { return delegateMetatable_; }
  std::int32_t TypeMetatable() const { return typeMetatable_; }
  std::int32_t EnumMetatable() const { return enumMetatable_; }
  std::int32_t EnumeratorMetatable() const { return enumeratorMetatable_; }
  std::int32_t OutMetatable() const { return outMetatable_; }
  std::int32_t EventMetatable() const { return eventMetatable_; }
  std::int32_t PackBounds() const { return packBounds_; }
  std::int32_t UnpackBounds() const { return unpackBounds_; }
  std::int32_t PackRay() const { return packRay_; }
  std::int32_t UnpackRay() const { return unpackRay_; }
  std::int32_t PackRaycastHit() const { return packRaycastHit_; }
  std::int32_t PackTouch() const { return packTouch_; }

  ObjectRegistry& Objects() { return *objects_; }

  // ---- Static accessors of the stack code (resolved through FromState) ------------------
  static std::int32_t GetMetatableRefStatic(lua_State* L, const core::TypeInfo* type);
  static std::int32_t GetTypeMetatableStatic(lua_State* L, const core::TypeInfo* type);
  static lua_CFunction LookupTypeMetaRefStatic(lua_State* L, const core::TypeInfo* type);
  static const core::TypeInfo* GetTypeByRefStatic(lua_State* L, std::int32_t reference);
  static std::shared_ptr<LuaFunctionRef> GetFunctionByRefStatic(lua_State* L, std::int32_t reference);
  static std::shared_ptr<LuaTableRef> GetTableByRefStatic(lua_State* L, std::int32_t reference);
  static std::shared_ptr<LuaThreadRef> GetThreadByRefStatic(lua_State* L, std::int32_t reference);
  // Push the cached Lua constructor / reader on `L`; nil before Start.
  static void PushBoundsPacker(lua_State* L);
  static void PushBoundsUnpacker(lua_State* L);
  static void PushRayPacker(lua_State* L);
  static void PushRayUnpacker(lua_State* L);
  static void PushPackerC(lua_State* L);  // RaycastHit
  static void PushPackerD(lua_State* L);  // Touch
  static std::int32_t GetArrayMetaRefStatic(lua_State* L);
  static std::int32_t GetSystemTypeMetaRefStatic(lua_State* L);
  static std::int32_t GetCommonMetaRefA(lua_State* L);  // out-parameter holders
  static std::int32_t GetCommonMetaRefB(lua_State* L);  // delegates
  static std::int32_t GetCommonMetaRefC(lua_State* L);  // LuaNamedObject
  static std::int32_t GetCommonMetaRefD(lua_State* L);  // enumerators
  static std::int32_t GetInternedTypeMetaRef(lua_State* L, const core::EnumValue& value,
                                             std::shared_ptr<core::Object>& interned);

  // ---- Pushes and checks of the function handles ------------------------------------------
  void PushInt64(std::int64_t value) const { ::bridge_int64_push(state_, value); }
  void PushUInt64(std::uint64_t value) const { ::bridge_uint64_push(state_, value); }
  void PushVariant(const core::Variant& value);
  void PushUnityObject(const std::shared_ptr<engine::EngineObject>& object);
  void PushTypeObject(const core::TypeInfo* type);
  void PushCachedTypeObject(const core::EnumValue& value);
  void PushCachedMetaObject(const std::shared_ptr<core::ArrayBase>& array);
  void PushUserData(const std::shared_ptr<core::Object>& object, std::int32_t metatableRef);
  void PushVector3(const engine::Vector3& v) const { ::bridge_push_vector3(state_, v.x, v.y, v.z); }
  void PushVector2(const engine::Vector2& v) const { ::bridge_push_vector2(state_, v.x, v.y); }
  void PushVector4(const engine::Vector4& v) const { ::bridge_push_vector4(state_, v.x, v.y, v.z, v.w); }
  void PushQuaternion(const engine::Quaternion& q) const { ::bridge_push_quaternion(state_, q.x, q.y, q.z, q.w); }
  void PushColor(const engine::Color& c) const { ::bridge_push_color(state_, c.r, c.g, c.b, c.a); }
  void PushLayerMask(const engine::LayerMask& mask) const { ::bridge_push_layermask(state_, mask.value); }
  void PushRay(const engine::Ray& ray);
  void PushBounds(const engine::Bounds& bounds);
  void PushRaycastHit(const engine::RaycastHit& hit);
  void PushTouch(const engine::Touch& touch);
  void PushByteString(const LuaByteString* bytes);
  void PushBytes(const std::shared_ptr<core::Array<std::uint8_t>>& bytes);
  void PushNewObject(const std::shared_ptr<core::Object>& object);
  void PushObjectArg(const std::shared_ptr<core::Object>& object);

  double CheckNumber(int index);
  bool CheckBoolean(int index);
  std::optional<std::string> CheckString(int index);
  engine::Vector3 CheckVector3(int index);
  engine::Quaternion CheckQuaternion(int index);
  engine::Vector2 CheckVector2(int index);
  engine::Color CheckColor(int index);
  engine::Vector4 CheckVector4(int index);
  engine::Ray CheckRay(int index);
  engine::Bounds CheckBounds(int index);
  engine::LayerMask CheckLayerMask(int index);
  std::int64_t CheckInt64(int index);
  std::uint64_t CheckUInt64(int index);
  std::shared_ptr<core::Delegate> CheckDelegate(int index);
  std::shared_ptr<core::Array<char16_t>> CheckCharBuffer(int index);
  std::shared_ptr<core::Array<std::uint8_t>> CheckByteBuffer(int index);
  std::shared_ptr<core::Object> CheckObject(int index, const core::TypeInfo& type);
  std::shared_ptr<LuaFunctionRef> CheckLuaFunction(int index);
  std::shared_ptr<LuaTableRef> CheckLuaTable(int index);
  std::shared_ptr<LuaThreadRef> CheckLuaThread(int index);

  // The names the value-type tags carry in type errors (tags 0 to 10).
  static const char* ValueTypeTagName(std::int32_t tag);

 private:
  // Pushes the cached base-script function in `slot` of the state's VM.
  static void PushCachedFunction(lua_State* L, std::int32_t LuaVm::*slot);
  struct EnumKey {
    const core::TypeInfo* type;
    std::int64_t value;
    friend bool operator<(const EnumKey& a, const EnumKey& b) {
      return a.type != b.type ? a.type < b.type : a.value < b.value;
    }
  };

  Results RunChunk(const char* bytes, std::int32_t length, const std::string& chunkName);
  [[noreturn]] void ThrowTopError(int oldTop);
  [[noreturn, gnu::cold]] void ThrowPCallError();
  // The state's last reported C++ error (taken and cleared), when it is the
  // one this Lua failure carries: its text appears in the message.
  static std::exception_ptr TakeErrorFor(lua_State* L, const std::string& message);
  void ImportPackagePath();
  void OpenBaseLibs();
  void CacheValueTypeFunctions();
  void RegisterBaseFunctions();
  static std::string SearchPattern(const std::string& folder);
  template <class T>
  std::shared_ptr<T> GetHandleByRef(std::int32_t reference);
  template <class T>
  std::shared_ptr<T> LookupByPath(const std::string& path, bool logMissing, bool isTable);
  void Log(const std::string& line) const;
  void LogWarning(const std::string& line) const;

  // Fields in the order the VM fills them.
  std::unique_ptr<ObjectRegistry> objects_;
  std::unordered_map<std::string, std::weak_ptr<LuaRef>> refsByName_;
  std::unordered_map<std::int32_t, std::weak_ptr<LuaRef>> refsById_;
  std::shared_ptr<LuaReleaseQueue> pendingReleases_;
  std::vector<std::shared_ptr<LuaRef>> pendingDisposals_;
  std::unordered_map<const core::TypeInfo*, std::int32_t> metatableByType_;
  std::map<EnumKey, std::shared_ptr<core::Object>> enumValues_;
  std::unordered_map<const core::TypeInfo*, lua_CFunction> preloadByType_;
  std::unordered_map<std::int32_t, const core::TypeInfo*> typeByMetatable_;
  std::unordered_set<const core::TypeInfo*> genericDefinitions_;
  std::optional<std::set<std::string>> preloadNamespaces_;
  std::int32_t moduleDepth_ = 0;
  bool logCollections_ = false;
  std::unordered_set<const core::TypeInfo*> warnedTypes_;
  std::int32_t arrayMetatable_ = 0;
  std::int32_t delegateMetatable_ = 0;
  std::int32_t typeMetatable_ = 0;
  std::int32_t enumMetatable_ = 0;
  std::int32_t enumeratorMetatable_ = 0;
  std::int32_t outMetatable_ = 0;
  std::int32_t eventMetatable_ = 0;
  std::int32_t packBounds_ = 0;
  std::int32_t unpackBounds_ = 0;
  std::int32_t packRay_ = 0;
  std::int32_t unpackRay_ = 0;
  std::int32_t packRaycastHit_ = 0;
  std::int32_t packTouch_ = 0;
  bool started_ = false;
  // The traceback handler as a registry reference: one array read per call.
  std::int32_t tracebackRef_ = 0;
  // The loader this VM set its search paths on; disposed with the VM when it
  // is still the process-wide instance.
  std::weak_ptr<ScriptLoader> loader_;
  bool loaderDisposed_ = false;
  // The modules scripts find types in by name; made before the state, so
  // that it is ReflectionModule::Current while the VM registers.
  std::unique_ptr<ReflectionModule> reflection_;

  static inline LuaVm* mainVm_ = nullptr;
  static inline std::vector<LuaVm*> liveVms_{};
};

}  // namespace moon::lua
