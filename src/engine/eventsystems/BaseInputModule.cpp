/*
 * Shared groundwork for input modules: picks a usable hit, turns axis values into a direction and
 * moves the hover state from one object to another. HandlePointerExitAndEnter keeps pointerEnter
 * and hovered in step with the exit and enter events it sends, and FindCommonRoot tells it where
 * to stop climbing. The event data getters build one object on first use and hand it out again, so
 * a caller's values last only until the next call.
 */
#include "engine/eventsystems/BaseInputModule.h"

#include <algorithm>
#include <cmath>

#include "engine/eventsystems/EventSystem.h"
#include "engine/eventsystems/ExecuteEvents.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(BaseInputModule, "UnityEngine.EventSystems", MonoBehaviour, Abstract)

EventSystem* BaseInputModule::eventSystem() const {
  auto system = GetComponent<EventSystem>();
  return system.get();
}

void BaseInputModule::OnEnable() {}
void BaseInputModule::OnDisable() {}

// Does no sorting: the order of the candidates decides, as EventSystem::RaycastAll leaves them.
// With no live object the result has a null gameObject.
RaycastResult BaseInputModule::FindFirstRaycast(const std::vector<RaycastResult>& candidates) {
  for (const RaycastResult& r : candidates)
    if (ExecuteEvents::Alive(r.gameObject)) return r;
  return {};
}

// Squared lengths make the dead zone a circle: (0.5, 0.4) gives 0.41 against 0.36 and is Right.
// Equal axes count as vertical, so (0.7, 0.7) is Up.
MoveDirection BaseInputModule::DetermineMoveDirection(float x, float y, float deadZone) {
  if (x * x + y * y < deadZone * deadZone) return MoveDirection::None;
  if (std::fabs(x) > std::fabs(y)) return x > 0 ? MoveDirection::Right : MoveDirection::Left;
  return y > 0 ? MoveDirection::Up : MoveDirection::Down;
}

std::shared_ptr<GameObject> BaseInputModule::FindCommonRoot(const std::shared_ptr<GameObject>& a,
                                                            const std::shared_ptr<GameObject>& b) {
  if (!ExecuteEvents::Alive(a) || !ExecuteEvents::Alive(b)) return nullptr;
  for (auto ta = a->transform(); ta; ta = ta->parent())
    for (auto tb = b->transform(); tb; tb = tb->parent())
      if (ta == tb) return ta->gameObject();
  return nullptr;
}

void BaseInputModule::HandlePointerExitAndEnter(PointerEventData& data, const std::shared_ptr<GameObject>& newEnter) {
  const bool leaving = !ExecuteEvents::Alive(newEnter);
  if (leaving || !ExecuteEvents::Alive(data.pointerEnter)) {
    // Moved out first, so handlers that touch data.hovered cannot disturb the loop.
    auto hovered = std::move(data.hovered);
    data.hovered.clear();
    for (auto& go : hovered) ExecuteEvents::Execute(go, data, ExecuteEvents::pointerExitHandler);
    if (leaving) {
      data.pointerEnter = nullptr;
      return;
    }
  }
  if (data.pointerEnter == newEnter) return;
  // Moving from one child of a panel to its sibling, the panel is the common root and hears
  // nothing. With a null root both walks run to the top.
  const auto commonRoot = FindCommonRoot(data.pointerEnter, newEnter);
  if (ExecuteEvents::Alive(data.pointerEnter)) {
    for (auto t = data.pointerEnter->transform(); t; t = t->parent()) {
      auto go = t->gameObject();
      if (go == commonRoot) break;
      ExecuteEvents::Execute(go, data, ExecuteEvents::pointerExitHandler);
      std::erase(data.hovered, go);
    }
  }
  data.pointerEnter = newEnter;
  for (auto t = newEnter->transform(); t; t = t->parent()) {
    auto go = t->gameObject();
    if (go == commonRoot) break;
    ExecuteEvents::Execute(go, data, ExecuteEvents::pointerEnterHandler);
    data.hovered.push_back(go);
  }
}

// Reset clears the used mark, or the last event's Use would carry over into this one.
BaseEventData& BaseInputModule::GetBaseEventData() {
  if (!baseEventData_) baseEventData_ = std::make_shared<BaseEventData>(eventSystem());
  baseEventData_->Reset();
  return *baseEventData_;
}

AxisEventData& BaseInputModule::GetAxisEventData(float x, float y, float deadZone) {
  if (!axisEventData_) axisEventData_ = std::make_shared<AxisEventData>(eventSystem());
  axisEventData_->Reset();
  axisEventData_->moveVector = {x, y};
  axisEventData_->moveDir = DetermineMoveDirection(x, y, deadZone);
  return *axisEventData_;
}

}  // namespace moon::engine
