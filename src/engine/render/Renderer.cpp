/*
 * Keeps a renderer's materials and, in step with them, a flag per slot saying whether that slot is
 * the renderer's own copy. Reading through material() or materials() clones a shared slot once and
 * stores the clone in its place; the shared setters clear the flags again. ownCopies_ must always
 * be as long as materials_. Construction and destruction register and unregister the renderer with
 * the pipeline.
 */
#include "engine/render/Renderer.h"

#include "engine/render/Frustum.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderPipeline.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Renderer, "UnityEngine", Component)

Renderer::Renderer() { RenderPipeline::Register(this); }
Renderer::~Renderer() { RenderPipeline::Unregister(this); }

void Renderer::SetSharedMaterials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  ownCopies_.assign(materials_.size(), false);
}

// Replaces slot 0 only, creating it if there is none; the other slots keep their materials and
// flags.
void Renderer::SetSharedMaterial(std::shared_ptr<Material> material) {
  if (materials_.empty()) {
    materials_.push_back(std::move(material));
    ownCopies_.push_back(false);
  } else {
    materials_[0] = std::move(material);
    ownCopies_[0] = false;
  }
}

// Null slots are passed over. A slot holding "Red" becomes a clone named "Red (Instance)", and
// later calls return that same clone.
const std::vector<std::shared_ptr<Material>>& Renderer::materials() {
  for (size_t i = 0; i < materials_.size(); ++i)
    if (materials_[i] && !ownCopies_[i]) {
      materials_[i] = materials_[i]->Clone(materials_[i]->name() + " (Instance)");
      ownCopies_[i] = true;
    }
  return materials_;
}

// Marks every slot as owned, so materials() hands these back without cloning them.
void Renderer::SetMaterials(std::vector<std::shared_ptr<Material>> materials) {
  materials_ = std::move(materials);
  ownCopies_.assign(materials_.size(), true);
}

std::shared_ptr<Material> Renderer::material() {
  if (materials_.empty() || !materials_[0]) return nullptr;
  if (!ownCopies_[0]) {
    materials_[0] = materials_[0]->Clone(materials_[0]->name() + " (Instance)");
    ownCopies_[0] = true;
  }
  return materials_[0];
}

void Renderer::SetMaterial(std::shared_ptr<Material> material) {
  SetSharedMaterial(std::move(material));
  // Slot 0 exists here because SetSharedMaterial() adds it when the list is empty. A null material
  // is not marked as owned.
  ownCopies_[0] = materials_[0] != nullptr;
}

Bounds Renderer::bounds() const {
  const Mesh* mesh = drawnMesh();
  GameObject* go = gameObjectRaw();
  // Without a mesh the bounds shrink to the object's position, and without an object to the
  // origin.
  if (mesh == nullptr || go == nullptr) return Bounds(go ? go->transformRef().position() : Vector3::zero(), {});
  return TransformBounds(go->transformRef().localToWorldMatrix(), mesh->bounds());
}

}  // namespace moon::engine
