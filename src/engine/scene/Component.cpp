/*
 * Answers for the attached object through a raw back pointer, giving null, an empty tag or false
 * when there is none.
 */
#include "engine/scene/Component.h"

#include "core/TypeInfo.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Component, "UnityEngine", EngineObject)

Component::~Component() = default;

std::shared_ptr<GameObject> Component::gameObject() const {
  // The back pointer owns nothing, so shared ownership is taken from the object itself and cast to
  // GameObject.
  return gameObject_ ? std::static_pointer_cast<GameObject>(gameObject_->shared_from_this()) : nullptr;
}

std::shared_ptr<Transform> Component::transform() const {
  return gameObject_ ? gameObject_->transform() : nullptr;
}

const std::string& Component::tag() const {
  // Static because the function returns a reference, which must outlive the call.
  static const std::string kNone;
  return gameObject_ ? gameObject_->tag() : kNone;
}

bool Component::CompareTag(std::string_view tag) const { return gameObject_ && gameObject_->CompareTag(tag); }

}  // namespace moon::engine
