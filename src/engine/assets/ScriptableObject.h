// ScriptableObject: a data asset, an engine object that lives outside any
// scene and holds only its declared serialized fields. A type is registered
// once with how it is made and its fields; that one declaration serves
// CreateInstance, the stored form below, bundles and Resources.
//
// Stored form, version 1 (little-endian; strings are u32 length + bytes):
//   magic "MPSO", u16 version 1, u16 reserved 0, string type full name,
//   string object name, u32 field count F, then F fields: string name,
//   u8 kind, value (the kinds and values of PrefabFormat.h). A data asset
//   stands alone, so a reference field must be empty (both indices
//   0xFFFFFFFF). Nothing may follow the last field.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/TypeInfo.h"
#include "engine/EngineObject.h"
#include "engine/scene/SerializedField.h"

namespace moon::engine {

class ScriptableObject : public EngineObject {
  MOON_OBJECT(ScriptableObject)

 public:
  using Make = std::shared_ptr<ScriptableObject> (*)();

  static constexpr char kMagic[4] = {'M', 'P', 'S', 'O'};
  static constexpr std::uint16_t kVersion = 1;

  // `type` made by `make`, with the fields it adds to its base's (a base
  // registered earlier keeps its own). A name used twice, or a type that is
  // no ScriptableObject, is an ArgumentError; registering again replaces.
  static void Register(const core::TypeInfo& type, Make make, std::vector<SerializedField> fields);
  template <typename T>
  static void Register(std::vector<SerializedField> fields) {
    Register(core::TypeOf<T>(), [] { return std::static_pointer_cast<ScriptableObject>(std::make_shared<T>()); },
             std::move(fields));
  }
  // The registered type with this name or full name; none otherwise.
  static const core::TypeInfo* Find(std::string_view typeName);
  // Every field of `type`, its bases' first.
  static std::vector<std::shared_ptr<const SerializedField>> FieldsOf(const core::TypeInfo& type);

  // A new instance of the named registered type; ArgumentError otherwise.
  static std::shared_ptr<ScriptableObject> CreateInstance(std::string_view typeName);

  // The stored form of `object`; a non-empty reference is an ArgumentError.
  static std::vector<std::uint8_t> Encode(const ScriptableObject& object);
  // A new instance read from its stored form; FormatError when damaged, of
  // an unregistered type, or naming a field the type does not have.
  static std::shared_ptr<ScriptableObject> Decode(std::span<const std::uint8_t> bytes, std::string_view source);

 protected:
  ScriptableObject() = default;
};

}  // namespace moon::engine
