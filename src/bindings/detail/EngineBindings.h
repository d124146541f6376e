// The engine classes and static libraries bound for scripts, one function
// per binding file under bindings/engine/; Binder::Bind calls them in order
// inside the engine module.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::bindings {

// The order matters for classes: ClassBinder takes as Lua base the nearest base that already has a
// class table in this VM. A class bound before its bases falls back to its direct base, even one
// that has no members of its own and would otherwise be skipped, so a new function belongs after
// those of its class's bases.
void BindEngineObject(lua::Registrar& registrar);
void BindGameObject(lua::Registrar& registrar);
void BindComponent(lua::Registrar& registrar);
void BindTransform(lua::Registrar& registrar);
void BindBehaviour(lua::Registrar& registrar);
void BindTime(lua::Registrar& registrar);
// This one makes a static library, which looks up no base, so its place among the class bindings
// does not affect their inheritance.
void BindApplication(lua::Registrar& registrar);
void BindResources(lua::Registrar& registrar);
void BindShader(lua::Registrar& registrar);
void BindMaterial(lua::Registrar& registrar);
void BindMesh(lua::Registrar& registrar);
void BindMeshFilter(lua::Registrar& registrar);
void BindRenderer(lua::Registrar& registrar);
void BindMeshRenderer(lua::Registrar& registrar);
void BindCamera(lua::Registrar& registrar);
void BindAudioClip(lua::Registrar& registrar);
void BindAudioSource(lua::Registrar& registrar);
void BindAudioListener(lua::Registrar& registrar);
void BindMicrophone(lua::Registrar& registrar);
void BindInput(lua::Registrar& registrar);
void BindMessages(lua::Registrar& registrar);
void BindAnimation(lua::Registrar& registrar);
void BindSceneManager(lua::Registrar& registrar);
void BindUi(lua::Registrar& registrar);
// Opens and closes the nested UI module itself, so it has to be called while the engine module is
// open and no class table is.
void BindDropdownInput(lua::Registrar& registrar);
void BindGUI(lua::Registrar& registrar);
void BindEventSystem(lua::Registrar& registrar);
void BindUiControls(lua::Registrar& registrar);
void BindScroll(lua::Registrar& registrar);
void BindCollider(lua::Registrar& registrar);
void BindBoxCollider(lua::Registrar& registrar);
void BindSphereCollider(lua::Registrar& registrar);
void BindCapsuleCollider(lua::Registrar& registrar);
void BindMeshCollider(lua::Registrar& registrar);
void BindCharacterController(lua::Registrar& registrar);
void BindRigidbody(lua::Registrar& registrar);
void BindSpringJoint(lua::Registrar& registrar);
void BindPhysics(lua::Registrar& registrar);

}  // namespace moon::bindings
