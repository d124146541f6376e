// ComponentUtil: the ways singletons and configured components are made:
// add a component and set its data and/or disable it in one call, put one
// on a fresh object at the world origin, or keep an existing one's object
// across scene loads. A component with data declares it as a public member
// `data`; a source of KeepAndGet finds its component with static Instance().
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/assets/Resources.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/scene/World.h"

namespace moon::net {

template <class T, class V>
concept HasData = requires(T& t, V&& v) { t.data = std::forward<V>(v); };

template <class S>
concept HasInstance = requires {
  { S::Instance() } -> std::convertible_to<std::shared_ptr<engine::Component>>;
};

class ComponentUtil {
 public:
  ComponentUtil() = delete;

  // NullReferenceError for no object; the engine's error for a destroyed one.
  template <class T, class V>
    requires HasData<T, V>
  static std::shared_ptr<T> AddWithData(const std::shared_ptr<engine::GameObject>& object, V&& value) {
    std::shared_ptr<T> component = Add<T>(object);
    component->data = std::forward<V>(value);
    return component;
  }

  template <class T>
    requires std::is_base_of_v<engine::Behaviour, T>
  static std::shared_ptr<T> AddDisabled(const std::shared_ptr<engine::GameObject>& object) {
    std::shared_ptr<T> component = Add<T>(object);
    component->SetEnabled(false);
    return component;
  }

  template <class T, class V>
    requires HasData<T, V> && std::is_base_of_v<engine::Behaviour, T>
  static std::shared_ptr<T> AddWithDataDisabled(const std::shared_ptr<engine::GameObject>& object, V&& value) {
    std::shared_ptr<T> component = AddWithData<T>(object, std::forward<V>(value));
    component->SetEnabled(false);
    return component;
  }

  // A new object named after T, at the origin, with a T added; the T read
  // back from the object (none when it did not stay).
  template <class T>
  static std::shared_ptr<T> CreateOnNewObject() {
    const std::shared_ptr<engine::GameObject> object = engine::GameObject::Create(core::TypeOf<T>().Name());
    object->transform()->SetPosition(engine::Vector3(0, 0, 0));
    object->transform()->SetRotation(engine::Quaternion::identity());
    object->AddComponent<T>();
    return object->GetComponent<T>();
  }

  // A copy of the prefab at the resource path, placed in the scene as
  // Instantiate places it; the T on the copy, or none (the copy stays). A
  // path with no prefab is Instantiate's error for a null original.
  template <class T>
  static std::shared_ptr<T> InstantiateFromResources(std::string_view path) {
    return InstantiateCopy(path)->template GetComponent<T>();
  }
  // As InstantiateFromResources, the copy kept across scene loads.
  template <class T>
  static std::shared_ptr<T> InstantiatePersistent(std::string_view path) {
    auto copy = InstantiateCopy(path);
    engine::World::DontDestroyOnLoad(copy);
    return copy->template GetComponent<T>();
  }

  // The source's component keeps its object across scene loads; the T on
  // that object, or none. NullReferenceError when the source has none.
  template <class S, class T>
    requires HasInstance<S>
  static std::shared_ptr<T> KeepAndGet() {
    auto source = S::Instance();
    if (!source || source->IsDestroyed()) throw core::NullReferenceError("KeepAndGet: the source has no component");
    engine::World::DontDestroyOnLoad(source);
    return source->template GetComponent<T>();
  }

 private:
  static std::shared_ptr<engine::GameObject> InstantiateCopy(std::string_view path) {
    auto prefab = engine::Resources::Load(path, core::TypeOf<engine::GameObject>());
    return std::static_pointer_cast<engine::GameObject>(engine::EngineObject::Instantiate(prefab));
  }

  template <class T>
  static std::shared_ptr<T> Add(const std::shared_ptr<engine::GameObject>& object) {
    if (!object) throw core::NullReferenceError("ComponentUtil: no game object to add a component to");
    return object->AddComponent<T>();
  }
};

}  // namespace moon::net
