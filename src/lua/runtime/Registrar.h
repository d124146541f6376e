// Registrar: the registration interface of one VM, through which classes,
// enums and static libraries become module tables: modules and namespaces,
// class and enum tables (each bound to its type in the state's LuaTypeMap),
// functions, properties and constants of the open table, package preloads
// and the lazy registration of types on their first push. Every call works
// on the table the previous Begin* left on top. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <lua.hpp>

#include "core/TypeInfo.h"
#include "lua/interop/LuaTypeMap.h"
#include "lua/native/Bridge.h"
#include "lua/native/Trampoline.h"

namespace moon::lua {

class LuaStateHandle;

// Whether a C function template argument of Registrar::RegVar is given.
template <lua_CFunction F>
inline constexpr bool kRegVarGiven = true;
template <>
inline constexpr bool kRegVarGiven<nullptr> = false;
template <native::DirectAccessor F>
inline constexpr bool kDirectGiven = true;
template <>
inline constexpr bool kDirectGiven<nullptr> = false;

class Registrar {
 public:
  // Registers on the state `owner` holds, binding types in `types`.
  Registrar(const LuaStateHandle& owner, LuaTypeMap& types) : owner_(owner), types_(types) {}
  Registrar(const Registrar&) = delete;
  Registrar& operator=(const Registrar&) = delete;

  // ---- Modules, classes, enums, static libraries ---------------------------------------
  // A null name opens the globals. LuaError when the name holds a value that
  // is not a table; the caller's part of the stack stays.
  bool BeginModule(const char* name);
  void EndModule();
  // Class, enum and static-library tables need an open module (LuaError).
  // A base registered later reuses the table made for it here.
  std::int32_t BeginClass(const core::TypeInfo& type, const core::TypeInfo* baseType, const char* name = nullptr);
  void EndClass();
  std::int32_t BeginEnum(const core::TypeInfo& type);
  void EndEnum();
  void BeginStaticLibs(const char* name);
  void EndStaticLibs();
  std::int32_t ModuleDepth() const { return moduleDepth_; }

  // ---- Members of the open table ----------------------------------------------------------
  void RegFunction(const char* name, lua_CFunction fn);
  void RegVar(const char* name, lua_CFunction getter, lua_CFunction setter);
  void RegConstant(const char* name, double value);
  void RegConstantBool(const char* name, bool value);
  // A function known at build time, stored raw in the open table behind the
  // compile-time trampoline (no run-time wrapper to go through per call).
  template <lua_CFunction F>
  void RegFunction(const char* name) {
    lua_State* L = State();
    ::lua_pushstring(L, name);
    native::PushWrapped<F>(L);
    ::lua_rawset(L, -3);
  }
  // Property accessors known at build time, the same way; null for none.
  // DG and DS are their direct forms (see native::RegisterDirectAccessor),
  // optional.
  template <lua_CFunction G, lua_CFunction S = nullptr, native::DirectAccessor DG = nullptr,
            native::DirectAccessor DS = nullptr>
  void RegVar(const char* name) {
    lua_State* L = State();
    // Null arguments are told by specialization: sanitizer builds do not
    // fold a comparison of function addresses at compile time.
    if constexpr (kRegVarGiven<G>) {
      if constexpr (kDirectGiven<DG>) native::RegisterDirectAccessor(&native::Trampolined<G>, DG);
      native::PushWrapped<G>(L);
    } else {
      ::lua_pushnil(L);
    }
    if constexpr (kRegVarGiven<S>) {
      if constexpr (kDirectGiven<DS>) native::RegisterDirectAccessor(&native::Trampolined<S>, DS);
      native::PushWrapped<S>(L);
    } else {
      ::lua_pushnil(L);
    }
    ::bridge_register_variable_closures(L, name);
  }

  // ---- Preloads and lazy registration -------------------------------------------------
  // Between the two, package.preload is open for AddPreLoad*.
  void BeginPreLoad();
  void EndPreLoad();
  void AddPreLoad(const char* name, lua_CFunction fn);
  // Once per type: also remembers the registrar for the type's first push
  // and prepares the type's namespace tables.
  void AddPreLoadForType(const char* name, lua_CFunction fn, const core::TypeInfo* type);
  // Opens the namespace table of a lazily registered class (the globals
  // for an empty name) and returns the stack top from before; EndPreModule
  // closes it with the class's metatable reference.
  std::int32_t BeginPreModule(const char* dottedName);
  void EndPreModule(std::int32_t metatableRef);

  // ---- Types ---------------------------------------------------------------------------
  void BindTypeRef(std::int32_t reference, const core::TypeInfo& type) { types_.BindTypeRef(reference, type); }
  void BindPreModule(const core::TypeInfo& type, lua_CFunction registrar) { types_.BindPreModule(type, registrar); }
  lua_CFunction GetPreModule(const core::TypeInfo* type) const { return types_.GetPreModule(type); }
  const core::TypeInfo* GetTypeByRef(std::int32_t reference) const { return types_.GetTypeByRef(reference); }
  std::int32_t GetMetaReference(const core::TypeInfo* type) const { return types_.GetMetaReference(type); }
  // The class table's name: the type's name without a generic arity suffix.
  static std::string GetLuaTypeName(const core::TypeInfo& type);

 private:
  lua_State* State() const;

  const LuaStateHandle& owner_;
  LuaTypeMap& types_;
  std::int32_t moduleDepth_ = 0;
  // The namespaces prepared during one preload block; none outside one.
  std::optional<std::set<std::string>> preloadNamespaces_;
};

}  // namespace moon::lua
