// LuaTypeMap: the per-state maps between C++ types and their class
// metatables: the metatable reference of each registered class or enum
// (and its reverse), the lazy registrars of types registered on first push,
// the generic definitions that have a class table, and the interned enum
// values. Pushes read it to pick a metatable; the registrar fills it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <lua.hpp>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"

namespace moon::lua {

class LuaTypeMap {
 public:
  // Where the warning about a type pushed with a base's metatable goes;
  // without one, to the engine's Debug log.
  using WarningFunction = std::function<void(const std::string& line)>;

  explicit LuaTypeMap(WarningFunction warn = nullptr) : warn_(std::move(warn)) {}
  LuaTypeMap(const LuaTypeMap&) = delete;
  LuaTypeMap& operator=(const LuaTypeMap&) = delete;

  void SetWarning(WarningFunction warn) { warn_ = std::move(warn); }

  // The type's own metatable reference, -1 when it was never registered.
  std::int32_t GetMetaReference(const core::TypeInfo* type) const {
    auto it = metatableByType_.find(type);
    return it == metatableByType_.end() ? -1 : it->second;
  }
  // The reference of the nearest registered base (System.Object's at
  // worst); warns once per type.
  std::int32_t GetMissMetaReference(const core::TypeInfo* type);
  // The base whose class table a type without one uses: a generic type's
  // registered definition, else its base type (none above the value-type
  // root and above a static class).
  const core::TypeInfo* GetBaseType(const core::TypeInfo* type) const;
  const core::TypeInfo* GetTypeByRef(std::int32_t reference) const;
  // LuaError when the type or the reference is bound already.
  void BindTypeRef(std::int32_t reference, const core::TypeInfo& type);

  // Lazy registrars: run on the first push of an object of the type.
  void BindPreModule(const core::TypeInfo& type, lua_CFunction registrar) { preloadByType_[&type] = registrar; }
  lua_CFunction GetPreModule(const core::TypeInfo* type) const {
    auto it = preloadByType_.find(type);
    return it == preloadByType_.end() ? nullptr : it->second;
  }
  bool HasPreModule(const core::TypeInfo* type) const { return preloadByType_.count(type) != 0; }

  // The interned boxed enum value equal to `value` (one object per value).
  std::shared_ptr<core::Object> GetEnumObject(const core::EnumValue& value);

  // Every bound metatable reference, for the owner to release.
  template <class F>
  void ForEachMetatable(F&& f) const {
    for (const auto& entry : metatableByType_) f(entry.second);
  }
  // Empties every map.
  void Clear();

 private:
  struct EnumKey {
    const core::TypeInfo* type;
    std::int64_t value;
    friend bool operator<(const EnumKey& a, const EnumKey& b) {
      return a.type != b.type ? a.type < b.type : a.value < b.value;
    }
  };

  void Warn(const std::string& line) const;

  std::unordered_map<const core::TypeInfo*, std::int32_t> metatableByType_;
  std::map<EnumKey, std::shared_ptr<core::Object>> enumValues_;
  std::unordered_map<const core::TypeInfo*, lua_CFunction> preloadByType_;
  std::unordered_map<std::int32_t, const core::TypeInfo*> typeByMetatable_;
  std::unordered_set<const core::TypeInfo*> genericDefinitions_;
  std::unordered_set<const core::TypeInfo*> warnedTypes_;
  WarningFunction warn_;
};

}  // namespace moon::lua
