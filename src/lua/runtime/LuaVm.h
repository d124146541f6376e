// LuaVm: the owner of one Lua state. It opens the native core and the base
// libraries, registers the runtime's classes, runs the base script, runs
// chunks and files under the traceback handler, drives the per-frame calls,
// and closes everything in a fixed order. Its jobs live in parts it owns:
// the state's LuaContext (object registry, type maps, common metatables,
// value-type functions, last error), the Registrar, and the LuaRefCache of
// function, table and thread handles; the members below that only forward
// keep the names scripts' C++ side calls them by. The first live VM is the
// main VM. Main thread only, except that handle destructors may queue
// releases from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/LuaContext.h"
#include "lua/interop/LuaConvert.h"
#include "lua/interop/ObjectRegistry.h"
#include "lua/native/Bridge.h"
#include "lua/runtime/LuaRefCache.h"
#include "lua/runtime/LuaReleaseQueue.h"
#include "lua/runtime/LuaStateHandle.h"
#include "lua/runtime/Registrar.h"

namespace moon::core {
class ArrayBase;
class Delegate;
template <class T>
class Array;
}  // namespace moon::core

namespace moon::engine {
class EngineObject;
}  // namespace moon::engine

namespace moon::lua {

class LuaRef;
class LuaFunctionRef;
class LuaTableRef;
class LuaThreadRef;
class LuaByteString;
class ScriptLoader;
class ReflectionModule;

class LuaVm : public LuaStateHandle, private LuaRuntimeServices {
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
  // This VM's reflection module: the code modules its scripts look types
  // up in. It outlives Dispose, as the VM object does.
  ReflectionModule* GetReflection() const { return reflection_.get(); }
  // The main VM's reflection module; null while there is no main VM.
  static ReflectionModule* GetMainReflection() { return mainVm_ ? mainVm_->reflection_.get() : nullptr; }
  // The VM of `L`, found through the state's context (a coroutine finds
  // its main state's VM); the main VM for a state no VM owns.
  static LuaVm* FromState(lua_State* L) {
    if (const LuaContext* context = LuaContext::Find(L); context && context->Runtime()) {
      return static_cast<LuaVm*>(context->Runtime());
    }
    return mainVm_;
  }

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

  // The parts the VM is made of.
  LuaContext& Context() { return context_; }
  Registrar& GetRegistrar() { return registrar_; }
  LuaRefCache& Refs() { return refs_; }
  ObjectRegistry& Objects() { return *objects_; }

