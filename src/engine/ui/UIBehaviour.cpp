/*
 * Finds the RectTransform of a component's object, swapping one in for a plain transform when
 * first asked.
 */
#include "engine/ui/UIBehaviour.h"

#include "core/TypeInfo.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(UIBehaviour, "UnityEngine.EventSystems", MonoBehaviour, Abstract)

RectTransform& RequireRectTransform(GameObject& go) {
  if (auto* r = dynamic_cast<RectTransform*>(&go.transformRef())) return *r;
  // Adding it replaces the object's transform, so transformRef is read again below; the earlier
  // reference must not be reused.
  go.AddComponent<RectTransform>();
  return static_cast<RectTransform&>(go.transformRef());
}

RectTransform* UIBehaviour::rectTransformRaw() const {
  GameObject* go = gameObjectRaw();
  return go ? &RequireRectTransform(*go) : nullptr;
}

std::shared_ptr<RectTransform> UIBehaviour::rectTransform() const {
  RectTransform* r = rectTransformRaw();
  return r ? std::static_pointer_cast<RectTransform>(r->shared_from_this()) : nullptr;
}

}  // namespace moon::engine
