/*
 * Recolours a graphic's mesh while it is being built. ModifyMesh copies the triangles out,
 * measures their bounds, multiplies each vertex colour by the gradient at its position and writes
 * the triangles back. Refresh asks the graphic for a rebuild, and Register makes the effect and
 * its fields available by name.
 */
#include "components/UiGradientEffect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/Exception.h"
#include "engine/scene/ComponentFactory.h"

namespace moon::components {

MOON_DEFINE_TYPE(UiGradientEffect, "", engine::BaseMeshEffect, Sealed)

namespace {

// Clamped to 0..1 (NaN as 0), times 255, truncated.
std::uint8_t Byte(float v) {
  // Written as a negated test because NaN fails every comparison and would slip past v <= 0.
  if (!(v > 0.0f)) return 0;
  // The cap keeps the conversion within a byte: 1.7 gives 255, and 0.5 gives 127.5, cut to 127.
  return static_cast<std::uint8_t>(std::min(v, 1.0f) * 255.0f);
}

// A flat extent (one line of text) puts every vertex at the gradient's start
// rather than dividing by zero.
float Share(float v, float min, float extent) { return extent > 0.0f ? (v - min) / extent : 0.0f; }

}  // namespace

void UiGradientEffect::ModifyMesh(engine::VertexHelper& vh) {
  if (!IsActive()) return;
  std::vector<engine::UIVertex> stream;
  vh.GetUIVertexStream(stream);
  // An empty mesh has no first vertex to start the bounds from.
  if (stream.empty()) return;

  // Starting from a real vertex instead of 0 keeps the origin out of the bounds when the mesh lies
  // away from it.
  float minX = stream[0].position.x, maxX = minX, minY = stream[0].position.y, maxY = minY;
  for (const auto& v : stream) {
    minX = std::min(minX, v.position.x);
    maxX = std::max(maxX, v.position.x);
    minY = std::min(minY, v.position.y);
    maxY = std::max(maxY, v.position.y);
  }
  const float width = maxX - minX, height = maxY - minY;

  for (auto& v : stream) {
    const engine::Color c = v.color;
    // With y running from 10 to 30, a vertex at 15 has share 0.25; under the default black to
    // white, a white vertex in Vertical mode becomes 63 in each channel.
    const engine::Color vertical = engine::Color::Lerp(bottomColor, topColor, Share(v.position.y, minY, height));
    const engine::Color horizontal = engine::Color::Lerp(leftColor, rightColor, Share(v.position.x, minX, width));
    engine::Color result;
    switch (mode) {
      case Vertical: result = c * vertical; break;
      case Horizontal: result = c * horizontal; break;
      // The gradients multiply, so the default black bottom stays black whatever the horizontal
      // colour.
      case Both: result = c * vertical * horizontal; break;
      // Continues the vertex loop, skipping the writes below.
      default: continue;
    }
    v.color.r = Byte(result.r);
    v.color.g = Byte(result.g);
    v.color.b = Byte(result.b);
  }
  // The stream holds the whole mesh, so the helper is emptied before the tinted triangles go in.
  vh.Clear();
  vh.AddUIVertexTriangleStream(stream);
}

void UiGradientEffect::Refresh() {
  // A destroyed graphic is looked up again rather than used from the cache.
  if (!graphic_ || graphic_->IsDestroyed()) graphic_ = graphic();
  if (graphic_) graphic_->SetVerticesDirty();
}

void UiGradientEffect::Register() {
  using engine::Field;
  using G = UiGradientEffect;
  engine::ComponentFactory::Register(core::TypeOf<G>(), [](engine::GameObject& go) -> std::shared_ptr<engine::Component> {
    // Checked before AddComponent, so a refused object is left unchanged.
    if (!go.GetComponent<engine::Graphic>())
      throw core::ArgumentError("UiGradientEffect needs a Graphic on \"" + go.name() + "\"");
    return go.AddComponent<G>();
  });
  // These setters only store the value; showing it on an existing mesh takes a Refresh.
  engine::ComponentFactory::DeclareFields(
      core::TypeOf<G>(),
      {Field<G>("mode", [](const G& g) { return g.mode; }, [](G& g, int v) { g.mode = v; }),
       Field<G>("topColor", [](const G& g) { return g.topColor; }, [](G& g, engine::Color v) { g.topColor = v; }),
       Field<G>("bottomColor", [](const G& g) { return g.bottomColor; },
                [](G& g, engine::Color v) { g.bottomColor = v; }),
       Field<G>("leftColor", [](const G& g) { return g.leftColor; }, [](G& g, engine::Color v) { g.leftColor = v; }),
       Field<G>("rightColor", [](const G& g) { return g.rightColor; },
                [](G& g, engine::Color v) { g.rightColor = v; })});
}

}  // namespace moon::components
