#include "engine/eventsystems/BaseRaycaster.h"

#include <algorithm>

namespace moon::engine {

MOON_DEFINE_TYPE(BaseRaycaster, "UnityEngine.EventSystems", MonoBehaviour, Abstract)

namespace {

std::vector<BaseRaycaster*>& Raycasters() {
  static std::vector<BaseRaycaster*> list;
  return list;
}

}  // namespace

BaseRaycaster::~BaseRaycaster() { std::erase(Raycasters(), this); }

const std::vector<BaseRaycaster*>& BaseRaycaster::All() { return Raycasters(); }

void BaseRaycaster::OnEnable() {
  if (std::find(Raycasters().begin(), Raycasters().end(), this) == Raycasters().end()) Raycasters().push_back(this);
}

void BaseRaycaster::OnDisable() { std::erase(Raycasters(), this); }

}  // namespace moon::engine
