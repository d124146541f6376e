// LuaEventTrigger as scripts see it: context, AddHandler(name, fn) and
// Trigger(name); a Lua error in the handler reaches the calling script.
#include "bindings/Binding.h"
#include "components/LuaEventTrigger.h"
#include "components/bindings/ComponentsBindings.h"

namespace moon::components {

void BindLuaEventTrigger(lua::Registrar& registrar) {
  using T = LuaEventTrigger;
  bindings::ClassBinder<T>(registrar)
      .Method<&T::AddHandler>("AddHandler")
      .Method<&T::Trigger>("Trigger")
      .Property<&T::context, &T::SetContext>("context");
}

}  // namespace moon::components
