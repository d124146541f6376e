#include "engine/eventsystems/EventSystem.h"

#include <algorithm>

#include "engine/eventsystems/BaseInputModule.h"
#include "engine/eventsystems/BaseRaycaster.h"
#include "engine/eventsystems/ExecuteEvents.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(EventSystem, "UnityEngine.EventSystems", MonoBehaviour, Sealed)

namespace {

std::vector<EventSystem*>& Systems() {
  static std::vector<EventSystem*> list;
  return list;
}

}  // namespace

EventSystem::~EventSystem() { std::erase(Systems(), this); }

EventSystem* EventSystem::current() { return Systems().empty() ? nullptr : Systems().back(); }

void EventSystem::SetCurrent(EventSystem* system) {
  std::erase(Systems(), system);
  if (system) Systems().push_back(system);
}

void EventSystem::OnEnable() { SetCurrent(this); }
void EventSystem::OnDisable() {
  if (currentModule_) {
    currentModule_->DeactivateModule();
    currentModule_ = nullptr;
  }
  std::erase(Systems(), this);
}

std::shared_ptr<GameObject> EventSystem::currentSelectedGameObject() const {
  return ExecuteEvents::Alive(selected_) ? selected_ : nullptr;
}

void EventSystem::SetSelectedGameObject(const std::shared_ptr<GameObject>& selected) {
  BaseEventData data(this);
  SetSelectedGameObject(selected, data);
}

void EventSystem::SetSelectedGameObject(const std::shared_ptr<GameObject>& selected, BaseEventData& pointer) {
  if (selecting_) {
    Debug::LogError("Attempting to select " + (selected ? selected->name() : std::string("null")) +
                    " while already selecting an object.");
    return;
  }
  if (selected == selected_) return;
  selecting_ = true;
  auto old = selected_;
  ExecuteEvents::Execute(old, pointer, ExecuteEvents::deselectHandler);
  selected_ = selected;
  ExecuteEvents::Execute(selected_, pointer, ExecuteEvents::selectHandler);
  selecting_ = false;
}

void EventSystem::RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& raycastResults) const {
  raycastResults.clear();
  // A raycaster may be disabled by what it hits; walk a copy.
  const std::vector<BaseRaycaster*> raycasters = BaseRaycaster::All();
  for (BaseRaycaster* r : raycasters)
    if (r->isActiveAndEnabled()) r->Raycast(eventData, raycastResults);
  std::stable_sort(raycastResults.begin(), raycastResults.end(), [](const RaycastResult& a, const RaycastResult& b) {
    if (a.module != b.module && a.module && b.module) {
      if (a.module->sortOrderPriority() != b.module->sortOrderPriority())
        return a.module->sortOrderPriority() > b.module->sortOrderPriority();
      if (a.module->renderOrderPriority() != b.module->renderOrderPriority())
        return a.module->renderOrderPriority() > b.module->renderOrderPriority();
    }
    if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    if (a.depth != b.depth && a.module == b.module) return a.depth > b.depth;
    if (a.distance != b.distance) return a.distance < b.distance;
    return a.index < b.index;
  });
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  return currentModule_ && currentModule_->IsPointerOverGameObject(pointerId);
}

void EventSystem::ChangeEventModule(BaseInputModule* module) {
  if (module == currentModule_) return;
  if (currentModule_) currentModule_->DeactivateModule();
  if (module) module->ActivateModule();
  currentModule_ = module;
}

void EventSystem::Update() {
  if (current() != this) return;
  UpdateModules();
}

void EventSystem::UpdateModules() {
  auto modules = GetComponents<BaseInputModule>();
  std::erase_if(modules, [](const auto& m) { return !m->isActiveAndEnabled(); });
  for (auto& m : modules) m->UpdateModule();
  if (currentModule_ && std::none_of(modules.begin(), modules.end(),
                                     [&](const auto& m) { return m.get() == currentModule_; }))
    ChangeEventModule(nullptr);
  bool changed = false;
  for (auto& m : modules) {
    if (m->IsModuleSupported() && m->ShouldActivateModule()) {
      if (currentModule_ != m.get()) ChangeEventModule(m.get());
      changed = true;
      break;
    }
  }
  if (!changed && !currentModule_) {
    for (auto& m : modules)
      if (m->IsModuleSupported()) {
        ChangeEventModule(m.get());
        break;
      }
  }
  if (currentModule_) currentModule_->Process();
}

}  // namespace moon::engine
