// LuaVm: the registration interface through which classes, enums and
// static libraries become module tables, the maps between C++ types and
// their metatable references, and the base registration of a new VM.
#include <string>

#include "core/Array.h"
#include "core/Collections.h"
#include "core/Delegate.h"
#include "core/TypeInfo.h"
#include "engine/EngineObject.h"
#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/IEnumerator.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaNamedObject.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/TypeNameUtil.h"
#include "lua/runtime/LuaEngineLibs.h"
#include "lua/runtime/LuaLogLibrary.h"
#include "lua/runtime/OutParameterHolder.h"
#include "lua/runtime/ReflectionModule.h"
#include "lua/runtime/LuaTopGuard.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

namespace {

constexpr const char* kModuleBlocked = "the module name '%s' is taken by a value that is not a table";
constexpr const char* kOutsideModule = "a class, enum or static library must be registered inside a module";
constexpr const char* kCollectorName = "__gc";
constexpr const char* kPackageTable = "package";
constexpr const char* kPreloadField = "preload";
constexpr const char* kNullClassName = "null";
constexpr const char* kOutModuleName = "out";

// A null name, as in the call that opens the global module, is formatted as empty text. snprintf
// never writes past the buffer, so a long name gives a message cut to 511 characters.
std::string FormatName(const char* format, const char* name) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, name ? name : "");
  return buffer;
}

// The class of the null sentinel: scripts see it, no C++ object has it.
const core::TypeInfo& NullObjectType() {
  // Built once, on the first call. The type maps are keyed by descriptor address, so each call has
  // to return the same object.
  static const auto type = core::TypeInfo::CreateClass(kNullClassName, "LuaInterface", nullptr, core::TypeFlags::Sealed);
  return *type;
}

// Expects the table being filled on top of the stack. The key and then the holder are pushed above
// it, which puts the table at -3, and rawset pops both, so the next entry finds the table on top
// again.
template <typename T>
void AddTypeEntry(lua_State* L) {
  const std::string name = TypeNameUtil::GetPrimitiveTypeName(core::TypeOf<T>());
  ::lua_pushlstring(L, name.data(), name.size());
  LuaStack::PushNewUserData(L, std::make_shared<OutParameterHolder<T>>());
  ::lua_rawset(L, -3);
}

// require "out": one holder per primitive type, keyed by its short name.
int OpenOutModule(lua_State* L) {
  // Lua calls this function, so a C++ exception is handed to ReportException instead of unwinding
  // through the interpreter's frames.
  try {
    ::lua_newtable(L);
    AddTypeEntry<std::int32_t>(L);
    AddTypeEntry<std::uint32_t>(L);
    AddTypeEntry<float>(L);
    AddTypeEntry<double>(L);
    AddTypeEntry<std::int64_t>(L);
    AddTypeEntry<std::uint64_t>(L);
    AddTypeEntry<std::uint8_t>(L);
    AddTypeEntry<std::int8_t>(L);
    AddTypeEntry<char16_t>(L);
    AddTypeEntry<std::int16_t>(L);
    AddTypeEntry<std::uint16_t>(L);
    AddTypeEntry<bool>(L);
    // One result: the filled table, still on top of the stack.
    return 1;
  } catch (const std::exception& error) {
    return LuaApi::ReportException(L, error);
  }
}

}  // namespace

bool LuaVm::BeginModule(const char* name) {
  const int top = GetTop();
  if (!::bridge_begin_module(state_, name)) {
    // Only this call's values go: the caller's part of the stack stays.
    SetTop(top);
    throw LuaError(FormatName(kModuleBlocked, name));
  }
  // Counted only after the bridge has opened the module, so a throw leaves the depth as it was.
  // Every successful call needs one EndModule, because the depth is what lets classes, enums and
  // static libraries register.
  ++moduleDepth_;
  return true;
}

void LuaVm::EndModule() {
  --moduleDepth_;
  ::bridge_end_module(state_);
}

