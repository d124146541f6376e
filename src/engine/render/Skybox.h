// Skybox: a camera's own sky material, in place of RenderSettings.skybox.
#pragma once

#include <memory>

#include "engine/render/Material.h"
#include "engine/scene/Behaviour.h"

namespace moon::engine {

class Skybox final : public Behaviour {
  MOON_OBJECT(Skybox)

 public:
  Skybox() = default;
  const std::shared_ptr<Material>& material() const { return material_; }
  void SetMaterial(std::shared_ptr<Material> m) { material_ = std::move(m); }

 private:
  std::shared_ptr<Material> material_;
};

inline MOON_DEFINE_TYPE(Skybox, "UnityEngine", Behaviour, Sealed)

}  // namespace moon::engine
