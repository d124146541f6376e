// MeshRenderer: draws the mesh of the MeshFilter on its object.
#pragma once

#include "engine/render/Renderer.h"

namespace moon::engine {

class MeshRenderer final : public Renderer {
  MOON_OBJECT(MeshRenderer)

 public:
  MeshRenderer() = default;
  const Mesh* drawnMesh() const override;
};

}  // namespace moon::engine
