/*
 * Keeps one process-wide registry, guarded by a single mutex, that maps module names to Assembly
 * objects and full type names to the types that bear them. AddType fills both tables; Load and
 * Register work on the first, and GetType searches the second and filters by module name. An
 * Assembly holds nothing but its name, so two objects with equal names find the same types.
 */
#include "core/Assembly.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/TypeInfo.h"

namespace moon::core {

namespace {

// Types are made from static initialisers on any thread, so the tables
// take a lock. Types made and dropped (tests, instantiations of short-lived
// types) are held weakly and skipped once gone.
struct Registry {
  std::mutex mutex;
  // The transparent comparator lets find take a string_view without building a string first.
  std::map<std::string, std::shared_ptr<Assembly>, std::less<>> modules;
  std::unordered_map<std::string, std::vector<std::weak_ptr<const TypeInfo>>> typesByName;

  Registry() {
    for (const char* name : {Assembly::kCoreLibrary, Assembly::kEngine, Assembly::kGame}) {
      modules.emplace(name, std::make_shared<Assembly>(name));
    }
  }

  // The caller must already hold the mutex. It is not recursive, so locking here again would
  // deadlock AddType and Register.
  std::shared_ptr<Assembly> RegisterLocked(std::string_view name) {
    auto it = modules.find(name);
    if (it != modules.end()) return it->second;
    auto module = std::make_shared<Assembly>(std::string(name));
    modules.emplace(std::string(name), module);
    return module;
  }
};

Registry& TheRegistry() {
  // Built on the first call, so a static initialiser in another source file can register a type
  // whatever the order of initialisation.
  static Registry registry;
  return registry;
}

bool HasPrefixNamespace(std::string_view nameSpace, std::string_view root) {
  // Matches whole namespace segments: for the root "System", both "System" and "System.IO" pass,
  // but "SystemX" does not.
  if (nameSpace.size() < root.size() || nameSpace.compare(0, root.size(), root) != 0) return false;
  return nameSpace.size() == root.size() || nameSpace[root.size()] == '.';
}

// Every TypeInfo is made by TypeInfo::Create, so shared ownership exists.
std::shared_ptr<const TypeInfo> Shared(const TypeInfo& type) {
  return std::static_pointer_cast<const TypeInfo>(type.shared_from_this());
}

}  // namespace

std::shared_ptr<const TypeInfo> Assembly::GetType(std::string_view fullName) const {
  // Suffixes come off from the outside in: "System.Int32[]&" loses "&", then "[]", and
  // "System.Int32" is looked up. The recursion and the making of derived types happen before this
  // call takes the lock, which must not be held twice.
  if (fullName.size() > 1 && fullName.back() == '&') {
    auto element = GetType(fullName.substr(0, fullName.size() - 1));
    return element ? Shared(element->MakeByRefType()) : nullptr;
  }
  if (fullName.size() > 2 && fullName.substr(fullName.size() - 2) == "[]") {
    auto element = GetType(fullName.substr(0, fullName.size() - 2));
    return element ? Shared(element->MakeArrayType()) : nullptr;
  }
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.typesByName.find(std::string(fullName));
  if (it == registry.typesByName.end()) return nullptr;
  for (const auto& weak : it->second) {
    auto type = weak.lock();
    // Several modules may have a type of the same full name, so the module's name decides.
    if (type && type->AssemblyName() == name_) return type;
  }
  return nullptr;
}

std::shared_ptr<Assembly> Assembly::Load(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  auto it = registry.modules.find(name);
  return it == registry.modules.end() ? nullptr : it->second;
}

std::shared_ptr<Assembly> Assembly::Register(std::string_view name) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.RegisterLocked(name);
}

void Assembly::AddType(const std::shared_ptr<const TypeInfo>& type) {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.RegisterLocked(type->AssemblyName());
  auto& entries = registry.typesByName[type->FullName()];
  // Dead entries of this name are dropped before the new one is added, so making and dropping the
  // same type again and again does not grow the list.
  entries.erase(std::remove_if(entries.begin(), entries.end(), [](const auto& weak) { return weak.expired(); }),
                entries.end());
  entries.push_back(type);
}

std::string Assembly::DefaultNameFor(std::string_view nameSpace) {
  if (HasPrefixNamespace(nameSpace, "System")) return kCoreLibrary;
  if (HasPrefixNamespace(nameSpace, "UnityEngine")) return kEngine;
  return kGame;
}

}  // namespace moon::core
