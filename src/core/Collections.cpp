/*
 * Makes each generic collection definition the first time its accessor is called and returns that
 * same object from then on. The function-local statics own the types, which matters because the
 * registry in Assembly holds types weakly.
 */
#include "core/Collections.h"

#include <memory>

namespace moon::core {

namespace {

constexpr const char* kObjectModel = "System.Collections.ObjectModel";
constexpr const char* kGeneric = "System.Collections.Generic";

// Serves the definitions that are plain classes derived from Object.
std::shared_ptr<TypeInfo> Definition(const char* name, const char* nameSpace) {
  return TypeInfo::CreateClass(name, nameSpace, &Object::StaticType(), TypeFlags::GenericDefinition);
}

}  // namespace

const TypeInfo& Collections::ReadOnlyCollectionDefinition() {
  static const auto type = Definition("ReadOnlyCollection`1", kObjectModel);
  return *type;
}

const TypeInfo& Collections::ListDefinition() {
  static const auto type = Definition("List`1", kGeneric);
  return *type;
}

const TypeInfo& Collections::DictionaryDefinition() {
  static const auto type = Definition("Dictionary`2", kGeneric);
  return *type;
}

const TypeInfo& Collections::KeyCollectionDefinition() {
  static const auto type = Definition("Dictionary`2+KeyCollection", kGeneric);
  return *type;
}

const TypeInfo& Collections::ValueCollectionDefinition() {
  static const auto type = Definition("Dictionary`2+ValueCollection", kGeneric);
  return *type;
}

const TypeInfo& Collections::KeyValuePairDefinition() {
  // A value type needs another base and more flags than Definition gives, so this one is described
  // in full.
  static const auto type = TypeInfo::Create(TypeInfo::Desc{
      .name = "KeyValuePair`2",
      .nameSpace = kGeneric,
      .base = &TypeInfo::ValueTypeRoot(),
      .flags = TypeFlags::ValueType | TypeFlags::Sealed | TypeFlags::GenericDefinition,
  });
  return *type;
}

}  // namespace moon::core
