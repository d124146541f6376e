/*
 * Runs the script binders between one BeginModule and EndModule pair on the global table, then
 * registers UiGradientEffect with the component factory, which does not use the registrar.
 */
#include "components/bindings/ComponentsBindings.h"

#include "components/UiGradientEffect.h"

namespace moon::components {

void BindComponents(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindAudioManager(registrar);
  BindPath(registrar);
  BindLuaUtil(registrar);
  BindLuaEventTrigger(registrar);
  BindGameEventHub(registrar);
  BindCutsceneSequence(registrar);
  registrar.EndModule();
  // Added by name, with their stored fields.
  UiGradientEffect::Register();
}

}  // namespace moon::components