// Settles the base's metatable reference first, then the class's own, and returns the latter. The
// class stays open on the Lua stack for the Reg calls that follow, until EndClass.
std::int32_t LuaVm::BeginClass(const core::TypeInfo& type, const core::TypeInfo* baseType, const char* name) {
  if (moduleDepth_ == 0) throw LuaError(kOutsideModule);
  const std::string className = name ? std::string(name) : GetLuaTypeName(type);
  // Zero tells the bridge that the class has no base.
  std::int32_t baseRef = 0;
  if (baseType) {
    baseRef = GetMetaReference(baseType);
    // A derived class may register before its base. The base then gets an empty table and a bound
    // reference right here, so the derived class can already link to it.
    if (baseRef <= 0) {
      // Registered later, the base reuses this table as its metatable.
      NewTable();
      baseRef = Ref();
      BindTypeRef(baseRef, *baseType);
    }
  }
  // A positive reference means the type is bound already, for example as the base of an earlier
  // class. If that gave it reference 12, the bridge now fills table 12, and BindTypeRef is skipped
  // because it would throw on the second binding.
  std::int32_t reference = GetMetaReference(&type);
  if (reference > 0) {
    ::bridge_begin_class(state_, className.c_str(), baseRef, reference);
  } else {
    // With -1 no metatable exists yet; the bridge makes one and returns its reference, which is
    // then bound to the type.
    reference = ::bridge_begin_class(state_, className.c_str(), baseRef, -1);
    BindTypeRef(reference, type);
  }
  // Added while the class is open, so that objects carrying this metatable reach the registry's
  // collector when Lua frees them.
  RegFunction(kCollectorName, &ObjectRegistry::CollectObject);
  return reference;
}

void LuaVm::EndClass() { ::bridge_end_class(state_); }

std::int32_t LuaVm::BeginEnum(const core::TypeInfo& type) {
  if (moduleDepth_ == 0) throw LuaError(kOutsideModule);
  // Unlike BeginClass, this does not look for an existing reference: an enum type that is bound
  // already makes BindTypeRef throw.
  const std::int32_t reference = ::bridge_begin_enum(state_, type.Name().c_str());
  RegFunction(kCollectorName, &ObjectRegistry::CollectObject);
  BindTypeRef(reference, type);
  return reference;
}

void LuaVm::EndEnum() { ::bridge_end_enum(state_); }

// A static library has a name but no C++ type, so no metatable reference is bound or returned for
// it.
void LuaVm::BeginStaticLibs(const char* name) {
  if (moduleDepth_ == 0) throw LuaError(kOutsideModule);
  ::bridge_begin_static_lib(state_, name);
}

void LuaVm::EndStaticLibs() { ::bridge_end_static_lib(state_); }

void LuaVm::RegFunction(const char* name, lua_CFunction fn) { ::bridge_register_function(state_, name, fn); }

void LuaVm::RegVar(const char* name, lua_CFunction getter, lua_CFunction setter) {
  ::bridge_register_variable(state_, name, getter, setter);
}

void LuaVm::RegConstant(const char* name, double value) { ::bridge_register_constant(state_, name, value); }

void LuaVm::RegConstantBool(const char* name, bool value) {
  // Key and value go on top of the table being registered, which is then at -3. The raw set skips
  // any metamethods and pops both.
  PushString(name);
  PushBoolean(value);
  RawSet(-3);
}

// Leaves two values on the stack, package and above it package.preload, where the AddPreLoad calls
// expect it. The namespace set lives only until EndPreLoad.
void LuaVm::BeginPreLoad() {
  GetGlobal(kPackageTable);
  GetField(-1, kPreloadField);
  preloadNamespaces_.emplace();
}

void LuaVm::EndPreLoad() {
  // Removes the preload and package tables, so the stack must be as BeginPreLoad left it.
  Pop(2);
  preloadNamespaces_.reset();
}

