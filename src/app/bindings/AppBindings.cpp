#include "app/bindings/AppBindings.h"

#include "app/LuaNamedBehaviour.h"
#include "app/ScreenSizeHelper.h"
#include "engine/scene/ComponentFactory.h"

namespace moon::app {

void BindApp(lua::Registrar& registrar) {
  // The framework's classes live in the global namespace.
  registrar.BeginModule(nullptr);
  BindStringConstants(registrar);
  BindLuaCallTest(registrar);
  BindEmptyFacade(registrar);
  BindImageLoadedCallback(registrar);
  BindLuaStubBehaviour(registrar);
  registrar.EndModule();
  // Scripts add the named behaviour by name, to give a module of theirs the
  // engine's messages (OnGUI among them).
  engine::ComponentFactory::Register<LuaNamedBehaviour>();
  ScreenSizeHelper::Register();
}

}  // namespace moon::app
