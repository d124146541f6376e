/*
 * Runs the event loop of a scene: the current system picks one input module per update and lets it
 * process input, while RaycastAll and the selection calls serve that module. Enabled systems share
 * one list whose last entry is current. The flags selecting_ and raycasting_ mark calls in
 * progress, because handlers and raycasters can call back into the system.
 */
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

// Erasing first moves a listed system to the back instead of listing it twice: with A and B
// listed, SetCurrent(A) leaves B, A. Null changes nothing.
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
  const auto data = std::make_shared<BaseEventData>(this);
  SetSelectedGameObject(selected, *data);
}

void EventSystem::SetSelectedGameObject(const std::shared_ptr<GameObject>& selected, BaseEventData& pointer) {
  // Set while the handlers below run, so a handler that selects something else is refused here.
  if (selecting_) {
    Debug::LogError("Attempting to select " + (selected ? selected->name() : std::string("null")) +
                    " while already selecting an object.");
    return;
  }
  if (selected == selected_) return;
  selecting_ = true;
  // The copy keeps the old object alive through its deselect handlers. They still see it as
  // selected; the select handlers see the new one.
  auto old = selected_;
  ExecuteEvents::Execute(old, pointer, ExecuteEvents::deselectHandler);
  selected_ = selected;
  ExecuteEvents::Execute(selected_, pointer, ExecuteEvents::selectHandler);
  selecting_ = false;
}

namespace {

// Nearest first; see RaycastAll.
bool Before(const RaycastResult& a, const RaycastResult& b) {
  // Module priorities count only between two different, known modules; otherwise the hits' own
  // fields decide.
  if (a.module != b.module && a.module && b.module) {
    if (a.module->sortOrderPriority() != b.module->sortOrderPriority())
      return a.module->sortOrderPriority() > b.module->sortOrderPriority();
    if (a.module->renderOrderPriority() != b.module->renderOrderPriority())
      return a.module->renderOrderPriority() > b.module->renderOrderPriority();
  }
  if (a.sortingLayer != b.sortingLayer) return a.sortingLayer > b.sortingLayer;
  if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
  // Depth is compared only within one module. There, depth 5 goes before depth 2 even when it is
  // farther away.
  if (a.depth != b.depth && a.module == b.module) return a.depth > b.depth;
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.index < b.index;
}

}  // namespace

void EventSystem::RaycastAll(const PointerEventData& eventData, std::vector<RaycastResult>& raycastResults) const {
  raycastResults.clear();
  // A raycaster may be disabled by what it hits; walk a copy, kept from
  // call to call (a nested call makes its own).
  std::vector<BaseRaycaster*> nested;
  std::vector<BaseRaycaster*>& raycasters = raycasting_ ? nested : raycasterScratch_;
  // Only the outermost call clears the flag. If a nested one did, the next nested call would
  // overwrite raycasterScratch_ while the outer loop walks it.
  const bool outer = !raycasting_;
  raycasting_ = true;
  raycasters.assign(BaseRaycaster::All().begin(), BaseRaycaster::All().end());
  try {
    // Live must come first: an earlier raycaster may have destroyed this one, and the copied
    // pointer would then dangle.
    for (BaseRaycaster* r : raycasters)
      if (BaseRaycaster::Live(r) && r->isActiveAndEnabled()) r->Raycast(eventData, raycastResults);
  } catch (...) {
    if (outer) raycasting_ = false;
    throw;
  }
  if (outer) raycasting_ = false;
  // Stable insertion sort: each raycaster's results come nearly in order,
  // and std::stable_sort would take a buffer from the heap every frame.
  for (std::size_t i = 1; i < raycastResults.size(); ++i) {
    if (!Before(raycastResults[i], raycastResults[i - 1])) continue;
    RaycastResult moving = std::move(raycastResults[i]);
    std::size_t j = i;
    // With distances 1, 3, 2 and all else equal, the 3 moves up one slot and the 2 lands between.
    // Ties do not move, which keeps the sort stable.
    for (; j > 0 && Before(moving, raycastResults[j - 1]); --j) raycastResults[j] = std::move(raycastResults[j - 1]);
    raycastResults[j] = std::move(moving);
  }
}

bool EventSystem::IsPointerOverGameObject(int pointerId) const {
  return currentModule_ && currentModule_->IsPointerOverGameObject(pointerId);
}

void EventSystem::ChangeEventModule(BaseInputModule* module) {
  if (module == currentModule_) return;
  if (currentModule_) currentModule_->DeactivateModule();
  if (module) module->ActivateModule();
  // Assigned last, so the old module still counts as current during both callbacks.
  currentModule_ = module;
}

void EventSystem::Update() {
  if (current() != this) return;
  UpdateModules();
}

void EventSystem::UpdateModules() {
  // Kept from frame to frame; a module's callbacks may change the list.
  std::vector<std::shared_ptr<BaseInputModule>>& modules = modules_;
  // The shared pointers collected here keep the modules alive while their callbacks run.
  modules.clear();
  if (auto go = gameObject()) {
    for (const auto& c : go->components())
      if (auto m = std::dynamic_pointer_cast<BaseInputModule>(c); m && m->isActiveAndEnabled()) modules.push_back(std::move(m));
  }
  for (auto& m : modules) m->UpdateModule();
  // A current module that was disabled or removed is no longer in the list, so it is dropped
  // before a new one is chosen.
  if (currentModule_ && std::none_of(modules.begin(), modules.end(),
                                     [&](const auto& m) { return m.get() == currentModule_; }))
    ChangeEventModule(nullptr);
  bool changed = false;
  // The first willing module in component order wins, even over a current one further down.
  for (auto& m : modules) {
    if (m->IsModuleSupported() && m->ShouldActivateModule()) {
      if (currentModule_ != m.get()) ChangeEventModule(m.get());
      changed = true;
      break;
    }
  }
  // Falls back to the first supported module only when there is no current one; a current module
  // that no longer asks to be active otherwise stays.
  if (!changed && !currentModule_) {
    for (auto& m : modules)
      if (m->IsModuleSupported()) {
        ChangeEventModule(m.get());
        break;
      }
  }
  if (currentModule_) currentModule_->Process();
  // Releases the modules but keeps the vector's capacity for the next frame.
  modules.clear();
}

}  // namespace moon::engine
