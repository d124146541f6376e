/*
 * Exposes the engine's input state to Lua as a static library, so scripts call it without creating
 * an object. Queries such as GetAxis are functions, while values such as mousePosition are
 * properties with a getter only, so scripts can read them but not assign them. Calls go on to
 * engine::Input and nothing is stored here.
 */
#include <string>

#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/input/Input.h"

namespace moon::bindings {

namespace {

using engine::Input;

// These five pass the name on unchanged. Each gives the binder one function with a fixed
// std::string parameter to convert the script's argument to; the key, mouse and touch queries are
// bound directly.
float GetAxis(const std::string& name) { return Input::GetAxis(name); }
float GetAxisRaw(const std::string& name) { return Input::GetAxisRaw(name); }
bool GetButton(const std::string& name) { return Input::GetButton(name); }
bool GetButtonDown(const std::string& name) { return Input::GetButtonDown(name); }
bool GetButtonUp(const std::string& name) { return Input::GetButtonUp(name); }

}  // namespace

void BindInput(lua::Registrar& registrar) {
  StaticLibBinder(registrar, "Input")
      .Function<&GetAxis>("GetAxis")
      .Function<&GetAxisRaw>("GetAxisRaw")
      .Function<&GetButton>("GetButton")
      .Function<&GetButtonDown>("GetButtonDown")
      .Function<&GetButtonUp>("GetButtonUp")
      .Function<&Input::GetKey>("GetKey")
      .Function<&Input::GetKeyDown>("GetKeyDown")
      .Function<&Input::GetKeyUp>("GetKeyUp")
      .Function<&Input::GetMouseButton>("GetMouseButton")
      .Function<&Input::GetMouseButtonDown>("GetMouseButtonDown")
      .Function<&Input::GetMouseButtonUp>("GetMouseButtonUp")
      .Function<&Input::GetTouch>("GetTouch")
      .Property<&Input::anyKey>("anyKey")
      .Property<&Input::anyKeyDown>("anyKeyDown")
      .Property<&Input::mousePosition>("mousePosition")
      .Property<&Input::mouseScrollDelta>("mouseScrollDelta")
      .Property<&Input::touchCount>("touchCount")
      .Property<&Input::acceleration>("acceleration")
      .Property<&Input::inputString>("inputString");
}

}  // namespace moon::bindings
