// The app layer's classes bound for scripts: one function per class, and
// the list that binds them all into the global table, after the engine's
// (bindings::Binder) and before the first script.
#pragma once

#include <memory>

#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/Registrar.h"

namespace moon::app {

void BindStringConstants(lua::Registrar& registrar);
void BindLuaCallTest(lua::Registrar& registrar);
void BindEmptyFacade(lua::Registrar& registrar);
void BindImageLoadedCallback(lua::Registrar& registrar);
void BindLuaStubBehaviour(lua::Registrar& registrar);

void BindApp(lua::Registrar& registrar);

class ImageLoadedCallback;
// A callback that calls the script's function with the texture; for the
// layers above that take one from scripts.
std::shared_ptr<ImageLoadedCallback> MakeImageLoadedCallback(std::shared_ptr<lua::LuaFunctionRef> function);

}  // namespace moon::app
