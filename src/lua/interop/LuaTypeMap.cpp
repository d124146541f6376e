/*
 * Links managed types to metatable references in both directions and finds a substitute metatable
 * for types that have none. BindTypeRef fills the two maps together, and GetMissMetaReference
 * climbs through GetBaseType until an ancestor has a reference. Enum boxes and the record of
 * warned types are kept until Clear.
 */
#include "lua/interop/LuaTypeMap.h"

#include <cstdio>

#include "core/Boxed.h"
#include "engine/log/Debug.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/TypeNameUtil.h"

namespace moon::lua {

namespace {

constexpr const char* kBaseMetaWarning = "type %s has no class table; pushed with the metatable of %s";

}  // namespace

// A constructed generic goes to its definition first if that is registered, and the definition
// then goes on to its own base; the inequality test stops a definition from returning itself
// forever. Null ends the climb.
const core::TypeInfo* LuaTypeMap::GetBaseType(const core::TypeInfo* type) const {
  if (!type) return nullptr;
  if (type->IsGenericType()) {
    const core::TypeInfo* definition = type->GenericDefinition();
    if (definition && definition != type && genericDefinitions_.count(definition)) return definition;
    return type->BaseType();
  }
  if (type == &core::TypeInfo::ValueTypeRoot()) return nullptr;
  if (type->IsStatic() && type->BaseType() == &core::Object::StaticType()) return nullptr;
  return type->BaseType();
}

// Starts at the base, so it suits a type whose own lookup has failed. If no ancestor has a
// positive reference, Object's is used.
std::int32_t LuaTypeMap::GetMissMetaReference(const core::TypeInfo* type) {
  const core::TypeInfo* base = GetBaseType(type);
  std::int32_t reference = -1;
  while (base) {
    reference = GetMetaReference(base);
    if (reference > 0) break;
    base = GetBaseType(base);
  }
  if (!base) {
    base = &core::Object::StaticType();
    reference = GetMetaReference(base);
  }
  // The insert succeeds once per type, which limits the warning to the first miss.
  if (type && warnedTypes_.insert(type).second) {
    char line[512];
    std::snprintf(line, sizeof line, kBaseMetaWarning, TypeNameUtil::GetTypeName(*type).c_str(),
                  TypeNameUtil::GetTypeName(*base).c_str());
    Warn(line);
  }
  return reference;
}

const core::TypeInfo* LuaTypeMap::GetTypeByRef(std::int32_t reference) const {
  auto it = typeByMetatable_.find(reference);
  return it == typeByMetatable_.end() ? nullptr : it->second;
}

void LuaTypeMap::BindTypeRef(std::int32_t reference, const core::TypeInfo& type) {
  // Both directions are checked before either map is written, so a refused call changes nothing.
  if (metatableByType_.count(&type) || typeByMetatable_.count(reference)) {
    throw LuaError("the type " + type.FullName() + " or its metatable reference is registered already");
  }
  metatableByType_.emplace(&type, reference);
  typeByMetatable_.emplace(reference, &type);
  if (type.IsGenericTypeDefinition()) genericDefinitions_.insert(&type);
}

// Equal enum values share one box, made on first request.
std::shared_ptr<core::Object> LuaTypeMap::GetEnumObject(const core::EnumValue& value) {
  auto& slot = enumValues_[EnumKey{value.type, value.value}];
  if (!slot) slot = core::Box(value);
  return slot;
}

void LuaTypeMap::Clear() {
  metatableByType_.clear();
  typeByMetatable_.clear();
  enumValues_.clear();
  preloadByType_.clear();
  genericDefinitions_.clear();
  // Forgetting these lets each type warn again.
  warnedTypes_.clear();
}

void LuaTypeMap::Warn(const std::string& line) const {
  if (warn_) {
    warn_(line);
  } else {
    engine::Debug::Write(engine::LogType::Warning, line);
  }
}

}  // namespace moon::lua
