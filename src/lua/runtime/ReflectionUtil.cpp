#include "lua/runtime/ReflectionUtil.h"

#include <unordered_map>
#include <vector>

#include "core/Exception.h"
#include "lua/runtime/ReflectionTypes.h"

namespace moon::lua {

namespace {

struct CacheEntry {
  // Held, so that the key's address is never reused by another type.
  std::shared_ptr<const core::TypeInfo> type;
  std::unordered_map<std::string, std::vector<FoundMethod>> methodsByName;
};

// Main thread only, like every reflection call from Lua or the bindings.
std::unordered_map<const core::TypeInfo*, CacheEntry>& Cache() {
  static std::unordered_map<const core::TypeInfo*, CacheEntry> cache;
  return cache;
}

const std::vector<FoundMethod>& CachedMethods(const core::TypeInfo& type, std::string_view name) {
  CacheEntry& entry = Cache()[&type];
  if (!entry.type) entry.type = std::static_pointer_cast<const core::TypeInfo>(type.weak_from_this().lock());
  auto it = entry.methodsByName.find(std::string(name));
  if (it == entry.methodsByName.end()) {
    it = entry.methodsByName
             .emplace(std::string(name), ReflectionLookup::GetMethods(type, name, ReflectionTypes::kDefaultLookup))
             .first;
  }
  return it->second;
}

core::Variant InvokeFound(const FoundMethod& method, std::string_view name, const core::TypeInfo& type,
                          const core::Variant& target, std::span<core::Variant> args) {
  if (!method) throw MissingMemberError("Method '" + type.FullName() + "." + std::string(name) + "' not found.");
  return ReflectionLookup::Invoke(method, target, args);
}

const core::TypeInfo& TargetType(const core::Variant& target, std::string_view name) {
  const core::TypeInfo* type = target.IsNull() ? nullptr : target.GetType();
  if (!type) throw core::NullReferenceError("the target of " + std::string(name) + " is null");
  return *type;
}

}  // namespace

FoundMethod ReflectionUtil::FindMethodCached(const core::TypeInfo& type, std::string_view name,
                                             const TypeList* types) {
  const std::vector<FoundMethod>& candidates = CachedMethods(type, name);
  if (candidates.size() == 1) return candidates[0];
  if (!types) {
    if (candidates.empty()) return {};
    if (candidates[0].info->parameters.empty()) return candidates[0];
    throw AmbiguousMatchError("several methods " + type.FullName() + "." + std::string(name) +
                              " and no parameter types to choose one by");
  }
  for (const FoundMethod& candidate : candidates) {
    const auto& parameters = candidate.info->parameters;
    if (parameters.size() != types->size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < parameters.size() && same; ++i) {
      same = ReflectionLookup::ParameterType(parameters[i]) == (*types)[i];
    }
    if (same) return candidate;
  }
  return {};
}

core::Variant ReflectionUtil::InvokeByName(std::string_view name, const core::Variant& target,
                                           std::span<core::Variant> args) {
  const core::TypeInfo& type = TargetType(target, name);
  return InvokeFound(FindMethodCached(type, name, nullptr), name, type, target, args);
}

core::Variant ReflectionUtil::InvokeByArgumentTypes(std::string_view name, const core::Variant& target,
                                                    std::span<core::Variant> args) {
  const core::TypeInfo& type = TargetType(target, name);
  TypeList types;
  types.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const core::TypeInfo* argumentType = args[i].IsNull() ? nullptr : args[i].GetType();
    if (!argumentType) {
      throw core::ArgumentError("argument " + std::to_string(i + 1) + " of " + std::string(name) +
                                " is null: its type cannot choose the method");
    }
    types.push_back(argumentType);
  }
  return InvokeFound(FindMethodCached(type, name, &types), name, type, target, args);
}

std::shared_ptr<core::Delegate> ReflectionUtil::GetNonPublicField(const core::Variant& target,
                                                                  const core::TypeInfo& type, std::string_view name) {
  constexpr std::int32_t kFlags = ReflectionTypes::kGetField | ReflectionTypes::kNonPublic | ReflectionTypes::kStatic |
                                  ReflectionTypes::kInstance;
  const FoundField field = ReflectionLookup::GetField(type, name, kFlags);
  if (!field) throw MissingMemberError("Field '" + type.FullName() + "." + std::string(name) + "' not found.");
  const core::Variant value = ReflectionLookup::GetValue(field, target);
  if (value.IsNull()) return nullptr;
  if (auto delegate = std::dynamic_pointer_cast<core::Delegate>(value.AsObject())) return delegate;
  core::ThrowCastError(value, core::Delegate::StaticType());
}

}  // namespace moon::lua
