// The engine core as scripts see it: one declaration per class, inside the
// engine module the base registration opened first.
#include "bindings/Binder.h"

#include "bindings/ClassBinder.h"
#include "bindings/StaticLibBinder.h"
#include "engine/EngineObject.h"
#include "engine/runtime/Application.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Space.h"
#include "engine/scene/Transform.h"
#include "engine/time/Time.h"

namespace moon::bindings {

namespace {

using engine::Component;
using engine::EngineObject;
using engine::GameObject;
using engine::Quaternion;
using engine::Space;
using engine::Transform;
using engine::Vector3;

constexpr const char* kEngineModule = "UnityEngine";

// C++ default arguments do not survive a function pointer: each bound arity
// is its own overload.
void Destroy1(const std::shared_ptr<EngineObject>& o) { EngineObject::Destroy(o); }
void Destroy2(const std::shared_ptr<EngineObject>& o, float delay) { EngineObject::Destroy(o, delay); }
std::shared_ptr<GameObject> CreateGameObject0() { return GameObject::Create(); }
std::shared_ptr<GameObject> CreateGameObject1(std::string name) { return GameObject::Create(std::move(name)); }
void SetParent1(Transform& t, const std::shared_ptr<Transform>& parent) { t.SetParent(parent); }
void SetParent2(Transform& t, const std::shared_ptr<Transform>& parent, bool stays) { t.SetParent(parent, stays); }
void SetParentProperty(Transform& t, const std::shared_ptr<Transform>& parent) { t.SetParent(parent); }
void Translate1(Transform& t, const Vector3& v) { t.Translate(v); }
void Translate2(Transform& t, const Vector3& v, Space space) { t.Translate(v, space); }
void Translate3(Transform& t, float x, float y, float z) { t.Translate(Vector3(x, y, z)); }
void Rotate1(Transform& t, const Vector3& eulers) { t.Rotate(eulers); }
void Rotate2(Transform& t, const Vector3& axis, float angle) { t.Rotate(axis, angle); }
void Rotate3(Transform& t, const Vector3& axis, float angle, Space space) { t.Rotate(axis, angle, space); }
void LookAtPoint(Transform& t, const Vector3& point) { t.LookAt(point); }
void LookAtPointUp(Transform& t, const Vector3& point, const Vector3& up) { t.LookAt(point, up); }
void LookAtTarget(Transform& t, const Transform& target) { t.LookAt(target); }
void LookAtTargetUp(Transform& t, const Transform& target, const Vector3& up) { t.LookAt(target, up); }

void BindEngineObject(lua::Registrar& registrar) {
  // The base registration opened this class already; the binder adds to it.
  ClassBinder<EngineObject>(registrar, nullptr, &core::Object::StaticType())
      .Property<&EngineObject::name, &EngineObject::SetName>("name")
      .Method<&EngineObject::GetInstanceID>("GetInstanceID")
      .StaticMethod<&Destroy1, &Destroy2>("Destroy")
      .StaticMethod<&EngineObject::DestroyImmediate>("DestroyImmediate");
}

void BindGameObject(lua::Registrar& registrar) {
  ClassBinder<GameObject>(registrar, nullptr, &EngineObject::StaticType())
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

void BindComponent(lua::Registrar& registrar) {
  ClassBinder<Component>(registrar, nullptr, &EngineObject::StaticType())
      .Property<&Component::gameObject>("gameObject")
      .Property<&Component::transform>("transform")
      .Property<&Component::tag>("tag")
      .Method<&Component::CompareTag>("CompareTag");
}

void BindTransform(lua::Registrar& registrar) {
  ClassBinder<Transform>(registrar, nullptr, &Component::StaticType())
      .Property<&Transform::position, &Transform::SetPosition>("position")
      .Property<&Transform::localPosition, &Transform::SetLocalPosition>("localPosition")
      .Property<&Transform::rotation, &Transform::SetRotation>("rotation")
      .Property<&Transform::localRotation, &Transform::SetLocalRotation>("localRotation")
      .Property<&Transform::eulerAngles, &Transform::SetEulerAngles>("eulerAngles")
      .Property<&Transform::localEulerAngles, &Transform::SetLocalEulerAngles>("localEulerAngles")
      .Property<&Transform::localScale, &Transform::SetLocalScale>("localScale")
      .Property<&Transform::lossyScale>("lossyScale")
      .Property<&Transform::right>("right")
      .Property<&Transform::up>("up")
      .Property<&Transform::forward>("forward")
      .Property<&Transform::parent, &SetParentProperty>("parent")
      .Property<&Transform::root>("root")
      .Property<&Transform::childCount>("childCount")
      .Method<&SetParent1, &SetParent2>("SetParent")
      .Method<&Transform::GetChild>("GetChild")
      .Method<&Transform::Find>("Find")
      .Method<&Transform::IsChildOf>("IsChildOf")
      .Method<&Transform::GetSiblingIndex>("GetSiblingIndex")
      .Method<&Transform::SetSiblingIndex>("SetSiblingIndex")
      .Method<&Transform::SetAsFirstSibling>("SetAsFirstSibling")
      .Method<&Transform::SetAsLastSibling>("SetAsLastSibling")
      .Method<&Transform::DetachChildren>("DetachChildren")
      .Method<&Translate1, &Translate2, &Translate3>("Translate")
      .Method<&Rotate1, &Rotate2, &Rotate3>("Rotate")
      .Method<&LookAtPoint, &LookAtPointUp, &LookAtTarget, &LookAtTargetUp>("LookAt")
      .Method<&Transform::TransformPoint>("TransformPoint")
      .Method<&Transform::InverseTransformPoint>("InverseTransformPoint")
      .Method<&Transform::TransformDirection>("TransformDirection")
      .Method<&Transform::InverseTransformDirection>("InverseTransformDirection")
      .Method<&Transform::TransformVector>("TransformVector")
      .Method<&Transform::InverseTransformVector>("InverseTransformVector");
}

void BindBehaviour(lua::Registrar& registrar) {
  ClassBinder<engine::Behaviour>(registrar, nullptr, &Component::StaticType())
      .Property<&engine::Behaviour::enabled, &engine::Behaviour::SetEnabled>("enabled")
      .Property<&engine::Behaviour::isActiveAndEnabled>("isActiveAndEnabled");
}

void BindTime(lua::Registrar& registrar) {
  using engine::Time;
  StaticLibBinder(registrar, "Time")
      .Property<&Time::time>("time")
      .Property<&Time::deltaTime>("deltaTime")
      .Property<&Time::unscaledTime>("unscaledTime")
      .Property<&Time::unscaledDeltaTime>("unscaledDeltaTime")
      .Property<&Time::fixedTime>("fixedTime")
      .Property<&Time::fixedDeltaTime, &Time::SetFixedDeltaTime>("fixedDeltaTime")
      .Property<&Time::maximumDeltaTime, &Time::SetMaximumDeltaTime>("maximumDeltaTime")
      .Property<&Time::timeScale, &Time::SetTimeScale>("timeScale")
      .Property<&Time::frameCount>("frameCount")
      .Property<&Time::realtimeSinceStartup>("realtimeSinceStartup")
      .Property<&Time::timeSinceLevelLoad>("timeSinceLevelLoad")
      .Property<&Time::inFixedTimeStep>("inFixedTimeStep");
}

void BindApplication(lua::Registrar& registrar) {
  using engine::Application;
  StaticLibBinder(registrar, "Application")
      .Property<&Application::persistentDataPath>("persistentDataPath")
      .Property<&Application::streamingAssetsPath>("streamingAssetsPath")
      .Property<&Application::dataPath>("dataPath")
      .Property<&Application::isPlaying>("isPlaying")
      .Property<&Application::targetFrameRate, &Application::SetTargetFrameRate>("targetFrameRate")
      .Function<&Application::Quit>("Quit");
}

}  // namespace

void ThrowNoOverload(lua_State* L, const core::TypeInfo* type, int top) {
  lua_Debug ar{};
  const char* name = "?";
  if (::lua_getstack(L, 0, &ar) && ::lua_getinfo(L, "n", &ar) && ar.name) name = ar.name;
  char message[320];
  std::snprintf(message, sizeof message, "no overload of '%s%s%s' takes these %d arguments",
                type ? type->Name().c_str() : "", type ? "." : "", name, top);
  throw core::ArgumentError(message);
}

void Binder::Bind(lua::LuaVm& vm) {
  lua::Registrar& registrar = vm.GetRegistrar();
  registrar.BeginModule(nullptr);
  registrar.BeginModule(kEngineModule);
  BindEngineObject(registrar);
  BindGameObject(registrar);
  BindComponent(registrar);
  BindTransform(registrar);
  BindBehaviour(registrar);
  BindTime(registrar);
  BindApplication(registrar);
  registrar.EndModule();
  registrar.EndModule();
}

}  // namespace moon::bindings
