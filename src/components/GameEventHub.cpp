/*
 * Routes UI events to the listeners stored under their event number. Every engine handler goes
 * through DispatchWith, which stores the event data before Dispatch runs, so a listener can read
 * it from the hub it is handed. Click and press handlers start their sound or scale tween before
 * that dispatch. Press scaling works from the rest scale, which must be captured before the first
 * press; Awake does so. Destruction ends the tween and drops both listener maps.
 */
#include "components/GameEventHub.h"

#include <algorithm>
#include <exception>

#include "components/AudioManager.h"
#include "components/util/ScaleTween.h"
#include "core/Exception.h"
#include "engine/eventsystems/EventData.h"
#include "engine/log/Debug.h"
#include "engine/scene/Transform.h"

namespace moon::components {

MOON_DEFINE_TYPE(GameEventHub, "", engine::MonoBehaviour, Sealed)

void GameEventHub::AddListener(std::int32_t id, Listener listener) {
  // Refused here because Dispatch dereferences every stored listener without a check of its own.
  if (!listener) throw core::ArgumentError("GameEventHub.AddListener: the listener is none");
  auto& list = listeners_[id];
  if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(std::move(listener));
}

void GameEventHub::AddLuaListener(std::int32_t id, std::shared_ptr<lua::LuaFunctionRef> function) {
  if (!function) throw core::ArgumentError("GameEventHub.AddListener: the function is nil");
  auto& list = luaListeners_[id];
  // Compared through LuaRef::Equals, not by pointer, so a second reference object for a function
  // already listed adds nothing and the function keeps its first place.
  for (const auto& f : list)
    if (lua::LuaRef::Equals(f.get(), function.get())) return;
  list.push_back(std::move(function));
}

void GameEventHub::ClearListeners() {
  listeners_.clear();
  luaListeners_.clear();
}

void GameEventHub::Dispatch(std::int32_t id) {
  // Copies: a listener may add or clear listeners while the event runs.
  if (auto it = listeners_.find(id); it != listeners_.end()) {
    // The copied shared pointers also keep each listener alive if it is removed while it runs.
    const std::vector<Listener> snapshot = it->second;
    for (const Listener& listener : snapshot) {
      try {
        (*listener)(*this);
      } catch (...) {
        engine::Debug::LogException(std::current_exception());
      }
    }
  }
  // Looked up only after the managed listeners have run, so their changes count at once: one that
  // calls ClearListeners silences this event's Lua functions, while the managed listeners already
  // copied still run.
  if (auto it = luaListeners_.find(id); it != luaListeners_.end()) {
    const auto snapshot = it->second;
    const std::vector<core::Variant> args{core::Variant(std::static_pointer_cast<GameEventHub>(shared_from_this()))};
    for (const auto& function : snapshot) {
      try {
        function->Invoke(args);
      } catch (...) {
        engine::Debug::LogException(std::current_exception());
      }
    }
  }
}

void GameEventHub::DispatchWith(engine::BaseEventData* data, std::int32_t id) {
  // Takes shared ownership, so the data outlives the engine's call; the object must therefore
  // already be owned by a shared_ptr. A direct call to Dispatch skips this step and leaves the
  // previous event's data in place.
  eventData_ = data ? std::static_pointer_cast<engine::BaseEventData>(data->shared_from_this()) : nullptr;
  Dispatch(id);
}

void GameEventHub::SubmitWithoutData() { DispatchWith(nullptr, Submit); }

// Call it while no press is scaling the object: a capture taken at 1.1 would become the new rest,
// and the next press would aim at 1.21.
void GameEventHub::CaptureScale() { restScale_ = transform()->localScale(); }

void GameEventHub::ScaleTo(const engine::Vector3& end) {
  // The old tween goes first, otherwise a release within the 0.1 seconds of a press would leave
  // two tweens driving the same scale.
  if (scaleTween_) platform::tween::TweenKit::Shared().Kill(*scaleTween_, false);
  scaleTween_ = DOScale(transform(), end, kPressSeconds);
}

void GameEventHub::OnDestroy() {
  // The tween drives this object's transform, so it must not run on after the hub is destroyed.
  if (scaleTween_) platform::tween::TweenKit::Shared().Kill(*scaleTween_, false);
  scaleTween_.reset();
  ClearListeners();
}

void GameEventHub::OnPointerClick(engine::PointerEventData& data) {
  // The range is tested before the cast because narrowing wraps: 65537 would otherwise play sound
  // 1.
  if (clickSound_ > 0 && clickSound_ <= 65535) AudioManager::PlayById(static_cast<std::uint16_t>(clickSound_));
  DispatchWith(&data, PointerClick);
}

void GameEventHub::OnPointerDown(engine::PointerEventData& data) {
  // The target comes from the rest scale, not the current one, so quick repeated presses do not
  // add up: a rest of 2 gives 2.2 every time.
  if (scaleOnPress_) ScaleTo(restScale_ * kPressScale);
  DispatchWith(&data, PointerDown);
}

void GameEventHub::OnPointerUp(engine::PointerEventData& data) {
  if (scaleOnPress_) ScaleTo(restScale_);
  DispatchWith(&data, PointerUp);
}

void GameEventHub::OnPointerEnter(engine::PointerEventData& data) { DispatchWith(&data, PointerEnter); }
void GameEventHub::OnPointerExit(engine::PointerEventData& data) { DispatchWith(&data, PointerExit); }
void GameEventHub::OnInitializePotentialDrag(engine::PointerEventData& data) {
  DispatchWith(&data, InitializePotentialDrag);
}
void GameEventHub::OnBeginDrag(engine::PointerEventData& data) { DispatchWith(&data, BeginDrag); }
void GameEventHub::OnDrag(engine::PointerEventData& data) { DispatchWith(&data, Drag); }
void GameEventHub::OnEndDrag(engine::PointerEventData& data) { DispatchWith(&data, EndDrag); }
void GameEventHub::OnDrop(engine::PointerEventData& data) { DispatchWith(&data, Drop); }
void GameEventHub::OnScroll(engine::PointerEventData& data) { DispatchWith(&data, Scroll); }
void GameEventHub::OnUpdateSelected(engine::BaseEventData& data) { DispatchWith(&data, UpdateSelected); }
void GameEventHub::OnSelect(engine::BaseEventData& data) { DispatchWith(&data, Select); }
void GameEventHub::OnDeselect(engine::BaseEventData& data) { DispatchWith(&data, Deselect); }
void GameEventHub::OnMove(engine::AxisEventData& data) { DispatchWith(&data, Move); }
void GameEventHub::OnSubmit(engine::BaseEventData& data) { DispatchWith(&data, Submit); }
void GameEventHub::OnCancel(engine::BaseEventData& data) { DispatchWith(&data, Cancel); }

}  // namespace moon::components