void LuaVm::AddPreLoad(const char* name, lua_CFunction fn) {
  LuaApi::bridge_push_managed_function(state_, fn);
  // The function just pushed is on top, so the preload table is at -2; setting the field pops the
  // function again.
  SetField(-2, name);
}

void LuaVm::AddPreLoadForType(const char* name, lua_CFunction fn, const core::TypeInfo* type) {
  // The first loader of a type stays: a later call for the same type changes neither the preload
  // table nor the map.
  if (type && preloadByType_.count(type)) return;
  LuaApi::bridge_push_managed_function(state_, fn);
  SetField(-2, name);
  // Without a type there is nothing to remember for GetPreModule and no namespace to prepare; the
  // loader is reachable by name only.
  if (!type) return;
  preloadByType_[type] = fn;
  const std::string& nameSpace = type->Namespace();
  // The path is ensured once per namespace between BeginPreLoad and EndPreLoad: of two types in
  // the same namespace, only the first reaches the bridge. Outside such a pair the set is absent
  // and the step is skipped.
  if (nameSpace.empty() || !preloadNamespaces_ || preloadNamespaces_->count(nameSpace)) return;
  ::bridge_ensure_namespace_path(state_, nameSpace.c_str());
  preloadNamespaces_->insert(nameSpace);
}

// A null or empty name opens the global table, a dotted one the namespace it leads to. The result
// is the stack height from before the call, to which a caller can cut the stack back. The raised
// depth lets BeginClass and BeginEnum run.
std::int32_t LuaVm::BeginPreModule(const char* dottedName) {
  const int top = GetTop();
  if (!dottedName || !*dottedName) {
    ::lua_pushvalue(state_, LUA_GLOBALSINDEX);
  } else if (!::bridge_begin_namespace(state_, dottedName, 0)) {
    SetTop(top);
    throw LuaError(FormatName(kModuleBlocked, dottedName));
  }
  ++moduleDepth_;
  return top;
}

void LuaVm::EndPreModule(std::int32_t metatableRef) {
  --moduleDepth_;
  ::bridge_push_class_namespace(state_, metatableRef);
}

// Keeps the two maps exact inverses of each other. Both are checked before either is written, so a
// throw changes nothing. Once type A is bound to 7, binding A to 9 fails, and so does binding
// another type to 7.
void LuaVm::BindTypeRef(std::int32_t reference, const core::TypeInfo& type) {
  if (metatableByType_.count(&type) || typeByMetatable_.count(reference)) {
    throw LuaError("the type " + type.FullName() + " or its metatable reference is registered already");
  }
  metatableByType_.emplace(&type, reference);
  typeByMetatable_.emplace(reference, &type);
  if (type.IsGenericTypeDefinition()) genericDefinitions_.insert(&type);
}

// Overwrites an earlier registrar of the type, whereas AddPreLoadForType keeps the first.
void LuaVm::BindPreModule(const core::TypeInfo& type, lua_CFunction registrar) { preloadByType_[&type] = registrar; }

lua_CFunction LuaVm::GetPreModule(const core::TypeInfo* type) const {
  auto it = preloadByType_.find(type);
  return it == preloadByType_.end() ? nullptr : it->second;
}

const core::TypeInfo* LuaVm::GetTypeByRef(std::int32_t reference) const {
  auto it = typeByMetatable_.find(reference);
  return it == typeByMetatable_.end() ? nullptr : it->second;
}

std::string LuaVm::GetLuaTypeName(const core::TypeInfo& type) {
  const std::string& name = type.Name();
  if (type.IsGenericType()) {
    // Generic names carry their parameter count after a backtick, which is no part of a Lua
    // identifier: "List`1" becomes "List". A name without a tick, or with one at position 0, is
    // returned whole.
    const std::size_t tick = name.find('`');
    if (tick != std::string::npos && tick > 0) return name.substr(0, tick);
  }
  return name;
}

