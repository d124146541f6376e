#include "app/bindings/AppBindings.h"

#include "app/LuaCallTest.h"
#include "bindings/ClassBinder.h"
#include "engine/scene/Behaviour.h"

namespace moon::app {

void BindLuaCallTest(lua::Registrar& registrar) {
  // MonoBehaviour has no class table of its own: its Lua members are those
  // of Behaviour, so the chain goes there.
  bindings::ClassBinder<LuaCallTest>(registrar, nullptr, &engine::Behaviour::StaticType())
      .Property<&LuaCallTest::secondUrl, &LuaCallTest::SetSecondUrl>("secondUrl")
      .Property<&LuaCallTest::thirdUrl>("thirdUrl");
}

}  // namespace moon::app
