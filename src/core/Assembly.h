// Assembly: a code module compiled into the process, known by its simple
// name ("UnityEngine"), in which types are found by full name. Every type
// made by TypeInfo::Create belongs to one module (TypeInfo::AssemblyName), so
// a module is the set of live types that name it. Modules are registered by
// name in one process-wide table; there is no loading of code from files.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace moon::core {

class TypeInfo;

class Assembly final {
 public:
  // The modules every process has.
  static constexpr const char* kCoreLibrary = "mscorlib";
  static constexpr const char* kEngine = "UnityEngine";
  static constexpr const char* kGame = "Assembly-CSharp";

  explicit Assembly(std::string name) : name_(std::move(name)) {}
  Assembly(const Assembly&) = delete;
  Assembly& operator=(const Assembly&) = delete;

  // The simple name.
  const std::string& GetName() const { return name_; }
  // The first live type of this module with the full name ("System.Int32");
  // a trailing "[]" or "&" gives the array or by-ref type of the type before
  // it. Null when the module has no such type.
  std::shared_ptr<const TypeInfo> GetType(std::string_view fullName) const;

  // The registered module of that simple name (ordinal), or null. A file
  // path names no module.
  static std::shared_ptr<Assembly> Load(std::string_view name);
  // The module of that name, registered now when it is new.
  static std::shared_ptr<Assembly> Register(std::string_view name);

  // Called by TypeInfo::Create for every type it makes: indexes it by full
  // name and registers its module.
  static void AddType(const std::shared_ptr<const TypeInfo>& type);
  // The module of a type that names none: "System..." types are the core
  // library's, "UnityEngine..." types the engine's, all others the game's.
  static std::string DefaultNameFor(std::string_view nameSpace);

 private:
  std::string name_;
};

}  // namespace moon::core
