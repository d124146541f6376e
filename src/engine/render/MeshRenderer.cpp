#include "engine/render/MeshRenderer.h"

#include "engine/render/MeshFilter.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(MeshRenderer, "UnityEngine", Renderer, Sealed)

const Mesh* MeshRenderer::drawnMesh() const {
  GameObject* go = gameObjectRaw();
  if (go == nullptr) return nullptr;
  // Without copying the filter's handle: this runs per renderer per frame.
  for (const auto& c : go->components())
    if (auto* filter = dynamic_cast<const MeshFilter*>(c.get()); filter && !filter->IsDestroyed())
      return filter->sharedMesh().get();
  return nullptr;
}

}  // namespace moon::engine
