// GameEventHub as scripts see it: the click sound and press scale switches,
// AddListener(id, fn) with a Lua function, ClearListeners, Dispatch and
// SubmitWithoutData.
#include "bindings/Binding.h"
#include "components/GameEventHub.h"
#include "components/bindings/ComponentsBindings.h"

namespace moon::components {

void BindGameEventHub(lua::Registrar& registrar) {
  using H = GameEventHub;
  bindings::ClassBinder<H>(registrar)
      .Method<&H::AddLuaListener>("AddListener")
      .Method<&H::ClearListeners>("ClearListeners")
      .Method<&H::Dispatch>("Dispatch")
      .Method<&H::SubmitWithoutData>("SubmitWithoutData")
      .Property<&H::clickSound, &H::SetClickSound>("clickSound")
      .Property<&H::scaleOnPress, &H::SetScaleOnPress>("scaleOnPress");
}

}  // namespace moon::components
