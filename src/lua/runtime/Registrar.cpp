/*
 * Builds the Lua tables that scripts see for registered types, working on whichever table is on
 * top of the Lua stack, so members have to be registered between a Begin call and its matching
 * End. BeginModule and BeginPreModule raise the module depth, and BeginClass, BeginEnum and
 * BeginStaticLibs refuse to run while it is zero. The type map ties metatable references to types,
 * which is how a class finds its base and how a base met early is recognised later.
 */
#include "lua/runtime/Registrar.h"

#include <cstdio>
#include <string>

#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/ObjectRegistry.h"
#include "lua/runtime/LuaStateHandle.h"

namespace moon::lua {

namespace {

constexpr const char* kModuleBlocked = "the module name '%s' is taken by a value that is not a table";
constexpr const char* kOutsideModule = "a class, enum or static library must be registered inside a module";
constexpr const char* kCollectorName = "__gc";
constexpr const char* kPackageTable = "package";
constexpr const char* kPreloadField = "preload";

std::string FormatName(const char* format, const char* name) {
  char buffer[512];
  // Longer messages are cut to 511 bytes; a null name prints as empty text, since %s needs a
  // string.
  std::snprintf(buffer, sizeof buffer, format, name ? name : "");
  return buffer;
}

}  // namespace

lua_State* Registrar::State() const { return owner_.GetState(); }

bool Registrar::BeginModule(const char* name) {
  lua_State* L = State();
  const int top = ::lua_gettop(L);
  if (!::bridge_begin_module(L, name)) {
    // Only this call's values go: the caller's part of the stack stays.
    ::lua_settop(L, top);
    throw LuaError(FormatName(kModuleBlocked, name));
  }
  // Counted only after success, so a failed begin must not be paired with EndModule.
  ++moduleDepth_;
  return true;
}

void Registrar::EndModule() {
  --moduleDepth_;
  ::bridge_end_module(State());
}

std::int32_t Registrar::BeginClass(const core::TypeInfo& type, const core::TypeInfo* baseType, const char* name) {
  if (moduleDepth_ == 0) throw LuaError(kOutsideModule);
  lua_State* L = State();
  const std::string className = name ? std::string(name) : GetLuaTypeName(type);
  std::int32_t baseRef = 0;
  if (baseType) {
    baseRef = types_.GetMetaReference(baseType);
    // A base not yet registered gets an empty table whose reference is bound to it now. If that
    // reference is 7, the base's own BeginClass later finds 7 and passes it to the bridge in place
    // of -1, so derived classes keep pointing at the right table.
    if (baseRef <= 0) {
      // Registered later, the base reuses this table as its metatable.
      ::lua_createtable(L, 0, 0);
      // luaL_ref pops the new table, so the open module is on top again for the bridge call.
      baseRef = ::luaL_ref(L, LUA_REGISTRYINDEX);
      BindTypeRef(baseRef, *baseType);
    }
  }
  std::int32_t reference = types_.GetMetaReference(&type);
  if (reference > 0) {
    ::bridge_begin_class(L, className.c_str(), baseRef, reference);
  } else {
    reference = ::bridge_begin_class(L, className.c_str(), baseRef, -1);
    BindTypeRef(reference, type);
  }
  RegFunction(kCollectorName, &ObjectRegistry::CollectObject);
  return reference;
}

void Registrar::EndClass() { ::bridge_end_class(State()); }

std::int32_t Registrar::BeginEnum(const core::TypeInfo& type) {
  if (moduleDepth_ == 0) throw LuaError(kOutsideModule);
  const std::int32_t reference = ::bridge_begin_enum(State(), type.Name().c_str());
  RegFunction(kCollectorName, &ObjectRegistry::CollectObject);
  BindTypeRef(reference, type);
  return reference;
}

void Registrar::EndEnum() { ::bridge_end_enum(State()); }

void Registrar::BeginStaticLibs(const char* name) {
  if (moduleDepth_ == 0) throw LuaError(kOutsideModule);
  ::bridge_begin_static_lib(State(), name);
}

void Registrar::EndStaticLibs() { ::bridge_end_static_lib(State()); }

void Registrar::RegFunction(const char* name, lua_CFunction fn) { ::bridge_register_function(State(), name, fn); }

void Registrar::RegVar(const char* name, lua_CFunction getter, lua_CFunction setter) {
  ::bridge_register_variable(State(), name, getter, setter);
}

void Registrar::RegConstant(const char* name, double value) { ::bridge_register_constant(State(), name, value); }

void Registrar::RegConstantBool(const char* name, bool value) {
  lua_State* L = State();
  ::lua_pushstring(L, name);
  ::lua_pushboolean(L, value ? 1 : 0);
  ::lua_rawset(L, -3);
}

void Registrar::BeginPreLoad() {
  lua_State* L = State();
  LuaApi::lua_getglobal(L, kPackageTable);
  // Both package and preload stay on the stack until EndPreLoad pops the two; AddPreLoad relies on
  // preload being on top.
  LuaApi::lua_getfield(L, -1, kPreloadField);
  preloadNamespaces_.emplace();
}

void Registrar::EndPreLoad() {
  LuaApi::Pop(State(), 2);
  preloadNamespaces_.reset();
}

void Registrar::AddPreLoad(const char* name, lua_CFunction fn) {
  lua_State* L = State();
  LuaApi::bridge_push_managed_function(L, fn);
  LuaApi::lua_setfield(L, -2, name);
}

void Registrar::AddPreLoadForType(const char* name, lua_CFunction fn, const core::TypeInfo* type) {
  // A type that already has a registrar is skipped entirely, so the first one given stays.
  if (type && types_.HasPreModule(type)) return;
  lua_State* L = State();
  LuaApi::bridge_push_managed_function(L, fn);
  LuaApi::lua_setfield(L, -2, name);
  if (!type) return;
  types_.BindPreModule(*type, fn);
  const std::string& nameSpace = type->Namespace();
  // Within a preload block a namespace path is prepared once: with two types in Game.UI, the
  // second stops here. Outside a block none is prepared.
  if (nameSpace.empty() || !preloadNamespaces_ || preloadNamespaces_->count(nameSpace)) return;
  ::bridge_ensure_namespace_path(L, nameSpace.c_str());
  preloadNamespaces_->insert(nameSpace);
}

std::int32_t Registrar::BeginPreModule(const char* dottedName) {
  lua_State* L = State();
  const int top = ::lua_gettop(L);
  if (!dottedName || !*dottedName) {
    ::lua_pushvalue(L, LUA_GLOBALSINDEX);
  } else if (!::bridge_begin_namespace(L, dottedName, 0)) {
    ::lua_settop(L, top);
    throw LuaError(FormatName(kModuleBlocked, dottedName));
  }
  ++moduleDepth_;
  return top;
}

void Registrar::EndPreModule(std::int32_t metatableRef) {
  --moduleDepth_;
  ::bridge_push_class_namespace(State(), metatableRef);
}

std::string Registrar::GetLuaTypeName(const core::TypeInfo& type) {
  const std::string& name = type.Name();
  if (type.IsGenericType()) {
    const std::size_t tick = name.find('`');
    // A generic List`1 has its tick at index 4 and becomes List; a name that begins with the tick
    // is kept whole.
    if (tick != std::string::npos && tick > 0) return name.substr(0, tick);
  }
  return name;
}

}  // namespace moon::lua
