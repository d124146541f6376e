#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/render/MeshRenderer.h"

namespace moon::bindings {

// Every member a script uses is the Renderer's; the class table makes a
// MeshRenderer a Renderer in Lua.
void BindMeshRenderer(lua::Registrar& registrar) { ClassBinder<engine::MeshRenderer>{registrar}; }

}  // namespace moon::bindings