  // ---- Running Lua ----------------------------------------------------------------
  // Every failure is a LuaError with the Lua message and, as inner error,
  // the C++ error a bound function reported during the same call.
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
  // reported during this call.
  void PCall(int args, int handlerIndex) {
    // A test and a branch when no error is pending: an error that Lua
    // handled before this call must not attach to its failure.
    context_.ClearLastError();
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
  core::Variant ToVariant(int index) { return LuaConvert<core::Variant>::To(state_, index); }
  // True when the stack is empty; else logs a warning and returns false.
  bool CheckTop();
  void SetLogGc(bool on);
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

  // ---- Releasing references (LuaRefCache) ------------------------------------------------
  void QueueRefRelease(std::shared_ptr<LuaRef> ref) { refs_.QueueRefRelease(std::move(ref)); }
  void CollectRefOrQueue(std::int32_t reference, const std::string& name, bool fromFinalizer) {
    refs_.CollectRefOrQueue(reference, name, fromFinalizer);
  }
  void CollectRef(std::int32_t reference, const std::string& name, bool fromQueue = false) {
    refs_.CollectRef(reference, name, fromQueue);
  }
  void RemovePendingRelease(std::int32_t reference) { refs_.RemovePendingRelease(reference); }
  // Releases what destructors queued and returns how many; only when none
  // were queued, runs the deferred disposals and the delayed destructions.
  std::int32_t ProcessPendingReleases();
  const std::shared_ptr<LuaReleaseQueue>& ReleaseQueue() const { return refs_.ReleaseQueue(); }

  // ---- Lookups and reference caches (LuaRefCache) --------------------------------------------
  std::shared_ptr<LuaFunctionRef> GetFunction(const std::string& path, bool logMissing = true) {
    return refs_.GetFunction(path, logMissing);
  }
  std::shared_ptr<LuaTableRef> GetTable(const std::string& path, bool logMissing = true) {
    return refs_.GetTable(path, logMissing);
  }
  bool PushLuaFunction(const std::string& path, bool useNameCache = false) {
    return refs_.PushLuaFunction(path, useNameCache);
  }
  bool PushLuaTable(const std::string& path, bool useNameCache = false) {
    return refs_.PushLuaTable(path, useNameCache);
  }
  std::int32_t RequireRef(const std::string& path) { return refs_.RequireRef(path); }
  core::Variant GetRefByPath(const std::string& path) { return refs_.GetRefByPath(path); }
  void SetGlobalPath(const std::string& path, const core::Variant& value) { refs_.SetGlobalPath(path, value); }
  void PrintTable(const std::string& path) { refs_.PrintTable(path); }
  std::shared_ptr<LuaRef> TryGetCachedRef(std::int32_t reference) { return refs_.TryGetCachedRef(reference); }
  std::shared_ptr<LuaFunctionRef> GetFunctionByRef(std::int32_t reference) { return refs_.GetFunctionByRef(reference); }
  std::shared_ptr<LuaTableRef> GetTableRef(std::int32_t reference) { return refs_.GetTableRef(reference); }
  std::shared_ptr<LuaThreadRef> GetThreadRef(std::int32_t reference) { return refs_.GetThreadRef(reference); }
  // LuaError with `format` applied to `argument` when `ref` is null-like.
  static void CheckRefNotNull(const LuaRef* ref, const char* format, const std::string& argument);
  // Pushes the handle's value, nil for a null-like handle.
  void PushRef(const LuaRef* ref) const;

  // ---- Registration (Registrar) ----------------------------------------------------------
  bool BeginModule(const char* name) { return registrar_.BeginModule(name); }
  void EndModule() { registrar_.EndModule(); }
  std::int32_t BeginClass(const core::TypeInfo& type, const core::TypeInfo* baseType, const char* name = nullptr) {
    return registrar_.BeginClass(type, baseType, name);
  }
  void EndClass() { registrar_.EndClass(); }
  std::int32_t BeginEnum(const core::TypeInfo& type) { return registrar_.BeginEnum(type); }
  void EndEnum() { registrar_.EndEnum(); }
  void BeginStaticLibs(const char* name) { registrar_.BeginStaticLibs(name); }
  void EndStaticLibs() { registrar_.EndStaticLibs(); }
  void RegFunction(const char* name, lua_CFunction fn) { registrar_.RegFunction(name, fn); }
  void RegVar(const char* name, lua_CFunction getter, lua_CFunction setter) { registrar_.RegVar(name, getter, setter); }
  void RegConstant(const char* name, double value) { registrar_.RegConstant(name, value); }
  void RegConstantBool(const char* name, bool value) { registrar_.RegConstantBool(name, value); }
  void BeginPreLoad() { registrar_.BeginPreLoad(); }
  void EndPreLoad() { registrar_.EndPreLoad(); }
  void AddPreLoad(const char* name, lua_CFunction fn) { registrar_.AddPreLoad(name, fn); }
  void AddPreLoadForType(const char* name, lua_CFunction fn, const core::TypeInfo* type) {
    registrar_.AddPreLoadForType(name, fn, type);
  }
  std::int32_t BeginPreModule(const char* dottedName) { return registrar_.BeginPreModule(dottedName); }
  void EndPreModule(std::int32_t metatableRef) { registrar_.EndPreModule(metatableRef); }
  template <lua_CFunction F>
  void RegFunction(const char* name) {
    registrar_.RegFunction<F>(name);
  }
  void BindTypeRef(std::int32_t reference, const core::TypeInfo& type) { registrar_.BindTypeRef(reference, type); }
  void BindPreModule(const core::TypeInfo& type, lua_CFunction registrar) {
    registrar_.BindPreModule(type, registrar);
  }
  lua_CFunction GetPreModule(const core::TypeInfo* type) const { return registrar_.GetPreModule(type); }
  const core::TypeInfo* GetTypeByRef(std::int32_t reference) const { return registrar_.GetTypeByRef(reference); }
  static std::string GetLuaTypeName(const core::TypeInfo& type) { return Registrar::GetLuaTypeName(type); }
  std::int32_t ModuleDepth() const { return registrar_.ModuleDepth(); }

  // ---- Types to metatables (LuaTypeMap) ------------------------------------------------------
  std::int32_t GetMetaReference(const core::TypeInfo* type) const { return context_.Types().GetMetaReference(type); }
  std::int32_t GetMissMetaReference(const core::TypeInfo* type) { return context_.Types().GetMissMetaReference(type); }
  const core::TypeInfo* GetBaseType(const core::TypeInfo* type) const { return context_.Types().GetBaseType(type); }
  std::shared_ptr<core::Object> GetEnumObject(const core::EnumValue& value) {
    return context_.Types().GetEnumObject(value);
  }

  // ---- Cached metatable and value-type function references (LuaContext) -----------------
  std::int32_t ArrayMetatable() const { return context_.Metatables().array; }
  std::int32_t DelegateMetatable() const { return context_.Metatables().delegate; }
  std::int32_t TypeMetatable() const { return context_.Metatables().type; }
  std::int32_t EnumMetatable() const { return context_.Metatables().enumeration; }
  std::int32_t EnumeratorMetatable() const { return context_.Metatables().enumerator; }
  std::int32_t OutMetatable() const { return context_.Metatables().out; }
  std::int32_t EventMetatable() const { return context_.Metatables().event; }
  std::int32_t PackBounds() const { return context_.ValueTypes().packBounds; }
  std::int32_t PackRay() const { return context_.ValueTypes().packRay; }
  std::int32_t PackRaycastHit() const { return context_.ValueTypes().packRaycastHit; }
  std::int32_t PackTouch() const { return context_.ValueTypes().packTouch; }

  // ---- Static accessors by state (through the state's context) ----------------------------
  static std::int32_t GetMetatableRefStatic(lua_State* L, const core::TypeInfo* type);
  static std::int32_t GetTypeMetatableStatic(lua_State* L, const core::TypeInfo* type);
  static lua_CFunction LookupTypeMetaRefStatic(lua_State* L, const core::TypeInfo* type);
  static const core::TypeInfo* GetTypeByRefStatic(lua_State* L, std::int32_t reference);
  static std::shared_ptr<LuaFunctionRef> GetFunctionByRefStatic(lua_State* L, std::int32_t reference);
  static std::shared_ptr<LuaTableRef> GetTableByRefStatic(lua_State* L, std::int32_t reference);
  static std::shared_ptr<LuaThreadRef> GetThreadByRefStatic(lua_State* L, std::int32_t reference);
  // Push the cached Lua constructor / reader on `L`; nil before Start.
  static void PushBoundsPacker(lua_State* L) { LuaStack::PushValueTypeFunction(L, &LuaValueTypeFunctions::packBounds); }
  static void PushBoundsUnpacker(lua_State* L) {
    LuaStack::PushValueTypeFunction(L, &LuaValueTypeFunctions::unpackBounds);
  }
  static void PushRayPacker(lua_State* L) { LuaStack::PushValueTypeFunction(L, &LuaValueTypeFunctions::packRay); }
  static void PushRayUnpacker(lua_State* L) { LuaStack::PushValueTypeFunction(L, &LuaValueTypeFunctions::unpackRay); }
  // RaycastHit
  static void PushPackerC(lua_State* L) { LuaStack::PushValueTypeFunction(L, &LuaValueTypeFunctions::packRaycastHit); }
  // Touch
  static void PushPackerD(lua_State* L) { LuaStack::PushValueTypeFunction(L, &LuaValueTypeFunctions::packTouch); }
  static std::int32_t GetArrayMetaRefStatic(lua_State* L) { return CommonMetatable(L, &LuaClassMetatables::array); }
  static std::int32_t GetSystemTypeMetaRefStatic(lua_State* L) { return CommonMetatable(L, &LuaClassMetatables::type); }
  // out-parameter holders
  static std::int32_t GetCommonMetaRefA(lua_State* L) { return CommonMetatable(L, &LuaClassMetatables::out); }
  // delegates
  static std::int32_t GetCommonMetaRefB(lua_State* L) { return CommonMetatable(L, &LuaClassMetatables::delegate); }
  // LuaNamedObject
  static std::int32_t GetCommonMetaRefC(lua_State* L) { return CommonMetatable(L, &LuaClassMetatables::event); }
  // enumerators
  static std::int32_t GetCommonMetaRefD(lua_State* L) { return CommonMetatable(L, &LuaClassMetatables::enumerator); }
  static std::int32_t GetInternedTypeMetaRef(lua_State* L, const core::EnumValue& value,
                                             std::shared_ptr<core::Object>& interned);

  // ---- Pushes and checks on this state (LuaConvert) -------------------------------------------
  void PushInt64(std::int64_t value) const { LuaConvert<std::int64_t>::Push(state_, value); }
  void PushUInt64(std::uint64_t value) const { LuaConvert<std::uint64_t>::Push(state_, value); }
  void PushVariant(const core::Variant& value) { LuaConvert<core::Variant>::Push(state_, value); }
  void PushUnityObject(const std::shared_ptr<engine::EngineObject>& object) {
    LuaConvert<std::shared_ptr<engine::EngineObject>>::Push(state_, object);
  }
  void PushTypeObject(const core::TypeInfo* type) { LuaConvert<const core::TypeInfo*>::Push(state_, type); }
  void PushCachedTypeObject(const core::EnumValue& value) { LuaConvert<core::EnumValue>::Push(state_, value); }
  void PushCachedMetaObject(const std::shared_ptr<core::ArrayBase>& array) {
    LuaConvert<std::shared_ptr<core::ArrayBase>>::Push(state_, array);
  }
  void PushUserData(const std::shared_ptr<core::Object>& object, std::int32_t metatableRef) {
    LuaStack::PushUserData(state_, object, metatableRef);
  }
  void PushVector3(const engine::Vector3& v) const { LuaConvert<engine::Vector3>::Push(state_, v); }
  void PushVector2(const engine::Vector2& v) const { LuaConvert<engine::Vector2>::Push(state_, v); }
  void PushVector4(const engine::Vector4& v) const { LuaConvert<engine::Vector4>::Push(state_, v); }
  void PushQuaternion(const engine::Quaternion& q) const { LuaConvert<engine::Quaternion>::Push(state_, q); }
  void PushColor(const engine::Color& c) const { LuaConvert<engine::Color>::Push(state_, c); }
  void PushLayerMask(const engine::LayerMask& mask) const { LuaConvert<engine::LayerMask>::Push(state_, mask); }
  void PushRay(const engine::Ray& ray) { LuaConvert<engine::Ray>::Push(state_, ray); }
  void PushBounds(const engine::Bounds& bounds) { LuaConvert<engine::Bounds>::Push(state_, bounds); }
  void PushRaycastHit(const engine::RaycastHit& hit) { LuaConvert<engine::RaycastHit>::Push(state_, hit); }
  void PushTouch(const engine::Touch& touch) { LuaConvert<engine::Touch>::Push(state_, touch); }
  // LuaError for a missing byte string or array (no nil stands in).
  void PushByteString(const LuaByteString* bytes);
  void PushBytes(const std::shared_ptr<core::Array<std::uint8_t>>& bytes);
  void PushNewObject(const std::shared_ptr<core::Object>& object) { LuaStack::PushNewObject(state_, object); }
  void PushObjectArg(const std::shared_ptr<core::Object>& object) { LuaStack::PushAliveObject(state_, object); }

  double CheckNumber(int index) { return LuaConvert<double>::Check(state_, index); }
  bool CheckBoolean(int index) { return LuaConvert<bool>::Check(state_, index); }
  std::optional<std::string> CheckString(int index) { return LuaConvert<std::optional<std::string>>::Check(state_, index); }
  engine::Vector3 CheckVector3(int index) { return LuaConvert<engine::Vector3>::Check(state_, index); }
  engine::Quaternion CheckQuaternion(int index) { return LuaConvert<engine::Quaternion>::Check(state_, index); }
  engine::Vector2 CheckVector2(int index) { return LuaConvert<engine::Vector2>::Check(state_, index); }
  engine::Color CheckColor(int index) { return LuaConvert<engine::Color>::Check(state_, index); }
  engine::Vector4 CheckVector4(int index) { return LuaConvert<engine::Vector4>::Check(state_, index); }
  engine::Ray CheckRay(int index) { return LuaConvert<engine::Ray>::Check(state_, index); }
  engine::Bounds CheckBounds(int index) { return LuaConvert<engine::Bounds>::Check(state_, index); }
  engine::LayerMask CheckLayerMask(int index) { return LuaConvert<engine::LayerMask>::Check(state_, index); }
  std::int64_t CheckInt64(int index) { return LuaConvert<std::int64_t>::Check(state_, index); }
  std::uint64_t CheckUInt64(int index) { return LuaConvert<std::uint64_t>::Check(state_, index); }
  std::shared_ptr<core::Delegate> CheckDelegate(int index) {
    return LuaConvert<std::shared_ptr<core::Delegate>>::Check(state_, index);
  }
  std::shared_ptr<core::Array<char16_t>> CheckCharBuffer(int index) { return LuaStack::CheckCharBuffer(state_, index); }
  std::shared_ptr<core::Array<std::uint8_t>> CheckByteBuffer(int index) {
    return LuaStack::CheckByteBuffer(state_, index);
  }
  std::shared_ptr<core::Object> CheckObject(int index, const core::TypeInfo& type) {
    return LuaStack::CheckObject(state_, index, type);
  }
  std::shared_ptr<LuaFunctionRef> CheckLuaFunction(int index) {
    return LuaConvert<std::shared_ptr<LuaFunctionRef>>::Check(state_, index);
  }
  std::shared_ptr<LuaTableRef> CheckLuaTable(int index) {
    return LuaConvert<std::shared_ptr<LuaTableRef>>::Check(state_, index);
  }
  std::shared_ptr<LuaThreadRef> CheckLuaThread(int index) {
    return LuaConvert<std::shared_ptr<LuaThreadRef>>::Check(state_, index);
  }

  // The names the value-type tags carry in type errors (tags 0 to 10).
  static const char* ValueTypeTagName(std::int32_t tag);

 private:
  // ---- LuaRuntimeServices: the handles interop makes through the context -------------------
  std::shared_ptr<LuaFunctionRef> FunctionHandle(std::int32_t reference) override;
  std::shared_ptr<LuaTableRef> TableHandle(std::int32_t reference) override;
  std::shared_ptr<LuaThreadRef> ThreadHandle(std::int32_t reference) override;
  std::shared_ptr<core::Object> HandleObject(int luaType, std::int32_t reference) override;
  const LuaRef* AsHandle(const core::Object& object) const override;
  void PushHandle(lua_State* L, const LuaRef* handle) override;
  const core::TypeInfo& FunctionHandleType() const override;
  const core::TypeInfo& TableHandleType() const override;

  static std::int32_t CommonMetatable(lua_State* L, std::int32_t LuaClassMetatables::*slot) {
    const LuaContext* context = LuaContext::Find(L);
    return context ? context->Metatables().*slot : 0;
  }

  Results RunChunk(const char* bytes, std::int32_t length, const std::string& chunkName);
  [[noreturn]] void ThrowTopError(int oldTop);
  [[noreturn, gnu::cold]] void ThrowPCallError();
  void ImportPackagePath();
  void OpenBaseLibs();
  void CacheValueTypeFunctions();
  void RegisterBaseFunctions();
  static std::string SearchPattern(const std::string& folder);
  void Log(const std::string& line) const;
  void LogWarning(const std::string& line) const;

  // Fields in the order the VM fills them.
  std::unique_ptr<ObjectRegistry> objects_;
  LuaContext context_;
  LuaRefCache refs_;
  Registrar registrar_;
  bool logCollections_ = false;
  bool started_ = false;
  // The traceback handler as a registry reference: one array read per call.
  std::int32_t tracebackRef_ = 0;
  // The loader this VM set its search paths on; every Dispose disposes it
  // again while it lives.
  std::weak_ptr<ScriptLoader> loader_;
  // The modules scripts find types in by name; made before the state, so
  // that it is ReflectionModule::Current while the VM registers.
  std::unique_ptr<ReflectionModule> reflection_;

  static inline LuaVm* mainVm_ = nullptr;
};

}  // namespace moon::lua
