/*
 * Makes GameObject usable from Lua: scripts can create objects, read and change them, find them
 * and reach their components. Plain members are bound straight to the engine class, while small
 * free functions stand in where creation goes through a factory or a component is looked up by its
 * type name. BindGameObject ties both kinds to their script names in one chain.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/scene/ComponentFactory.h"
#include "engine/scene/GameObject.h"

namespace moon::bindings {

namespace {

using engine::EngineObject;
using engine::GameObject;

// Both constructor forms go through GameObject::Create, so a script-made object is created the
// same way with or without a name.
std::shared_ptr<GameObject> CreateGameObject0() { return GameObject::Create(); }
std::shared_ptr<GameObject> CreateGameObject1(std::string name) { return GameObject::Create(std::move(name)); }
// Components by type name, as scripts name them.
std::shared_ptr<engine::Component> AddComponent(GameObject& go, std::string_view typeName) {
  return engine::ComponentFactory::Add(go, typeName);
}
std::shared_ptr<engine::Component> GetComponent(GameObject& go, std::string_view typeName) {
  return engine::FindComponentByTypeName(go, typeName);
}

}  // namespace

void BindGameObject(lua::Registrar& registrar) {
  // A property given one function has no setter: transform, activeSelf and activeInHierarchy are
  // read-only, and scripts change activity through SetActive.
  ClassBinder<GameObject>(registrar)
      .Constructor<&CreateGameObject0, &CreateGameObject1>()
      .Property<&EngineObject::name, &GameObject::SetName>("name")
      .Property<&GameObject::transform>("transform")
      .Property<&GameObject::layer, &GameObject::SetLayer>("layer")
      .Property<&GameObject::tag, &GameObject::SetTag>("tag")
      .Property<&GameObject::activeSelf>("activeSelf")
      .Property<&GameObject::activeInHierarchy>("activeInHierarchy")
      .Method<&GameObject::SetActive>("SetActive")
      .Method<&GameObject::CompareTag>("CompareTag")
      .Method<&AddComponent>("AddComponent")
      .Method<&GetComponent>("GetComponent")
      .StaticMethod<&GameObject::Find>("Find")
      .StaticMethod<&GameObject::FindWithTag>("FindWithTag");
}

}  // namespace moon::bindings
