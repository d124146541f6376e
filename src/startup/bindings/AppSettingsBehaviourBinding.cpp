// AppSettingsBehaviour as scripts see it: the calls that restart or end the
// game, the shared start-up texts, the main module's name and the stage
// (read only).
#include <string>

#include "bindings/Binding.h"
#include "startup/AppSettingsBehaviour.h"
#include "startup/bindings/StartupBindings.h"

namespace moon::startup {

namespace {

int Stage() { return static_cast<int>(AppSettingsBehaviour::GetStartupStage()); }

}  // namespace

void BindAppSettingsBehaviour(lua::Registrar& registrar) {
  using S = AppSettingsBehaviour;
  bindings::ClassBinder<S>(registrar)
      .StaticMethod<&S::ResetStartup>("ResetStartup")
      .StaticMethod<&S::RunGcThen>("RunGcThen")
      .StaticMethod<&S::Quit>("Quit")
      .StaticMethod<&S::EnableLogFile>("EnableLogFile")
      .StaticProperty<&bindings::VariableGet<&S::startupConfigText>, &bindings::VariableSet<&S::startupConfigText>>("startupConfigText")
      .StaticProperty<&bindings::VariableGet<&S::startupValue1>, &bindings::VariableSet<&S::startupValue1>>("startupValue1")
      .StaticProperty<&bindings::VariableGet<&S::startupValue2>, &bindings::VariableSet<&S::startupValue2>>("startupValue2")
      .StaticProperty<&bindings::VariableGet<&S::spareText>, &bindings::VariableSet<&S::spareText>>("spareText")
      .StaticProperty<&Stage>("stage")
      .Property<&S::GetMainModuleName, &S::SetMainModuleName>("mainModuleName");
}

}  // namespace moon::startup