// Each Begin needs its End in nesting order, since both the module depth and the Lua stack follow
// it. Object comes first among the classes, so that those naming it as base find its reference
// bound.
void LuaVm::OpenBaseLibs() {
  const core::TypeInfo& object = core::Object::StaticType();
  BeginModule(nullptr);
  BeginModule("System");
  BeginClass(object, nullptr);
  EndClass();
  BeginClass(NullObjectType(), nullptr);
  EndClass();
  BeginClass(core::TypeOf<std::string>(), &object);
  EndClass();
  BeginClass(core::Delegate::StaticType(), &object);
  EndClass();
  BeginClass(core::TypeInfo::EnumRoot(), nullptr);
  EndClass();
  BeginClass(core::ArrayBase::StaticType(), &object);
  EndClass();
  BeginClass(core::TypeInfo::StaticType(), &object);
  EndClass();
  BeginModule("Collections");
  BeginClass(engine::IEnumerator::StaticType(), nullptr);
  EndClass();
  BeginModule("ObjectModel");
  BeginClass(core::Collections::ReadOnlyCollectionDefinition(), &object, "ReadOnlyCollection");
  EndClass();
  EndModule();
  BeginModule("Generic");
  BeginClass(core::Collections::ListDefinition(), &object, "List");
  EndClass();
  BeginClass(core::Collections::DictionaryDefinition(), &object, "Dictionary");
  EndClass();
  BeginClass(core::Collections::KeyValuePairDefinition(), nullptr, "KeyValuePair");
  EndClass();
  // Nested under the name of the class registered just above, so scripts reach the two collections
  // through Dictionary.
  BeginModule("Dictionary");
  BeginClass(core::Collections::KeyCollectionDefinition(), &object, "KeyCollection");
  EndClass();
  BeginClass(core::Collections::ValueCollectionDefinition(), &object, "ValueCollection");
  EndClass();
  EndModule();
  EndModule();
  EndModule();
  EndModule();
  BeginModule("LuaInterface");
  BeginPreLoad();
  // Between BeginPreLoad and EndPreLoad the table on top is package.preload and not LuaInterface,
  // so the opener is stored where require looks for it.
  RegFunction(kOutModuleName, &OpenOutModule);
  EndPreLoad();
  BeginClass(LuaNamedObject::StaticType(), &object);
  RegFunction(LuaNamedObject::kNewName, &LuaNamedObject::LuaNew);
  RegFunction(LuaNamedObject::kAddName, &LuaNamedObject::LuaAdd);
  RegFunction(LuaNamedObject::kSubtractName, &LuaNamedObject::LuaSubtract);
  EndClass();
  BeginClass(OutParameterHolderDefinition(), &object, "OutParameterHolder");
  EndClass();
  LuaLogLibrary::Register(state_);
  EndModule();
  BeginModule("UnityEngine");
  BeginClass(engine::EngineObject::StaticType(), &object);
  EndClass();
  BeginClass(engine::Coroutine::StaticType(), nullptr);
  EndClass();
  EndModule();
  EndModule();
  LuaEngineLibs::OpenNoise(state_);
  LuaEngineLibs::OpenLayers(state_);
  ReflectionModule::RegisterFunctions(state_);

  // Fails at start-up if a type has no reference, so that the members below never hold an invalid
  // one.
  auto required = [this](const core::TypeInfo& type) {
    const std::int32_t reference = GetMetaReference(&type);
    if (reference <= 0) throw LuaError("the base class " + type.FullName() + " did not register");
    return reference;
  };
  // Read only after the registrations above, which bind each type looked up here. Holding the
  // references in members saves a map lookup later.
  arrayMetatable_ = required(core::ArrayBase::StaticType());
  typeMetatable_ = required(core::TypeInfo::StaticType());
  delegateMetatable_ = required(core::Delegate::StaticType());
  enumMetatable_ = required(core::TypeInfo::EnumRoot());
  enumeratorMetatable_ = required(engine::IEnumerator::StaticType());
  eventMetatable_ = required(LuaNamedObject::StaticType());
  outMetatable_ = required(OutParameterHolderDefinition());
}

}  // namespace moon::lua
