/*
 * Keeps one list of the enabled raycasters: OnEnable appends, OnDisable and the destructor erase,
 * so a raw pointer can be checked against it.
 */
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

// Compares addresses without dereferencing the argument, so it may point to a destroyed raycaster.
// Callers must use the returned pointer, not their own.
BaseRaycaster* BaseRaycaster::Live(const BaseRaycaster* raycaster) {
  if (!raycaster) return nullptr;
  const auto& all = Raycasters();
  auto it = std::find(all.begin(), all.end(), raycaster);
  return it == all.end() ? nullptr : *it;
}

void BaseRaycaster::OnEnable() {
  if (std::find(Raycasters().begin(), Raycasters().end(), this) == Raycasters().end()) Raycasters().push_back(this);
}

void BaseRaycaster::OnDisable() { std::erase(Raycasters(), this); }

}  // namespace moon::engine
