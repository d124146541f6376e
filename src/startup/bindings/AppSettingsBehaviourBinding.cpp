// AppSettingsBehaviour as scripts see it: the calls that restart or end the
// game, the shared start-up texts, the main module's name and the stage
// (read only).
#include <string>
#include <type_traits>
#include <utility>

#include "bindings/Binding.h"
#include "startup/AppSettingsBehaviour.h"
#include "startup/bindings/StartupBindings.h"

namespace moon::startup {

namespace {

template <auto* V>
std::remove_pointer_t<decltype(V)> Get() {
  return *V;
}
template <auto* V>
void Set(std::remove_pointer_t<decltype(V)> value) {
  *V = std::move(value);
}

int Stage() { return static_cast<int>(AppSettingsBehaviour::GetStartupStage()); }

}  // namespace

void BindAppSettingsBehaviour(lua::Registrar& registrar) {
  using S = AppSettingsBehaviour;
  bindings::ClassBinder<S>(registrar)
      .StaticMethod<&S::ResetStartup>("ResetStartup")
      .StaticMethod<&S::RunGcThen>("RunGcThen")
      .StaticMethod<&S::Quit>("Quit")
      .StaticMethod<&S::EnableLogFile>("EnableLogFile")
      .StaticProperty<&Get<&S::startupConfigText>, &Set<&S::startupConfigText>>("startupConfigText")
      .StaticProperty<&Get<&S::startupValue1>, &Set<&S::startupValue1>>("startupValue1")
      .StaticProperty<&Get<&S::startupValue2>, &Set<&S::startupValue2>>("startupValue2")
      .StaticProperty<&Get<&S::spareText>, &Set<&S::spareText>>("spareText")
      .StaticProperty<&Stage>("stage")
      .Property<&S::GetMainModuleName, &S::SetMainModuleName>("mainModuleName");
}

}  // namespace moon::startup
