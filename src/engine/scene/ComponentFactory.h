// ComponentFactory: component types that can be made from their type name,
// as scripts (AddComponent("Camera")) and scene data name them. A type
// declares how it is made once, with Register; the engine's own types are
// declared on first use.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/TypeInfo.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SerializedField.h"

namespace moon::engine {

class ComponentFactory {
 public:
  using Make = std::shared_ptr<Component> (*)(GameObject& gameObject);

  ComponentFactory() = delete;

  // `type` made by `make`, which attaches it to the object and returns it;
  // registering a type again replaces its maker.
  static void Register(const core::TypeInfo& type, Make make);
  // T made by GameObject::AddComponent<T>().
  template <typename T>
  static void Register() {
    Register(core::TypeOf<T>(), &Attached<T>);
  }
  // T made so, with the serialized fields it adds: the one declaration that
  // lets a script behaviour be copied and stored.
  template <typename T>
  static void Register(std::vector<SerializedField> fields) {
    Register<T>();
    DeclareFields(core::TypeOf<T>(), std::move(fields));
  }
  template <typename T>
  static std::shared_ptr<Component> Attached(GameObject& gameObject) {
    return gameObject.AddComponent<T>();
  }

  // The registered type with this name ("Camera") or full name
  // ("UnityEngine.Camera"); none when no such type was registered.
  static const core::TypeInfo* Find(std::string_view typeName);
  // Whether `type` itself was registered.
  static bool IsRegistered(const core::TypeInfo& type);
  // A new component of the named type on `gameObject`; ArgumentError for a
  // name no registered type has.
  static std::shared_ptr<Component> Add(GameObject& gameObject, std::string_view typeName);
  // A new component of exactly `type` on `gameObject`; ArgumentError when
  // the type was never registered.
  static std::shared_ptr<Component> Add(GameObject& gameObject, const core::TypeInfo& type);

  // The serialized fields `type` itself adds (a base type's are declared on
  // the base); declaring again replaces the list. A name used twice in the
  // list, or already used by a base, is an ArgumentError.
  static void DeclareFields(const core::TypeInfo& type, std::vector<SerializedField> fields);
  // Every serialized field of `type`, its bases' first. Shared, so a later
  // declaration cannot pull a field from under a copy in progress.
  static std::vector<std::shared_ptr<const SerializedField>> FieldsOf(const core::TypeInfo& type);
};

// The first live component of `gameObject` whose type, or one of whose base
// types, has this name or full name; none if there is none.
std::shared_ptr<Component> FindComponentByTypeName(const GameObject& gameObject, std::string_view typeName);

}  // namespace moon::engine
