// ReflectionModule: what scripts reach of types that have no generated
// binding. Per VM it keeps the ordered list of code modules that type names
// are looked up in; it puts eight functions into the utility table (find a
// type by full name, add a module, find a method, constructor, property or
// field, create an instance) and a preload entry that registers the four
// wrapper classes the lookups hand out. The newest live module is Current:
// the functions that consult the module list use it, on any state.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <lua.hpp>

#include "core/Assembly.h"

namespace moon::lua {

class ReflectionModule {
 public:
  // The names scripts see.
  static constexpr const char* kFindTypeName = "findtype";
  static constexpr const char* kAddAssemblyName = "loadassembly";
  static constexpr const char* kFindMethodByTypesName = "findmethodbytypes";
  static constexpr const char* kFindConstructorName = "findconstructor";
  static constexpr const char* kFindMethodName = "findmethod";
  static constexpr const char* kFindPropertyName = "findproperty";
  static constexpr const char* kFindFieldName = "findfield";
  static constexpr const char* kNewInstanceName = "newinstance";
  // require(kPreloadName) registers the wrapper classes in kRuntimeModule.
  static constexpr const char* kPreloadName = "LuaInterface.Reflection";
  static constexpr const char* kRuntimeModule = "LuaInterface";

  // Becomes Current and lists the engine's and the game's modules.
  ReflectionModule();
  ~ReflectionModule();
  ReflectionModule(const ReflectionModule&) = delete;
  ReflectionModule& operator=(const ReflectionModule&) = delete;

  // The most recently created module that is still alive, or null.
  static ReflectionModule* Current();

  // True when a listed module has this simple name or when the name is a
  // registered module, which is then appended. A file path or a name that
  // no module has gives false. An empty name is an ArgumentError.
  bool AddAssembly(std::string_view name);
  const std::vector<std::shared_ptr<core::Assembly>>& Assemblies() const { return assemblies_; }
  // The type of the full name in the first listed module that has one.
  std::shared_ptr<const core::TypeInfo> FindType(std::string_view fullName) const;

  // The utility-table functions, on every state; the preload entry on the
  // main VM's.
  static void RegisterFunctions(lua_State* L);
  // The preload entry: registers the four wrapper classes; no results.
  static int OpenWrapperModule(lua_State* L);

  // ---- The utility-table functions -----------------------------------------------------
  // Plain: never raises; nil for a nil or unknown name.
  static int FindTypeByName(lua_State* L);
  // The rest report failures as Lua errors.
  static int AddAssemblyByName(lua_State* L);
  static int FindMethodByParameterTypes(lua_State* L);
  static int FindConstructor(lua_State* L);
  static int FindMethod(lua_State* L);
  static int FindProperty(lua_State* L);
  static int FindField(lua_State* L);
  static int NewInstance(lua_State* L);

 private:
  std::vector<std::shared_ptr<core::Assembly>> assemblies_;
};

}  // namespace moon::lua
