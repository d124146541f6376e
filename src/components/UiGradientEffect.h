// UiGradientEffect: a mesh effect that multiplies the colour of every vertex
// its graphic makes by a vertical gradient (bottom to top), a horizontal one
// (left to right), or both, over the mesh's extents. The vertices keep their
// alpha. Needs a Graphic on the same object. Menu: "UI/Effects/Gradient Color".
#pragma once

#include <cstdint>
#include <memory>

#include "engine/math/Color.h"
#include "engine/ui/Graphic.h"

namespace moon::components {

class UiGradientEffect final : public engine::BaseMeshEffect {
  MOON_OBJECT(UiGradientEffect)

 public:
  enum Mode : std::int32_t { Vertical = 0, Horizontal = 1, Both = 2 };

  UiGradientEffect() = default;

  // Any other value leaves the colours as they are.
  std::int32_t mode = Both;
  engine::Color topColor{1, 1, 1, 1};
  engine::Color bottomColor{0, 0, 0, 1};
  engine::Color leftColor{1, 0, 0, 1};
  engine::Color rightColor{0, 0, 1, 1};

  void ModifyMesh(engine::VertexHelper& vh) override;
  // Caches the object's Graphic on first need and asks it to rebuild.
  void Refresh();

  // Registers the type for adding by name, with its stored fields; adding
  // it by name to an object without a Graphic is an ArgumentError.
  static void Register();

 private:
  std::shared_ptr<engine::Graphic> graphic_;
};

}  // namespace moon::components
