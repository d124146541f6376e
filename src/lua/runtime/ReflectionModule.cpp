/*
 * Lets Lua scripts look up types and members by name and work with what was found through wrapper
 * objects. RegisterFunctions puts the static entry points into the utility table; apart from the
 * type lookup, they run a body from the unnamed namespace through Guarded. A lookup body checks
 * its Lua arguments, asks ReflectionLookup for the member and pushes a wrapper, or nil when
 * nothing was found. The constructor and destructor maintain a process-wide list of live modules,
 * from which Current picks the one whose assemblies are searched. The utility table has to exist
 * before RegisterFunctions runs.
 */
#include "lua/runtime/ReflectionModule.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaStackBalance.h"
#include "lua/native/Trampoline.h"
#include "lua/runtime/LuaBaseFunctions.h"
#include "lua/runtime/LuaReflectedField.h"
#include "lua/runtime/LuaReflectedMember.h"
#include "lua/runtime/LuaReflectedMethod.h"
#include "lua/runtime/LuaReflectedProperty.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ReflectionLookup.h"
#include "lua/runtime/ReflectionTypes.h"
#include "ReflectionWrapper.h"

namespace moon::lua {

namespace {

// Newest last. A VM that goes away takes its module with it, so Current
// falls back to the newest one still alive instead of dangling.
std::vector<ReflectionModule*>& LiveModules() {
  // Holds plain pointers and owns nothing: the constructor adds the module and the destructor
  // takes it out. No lock guards the list, so modules must be created, destroyed and looked up on
  // one thread.
  static std::vector<ReflectionModule*> modules;
  return modules;
}

// Turns a nil name into an ArgumentError, so the bodies can use the result without a test. An
// empty string passes and simply goes on to the lookup.
std::string CheckName(lua_State* L, int pos) {
  std::optional<std::string> name = LuaStack::CheckString(L, pos);
  if (!name) throw core::ArgumentError("the member name is nil");
  return *std::move(name);
}

// A calling convention argument: nil for any, else an enumeration value.
std::int32_t ReadCallingConventions(lua_State* L, int pos) {
  // Nil has to be tested before the conversion, since it means any convention and not a bad
  // argument. Otherwise both a boxed enumeration value and a plain number are taken, so HasThis
  // and 32 give the same result.
  if (lua_isnil(L, pos)) return ReflectionTypes::kAnyConvention;
  const core::Variant value = LuaStack::ToVarObject(L, pos);
  if (const auto* entry = value.TryGet<core::EnumValue>()) return static_cast<std::int32_t>(entry->value);
  if (value.IsNumber()) return static_cast<std::int32_t>(value.ToInt64());
  throw core::ArgumentError("the calling convention is not a CallingConventions value");
}

// An optional property type: nil for any.
const core::TypeInfo* ReadOptionalType(lua_State* L, int pos) {
  return LuaStack::CheckObject<core::TypeInfo>(L, pos).get();
}

// The type is argument 1 of every function that takes one. The shared pointer keeps it alive
// during the lookup and is then handed on to the method, property and field wrappers.
std::shared_ptr<const core::TypeInfo> TypeArgument(lua_State* L) { return ReflectionWrapper::CheckTypeObject(L, 1); }

// Takes the list by value because the wrapper keeps the parameter types the script asked for; an
// empty list stands for a lookup by name alone.
void PushMethod(lua_State* L, FoundMethod method, const std::shared_ptr<const core::TypeInfo>& type, TypeList types) {
  if (!method) {
    ::lua_pushnil(L);
    return;
  }
  // The wrapper gets the type the script named as well as the method's owner, because the two
  // differ when the method was found on a base.
  LuaStack::PushAliveObject(L, std::make_shared<LuaReflectedMethod>(std::move(method), type, std::move(types)));
}

void PushProperty(lua_State* L, FoundProperty property, const std::shared_ptr<const core::TypeInfo>& type) {
  if (!property) {
    ::lua_pushnil(L);
    return;
  }
  LuaStack::PushAliveObject(L, std::make_shared<LuaReflectedProperty>(std::move(property), type));
}

// An unknown module name gives false, while a nil or empty name, or no live module, is an error.
int AddAssemblyBody(lua_State* L) {
  std::optional<std::string> name = LuaStack::CheckString(L, 1);
  if (!name) throw core::ArgumentError("the module name is nil");
  ReflectionModule* current = ReflectionModule::Current();
  if (!current) throw core::InvalidOperationError("no reflection module is alive");
  ::lua_pushboolean(L, current->AddAssembly(*name) ? 1 : 0);
  return 1;
}

// The parameter types are separate trailing arguments, not an array. A call with (type, "Add",
// Int32, Int32) has count 4, so positions 3 to 4 form a list of two types. With two arguments
// there is no list at all, which means a match by name alone and not a method without parameters.
int FindMethodByTypesBody(lua_State* L) {
  const int count = ::lua_gettop(L);
  const auto type = TypeArgument(L);
  const std::string name = CheckName(L, 2);
  if (count >= 3) {
    TypeList types = ReflectionWrapper::CheckTypeObjects(L, 3, count);
    // The lookup borrows the list and PushMethod then moves it. They must stay separate
    // statements: the order in which arguments of one call are evaluated is not fixed, so the list
    // could be emptied before it is read.
    FoundMethod method = ReflectionLookup::GetMethod(*type, name, ReflectionTypes::kDefaultLookup, &types);
    PushMethod(L, std::move(method), type, std::move(types));
  } else {
    PushMethod(L, ReflectionLookup::GetMethod(*type, name, ReflectionTypes::kDefaultLookup), type, {});
  }
  return 1;
}

int FindConstructorBody(lua_State* L) {
  const int count = ::lua_gettop(L);
  const auto type = TypeArgument(L);
  // Unlike in the method lookup, a missing list is passed on as an empty one, so a call with just
  // the type asks for the parameterless constructor.
  TypeList types = count >= 2 ? ReflectionWrapper::CheckTypeObjects(L, 2, count) : TypeList{};
  FoundConstructor constructor = ReflectionLookup::GetConstructor(*type, ReflectionTypes::kConstructorLookup, types);
  if (!constructor) {
    ::lua_pushnil(L);
  } else {
    LuaStack::PushAliveObject(L, std::make_shared<LuaReflectedMember>(std::move(constructor), std::move(types)));
  }
  return 1;
}

// Picks the overload by argument count first and by argument types second, and only notes where
// the optional arguments stand. They are read after the chain, in one place for all overloads.
int FindMethodBody(lua_State* L) {
  const core::TypeInfo* T = &core::TypeInfo::StaticType();
  const core::TypeInfo* S = &core::TypeOf<std::string>();
  const core::TypeInfo* Types = &ReflectionTypes::TypeArrayType();
  const core::TypeInfo* N = &core::TypeOf<std::int32_t>();
  const core::TypeInfo* B = &ReflectionTypes::BinderType();
  const core::TypeInfo* C = &ReflectionTypes::CallingConventionsType();
  const core::TypeInfo* M = &ReflectionTypes::ParameterModifierArrayType();
  const int count = ::lua_gettop(L);
  std::int32_t flags = ReflectionTypes::kDefaultLookup;
  std::int32_t conventions = ReflectionTypes::kAnyConvention;
  // Zero means that the overload has no type list; it can't clash with a real position, as Lua
  // counts arguments from 1.
  int typesPos = 0;
  // The branch is empty on purpose: type and name alone keep the defaults set above.
  if (count == 2 && LuaStack::CheckTypes(L, 1, {T, S})) {
  } else if (count == 3 && LuaStack::CheckTypes(L, 1, {T, S, Types})) {
    typesPos = 3;
  } else if (count == 3 && LuaStack::CheckTypes(L, 1, {T, S, N})) {
    flags = ReflectionWrapper::CheckFlags(L, 3);
  } else if (count == 4 && LuaStack::CheckTypes(L, 1, {T, S, Types, M})) {
    typesPos = 3;
  } else if (count == 6 && LuaStack::CheckTypes(L, 1, {T, S, N, B, Types, M})) {
    flags = ReflectionWrapper::CheckFlags(L, 3);
    typesPos = 5;
  } else if (count == 7 && LuaStack::CheckTypes(L, 1, {T, S, N, B, C, Types, M})) {
    flags = ReflectionWrapper::CheckFlags(L, 3);
    conventions = ReadCallingConventions(L, 5);
    typesPos = 6;
  } else {
    ReflectionWrapper::ThrowNoOverload(L, ReflectionModule::kFindMethodName);
  }
  const auto type = TypeArgument(L);
  const std::string name = CheckName(L, 2);
  if (typesPos == 0) {
    PushMethod(L, ReflectionLookup::GetMethod(*type, name, flags, nullptr, conventions), type, {});
  } else {
    TypeList types = ReflectionWrapper::CheckTypeArray(L, typesPos);
    FoundMethod method = ReflectionLookup::GetMethod(*type, name, flags, &types, conventions);
    PushMethod(L, std::move(method), type, std::move(types));
  }
  return 1;
}

// Works like FindMethodBody, with a property type as a further filter. Three overloads have three
// arguments, and the type of the third tells them apart: an array gives index types, a single type
// gives the property type, a number gives the flags.
int FindPropertyBody(lua_State* L) {
  const core::TypeInfo* T = &core::TypeInfo::StaticType();
  const core::TypeInfo* S = &core::TypeOf<std::string>();
  const core::TypeInfo* Types = &ReflectionTypes::TypeArrayType();
  const core::TypeInfo* N = &core::TypeOf<std::int32_t>();
  const core::TypeInfo* B = &ReflectionTypes::BinderType();
  const core::TypeInfo* M = &ReflectionTypes::ParameterModifierArrayType();
  const int count = ::lua_gettop(L);
  std::int32_t flags = ReflectionTypes::kDefaultLookup;
  int returnPos = 0;
  int typesPos = 0;
  if (count == 2 && LuaStack::CheckTypes(L, 1, {T, S})) {
  } else if (count == 3 && LuaStack::CheckTypes(L, 1, {T, S, Types})) {
    typesPos = 3;
  } else if (count == 3 && LuaStack::CheckTypes(L, 1, {T, S, T})) {
    returnPos = 3;
  } else if (count == 3 && LuaStack::CheckTypes(L, 1, {T, S, N})) {
    flags = ReflectionWrapper::CheckFlags(L, 3);
  } else if (count == 4 && LuaStack::CheckTypes(L, 1, {T, S, T, Types})) {
    returnPos = 3;
    typesPos = 4;
  } else if (count == 5 && LuaStack::CheckTypes(L, 1, {T, S, T, Types, M})) {
    returnPos = 3;
    typesPos = 4;
  } else if (count == 7 && LuaStack::CheckTypes(L, 1, {T, S, N, B, T, Types, M})) {
    flags = ReflectionWrapper::CheckFlags(L, 3);
    returnPos = 5;
    typesPos = 6;
  } else {
    ReflectionWrapper::ThrowNoOverload(L, ReflectionModule::kFindPropertyName);
  }
  const auto type = TypeArgument(L);
  const std::string name = CheckName(L, 2);
  // Position 0 and an explicit nil both end as null, which leaves the property type unfiltered.
  const core::TypeInfo* propertyType = returnPos ? ReadOptionalType(L, returnPos) : nullptr;
  if (typesPos == 0) {
    PushProperty(L, ReflectionLookup::GetProperty(*type, name, flags, propertyType), type);
  } else {
    // The list only filters by index parameters here. The property wrapper doesn't take it, so it
    // can stay const and be borrowed within the same call.
    const TypeList types = ReflectionWrapper::CheckTypeArray(L, typesPos);
    PushProperty(L, ReflectionLookup::GetProperty(*type, name, flags, propertyType, &types), type);
  }
  return 1;
}

// Fields have no overloads, so the flags are the only optional argument.
int FindFieldBody(lua_State* L) {
  const core::TypeInfo* T = &core::TypeInfo::StaticType();
  const core::TypeInfo* S = &core::TypeOf<std::string>();
  const int count = ::lua_gettop(L);
  std::int32_t flags = ReflectionTypes::kDefaultLookup;
  if (count == 2 && LuaStack::CheckTypes(L, 1, {T, S})) {
  } else if (count == 3 && LuaStack::CheckTypes(L, 1, {T, S, &core::TypeOf<std::int32_t>()})) {
    flags = ReflectionWrapper::CheckFlags(L, 3);
  } else {
    ReflectionWrapper::ThrowNoOverload(L, ReflectionModule::kFindFieldName);
  }
  const auto type = TypeArgument(L);
  const std::string name = CheckName(L, 2);
  FoundField field = ReflectionLookup::GetField(*type, name, flags);
  if (!field) {
    ::lua_pushnil(L);
  } else {
    LuaStack::PushAliveObject(L, std::make_shared<LuaReflectedField>(std::move(field), type));
  }
  return 1;
}

// Arguments from position 2 on become the constructor's values. A trailing nil counts, because
// lua_gettop includes it: (type, nil) looks for a constructor with one parameter, while (type)
// alone uses the parameterless one.
int NewInstanceBody(lua_State* L) {
  const int count = ::lua_gettop(L);
  const auto type = TypeArgument(L);
  std::vector<core::Variant> args;
  for (int pos = 2; pos <= count; ++pos) args.push_back(LuaStack::ToVarObject(L, pos));
  LuaStack::PushVarObject(L, ReflectionLookup::CreateInstance(*type, args));
  return 1;
}

// Expects the target table on top of the stack. Name and function are pushed above it, which puts
// the table at -3, and the raw set pops both, so the table is on top again for the next call.
// Being raw, it runs no __newindex metamethod.
void RawSetFunction(lua_State* L, const char* name, void (*push)(lua_State*)) {
  ::lua_pushstring(L, name);
  push(L);
  ::lua_rawset(L, -3);
}

}  // namespace

ReflectionModule::ReflectionModule() {
  LiveModules().push_back(this);
  // The order decides lookups: a full name that both modules have resolves to the engine's type.
  AddAssembly(core::Assembly::kEngine);
  AddAssembly(core::Assembly::kGame);
}

ReflectionModule::~ReflectionModule() {
  // Removes this module wherever it stands, so VMs can go away in any order. With A and B alive,
  // destroying A leaves B as Current, and destroying B instead makes A Current again.
  auto& modules = LiveModules();
  modules.erase(std::remove(modules.begin(), modules.end(), this), modules.end());
}

ReflectionModule* ReflectionModule::Current() {
  const auto& modules = LiveModules();
  return modules.empty() ? nullptr : modules.back();
}

bool ReflectionModule::AddAssembly(std::string_view name) {
  if (name.empty()) throw core::ArgumentError("the module name is empty");
  // A name already listed succeeds without another load.
  for (const auto& module : assemblies_) {
    if (module->GetName() == name) return true;
  }
  // Code is compiled in: a name that no module has, a file path among
  // them, adds nothing.
  std::shared_ptr<core::Assembly> module = core::Assembly::Load(name);
  if (!module) return false;
  // Load may return a listed module whose own name differs from the one asked for. Comparing the
  // pointers keeps it from being listed twice.
  if (std::find(assemblies_.begin(), assemblies_.end(), module) == assemblies_.end()) assemblies_.push_back(module);
  return true;
}

std::shared_ptr<const core::TypeInfo> ReflectionModule::FindType(std::string_view fullName) const {
  // The search stops at the first hit, so a module added later can't replace a type of an earlier
  // one.
  for (const auto& module : assemblies_) {
    if (auto type = module->GetType(fullName)) return type;
  }
  return nullptr;
}

void ReflectionModule::RegisterFunctions(lua_State* L) {
  // Made now, so that scripts find them by name before any lookup used them.
  ReflectionTypes::BinderType();
  ReflectionTypes::ParameterModifierArrayType();
  ReflectionTypes::CallingConventionsType();
  ReflectionTypes::CultureInfoType();
  ReflectionTypes::TypeArrayType();
  ReflectionTypes::ObjectArrayType();
  // Both ways out below restore this height, so the caller's stack is unchanged even when the
  // table is missing.
  const int top = ::lua_gettop(L);
  ::lua_getfield(L, LUA_GLOBALSINDEX, LuaBaseFunctions::kUtilityTable);
  if (!lua_istable(L, -1)) {
    ::lua_settop(L, top);
    throw LuaError(std::string("the utility table '") + LuaBaseFunctions::kUtilityTable + "' does not exist");
  }
  // Pushed as a plain C function, since it catches its own exceptions. The lambda captures nothing
  // and so converts to the function pointer RawSetFunction expects.
  RawSetFunction(L, kFindTypeName, [](lua_State* S) { ::lua_pushcfunction(S, &ReflectionModule::FindTypeByName); });
  RawSetFunction(L, kAddAssemblyName, &native::PushWrapped<&ReflectionModule::AddAssemblyByName>);
  RawSetFunction(L, kFindMethodByTypesName, &native::PushWrapped<&ReflectionModule::FindMethodByParameterTypes>);
  RawSetFunction(L, kFindConstructorName, &native::PushWrapped<&ReflectionModule::FindConstructor>);
  RawSetFunction(L, kFindMethodName, &native::PushWrapped<&ReflectionModule::FindMethod>);
  RawSetFunction(L, kFindPropertyName, &native::PushWrapped<&ReflectionModule::FindProperty>);
  RawSetFunction(L, kFindFieldName, &native::PushWrapped<&ReflectionModule::FindField>);
  RawSetFunction(L, kNewInstanceName, &native::PushWrapped<&ReflectionModule::NewInstance>);
  ::lua_settop(L, top);

  LuaVm* main = LuaVm::Main();
  // Compares the exact state, so another VM, or a coroutine of the main one, gets the functions
  // but no preload entry.
  if (main && main->GetState() == L) {
    main->BeginPreLoad();
    main->AddPreLoad(kPreloadName, &ReflectionModule::OpenWrapperModule);
    main->EndPreLoad();
  }
}

int ReflectionModule::OpenWrapperModule(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    // The function returns no results, so the registration has to leave the stack as it found it.
    MOON_LUA_STACK_CHECK(L, 0);
    LuaVm* vm = LuaVm::FromState(L);
    if (!vm) throw core::InvalidOperationError("no VM owns this state");
    // Null opens the outermost level and the second call a module within it. The registrations
    // must come before the two EndModule calls, which close the levels in reverse, or the classes
    // would land elsewhere.
    vm->BeginModule(nullptr);
    vm->BeginModule(kRuntimeModule);
    LuaReflectedMethod::Register(*vm);
    LuaReflectedProperty::Register(*vm);
    LuaReflectedField::Register(*vm);
    LuaReflectedMember::Register(*vm);
    vm->EndModule();
    vm->EndModule();
    return 0;
  });
}

