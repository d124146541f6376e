#include "app/bindings/AppBindings.h"

#include "app/LuaCallTest.h"
#include "bindings/Binding.h"

namespace moon::app {

void BindLuaCallTest(lua::Registrar& registrar) {
  // MonoBehaviour has no class table of its own: the chain goes on to
  // Behaviour's, bound before.
  bindings::ClassBinder<LuaCallTest>(registrar)
      .Property<&LuaCallTest::secondUrl, &LuaCallTest::SetSecondUrl>("secondUrl")
      .Property<&LuaCallTest::thirdUrl>("thirdUrl");
}

}  // namespace moon::app
