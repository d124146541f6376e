// UIBehaviour: the base of the UI's components. Each lives on an object
// placed by a RectTransform; the first ask for it replaces a plain
// Transform with one.
#pragma once

#include <memory>

#include "engine/scene/MonoBehaviour.h"
#include "engine/ui/RectTransform.h"

namespace moon::engine {

class UIBehaviour : public MonoBehaviour {
  MOON_OBJECT(UIBehaviour)

 public:
  // Enabled on an active object.
  virtual bool IsActive() const { return isActiveAndEnabled(); }
  // None once detached from its object.
  std::shared_ptr<RectTransform> rectTransform() const;
  RectTransform* rectTransformRaw() const;

 protected:
  UIBehaviour() = default;
  void Awake() override { rectTransformRaw(); }
};

// The object's RectTransform, made in place of its Transform if needed.
RectTransform& RequireRectTransform(GameObject& go);

}  // namespace moon::engine
