// The components layer's classes bound for scripts, and the list that binds
// them into the global table after the sdk layer's.
#pragma once

#include "lua/runtime/Registrar.h"

namespace moon::components {

void BindAudioManager(lua::Registrar& registrar);
void BindCutsceneSequence(lua::Registrar& registrar);
void BindGameEventHub(lua::Registrar& registrar);
void BindLuaEventTrigger(lua::Registrar& registrar);
void BindLuaUtil(lua::Registrar& registrar);
void BindPath(lua::Registrar& registrar);

void BindComponents(lua::Registrar& registrar);

}  // namespace moon::components
