#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/scene/GameObject.h"

namespace moon::bindings {

namespace {

using engine::EngineObject;
using engine::GameObject;

std::shared_ptr<GameObject> CreateGameObject0() { return GameObject::Create(); }
std::shared_ptr<GameObject> CreateGameObject1(std::string name) { return GameObject::Create(std::move(name)); }

}  // namespace

void BindGameObject(lua::Registrar& registrar) {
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
      .StaticMethod<&GameObject::Find>("Find")
      .StaticMethod<&GameObject::FindWithTag>("FindWithTag");
}

}  // namespace moon::bindings