int ReflectionModule::FindTypeByName(lua_State* L) {
  try {
    const int type = ::lua_type(L, 1);
    ReflectionModule* current = Current();
    // The type is tested first because lua_tolstring gives null for other values. A number is
    // accepted and converted, so 12 is looked up as "12".
    if (current && (type == LUA_TSTRING || type == LUA_TNUMBER)) {
      std::size_t length = 0;
      const char* text = ::lua_tolstring(L, 1, &length);
      if (auto found = current->FindType(std::string_view(text, length))) {
        LuaStack::PushCommonObjectB(L, found.get());
        return 1;
      }
    }
  } catch (...) {
    // Plain: an unknown or unreadable name finds nothing.
  }
  ::lua_pushnil(L);
  return 1;
}

// The bodies throw C++ exceptions and hold strings and vectors, so they must be entered through
// Guarded, never registered directly: an exception must not pass through Lua's C frames.
int ReflectionModule::AddAssemblyByName(lua_State* L) { return Guarded<&AddAssemblyBody>(L); }
int ReflectionModule::FindMethodByParameterTypes(lua_State* L) { return Guarded<&FindMethodByTypesBody>(L); }
int ReflectionModule::FindConstructor(lua_State* L) { return Guarded<&FindConstructorBody>(L); }
int ReflectionModule::FindMethod(lua_State* L) { return Guarded<&FindMethodBody>(L); }
int ReflectionModule::FindProperty(lua_State* L) { return Guarded<&FindPropertyBody>(L); }
int ReflectionModule::FindField(lua_State* L) { return Guarded<&FindFieldBody>(L); }
int ReflectionModule::NewInstance(lua_State* L) { return Guarded<&NewInstanceBody>(L); }

}  // namespace moon::lua
