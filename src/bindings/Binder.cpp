// The engine core as scripts see it: the list of the engine's binding
// files, inside the engine module the base registration opened first.
#include "bindings/Binder.h"

#include "bindings/DateTimeValue.h"
#include "bindings/detail/EngineBindings.h"

namespace moon::bindings {

namespace {

constexpr const char* kEngineModule = "UnityEngine";

}  // namespace

// Modules nest, so each BeginModule here needs its own EndModule, and a class lands in the module
// that is open when its Bind function runs. Moving a Bind call past one of these lines changes
// where scripts find the class.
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
  BindResources(registrar);
  BindShader(registrar);
  BindMaterial(registrar);
  BindMesh(registrar);
  BindMeshFilter(registrar);
  BindRenderer(registrar);
  BindMeshRenderer(registrar);
  BindCamera(registrar);
  BindAudioClip(registrar);
  BindAudioSource(registrar);
  BindAudioListener(registrar);
  BindMicrophone(registrar);
  BindInput(registrar);
  BindMessages(registrar);
  BindAnimation(registrar);
  // Opened while UnityEngine is still open, so the scene manager sits one level down, in
  // UnityEngine.SceneManagement; the EndModule after it returns to UnityEngine for the classes
  // that follow.
  registrar.BeginModule("SceneManagement");
  BindSceneManager(registrar);
  registrar.EndModule();
  BindUi(registrar);
  BindDropdownInput(registrar);
  BindGUI(registrar);
  BindEventSystem(registrar);
  BindUiControls(registrar);
  BindScroll(registrar);
  BindCollider(registrar);
  BindBoxCollider(registrar);
  BindSphereCollider(registrar);
  BindCapsuleCollider(registrar);
  BindMeshCollider(registrar);
  BindCharacterController(registrar);
  BindRigidbody(registrar);
  BindSpringJoint(registrar);
  BindPhysics(registrar);
  registrar.EndModule();
  // UnityEngine is closed by now, so System becomes its sibling, not a module inside it.
  registrar.BeginModule("System");
  BindDateTime(registrar);
  registrar.EndModule();
  // Closes the unnamed outer module opened first.
  registrar.EndModule();
}

}  // namespace moon::bindings
