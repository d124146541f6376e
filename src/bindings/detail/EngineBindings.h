// The engine classes and static libraries bound for scripts, one function
// per binding file under bindings/engine/; Binder::Bind calls them in order
// inside the engine module.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::bindings {

void BindEngineObject(lua::Registrar& registrar);
void BindGameObject(lua::Registrar& registrar);
void BindComponent(lua::Registrar& registrar);
void BindTransform(lua::Registrar& registrar);
void BindBehaviour(lua::Registrar& registrar);
void BindTime(lua::Registrar& registrar);
void BindApplication(lua::Registrar& registrar);
void BindResources(lua::Registrar& registrar);
void BindShader(lua::Registrar& registrar);
void BindMaterial(lua::Registrar& registrar);
void BindMesh(lua::Registrar& registrar);
void BindMeshFilter(lua::Registrar& registrar);
void BindRenderer(lua::Registrar& registrar);
void BindMeshRenderer(lua::Registrar& registrar);
void BindCamera(lua::Registrar& registrar);
void BindUi(lua::Registrar& registrar);
void BindGUI(lua::Registrar& registrar);

}  // namespace moon::bindings
