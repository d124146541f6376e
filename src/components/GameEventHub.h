// GameEventHub: turns every pointer, drag and selection event the UI event
// system delivers to its object into a numbered event (the EventTriggerType
// values) and calls that number's listeners, managed ones first, then Lua
// functions, each with the hub. A listener's failure is logged and never
// stops the others. Clicks can play a sound, presses can scale the object
// up and back. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/eventsystems/EventData.h"
#include "engine/eventsystems/EventInterfaces.h"
#include "engine/math/Vector3.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "platform/tween/TweenKit.h"

namespace moon::components {

class GameEventHub final : public engine::MonoBehaviour,
                           public engine::IPointerEnterHandler,
                           public engine::IPointerExitHandler,
                           public engine::IPointerDownHandler,
                           public engine::IPointerUpHandler,
                           public engine::IPointerClickHandler,
                           public engine::IInitializePotentialDragHandler,
                           public engine::IBeginDragHandler,
                           public engine::IDragHandler,
                           public engine::IEndDragHandler,
                           public engine::IDropHandler,
                           public engine::IScrollHandler,
                           public engine::IUpdateSelectedHandler,
                           public engine::ISelectHandler,
                           public engine::IDeselectHandler,
                           public engine::IMoveHandler,
                           public engine::ISubmitHandler,
                           public engine::ICancelHandler {
  MOON_OBJECT(GameEventHub)

 public:
  enum Event : std::int32_t {
    PointerEnter = 0,
    PointerExit = 1,
    PointerDown = 2,
    PointerUp = 3,
    PointerClick = 4,
    Drag = 5,
    Drop = 6,
    Scroll = 7,
    UpdateSelected = 8,
    Select = 9,
    Deselect = 10,
    Move = 11,
    InitializePotentialDrag = 12,
    BeginDrag = 13,
    EndDrag = 14,
    Submit = 15,
    Cancel = 16,
  };
  static constexpr float kPressScale = 1.1f;
  static constexpr float kPressSeconds = 0.1f;

  // A managed listener; the same pointer added twice is one listener.
  using Listener = std::shared_ptr<const std::function<void(GameEventHub&)>>;

  GameEventHub() = default;

  // 1..65535 plays on click; anything else plays nothing.
  std::int32_t clickSound() const { return clickSound_; }
  void SetClickSound(std::int32_t id) { clickSound_ = id; }
  bool scaleOnPress() const { return scaleOnPress_; }
  void SetScaleOnPress(bool on) { scaleOnPress_ = on; }

  void AddListener(std::int32_t id, Listener listener);
  // A nil function is an ArgumentError.
  void AddLuaListener(std::int32_t id, std::shared_ptr<lua::LuaFunctionRef> function);
  void ClearListeners();
  void Dispatch(std::int32_t id);
  // Dispatches Submit with no event data.
  void SubmitWithoutData();
  // The rest scale presses return to: the transform's local scale now.
  void CaptureScale();

  // The data of the last event dispatched (the engine's pointer, axis or
  // base event data); none after SubmitWithoutData.
  const std::shared_ptr<engine::BaseEventData>& eventData() const { return eventData_; }
  const engine::Vector3& restScale() const { return restScale_; }

  void OnPointerEnter(engine::PointerEventData& data) override;
  void OnPointerExit(engine::PointerEventData& data) override;
  void OnPointerDown(engine::PointerEventData& data) override;
  void OnPointerUp(engine::PointerEventData& data) override;
  void OnPointerClick(engine::PointerEventData& data) override;
  void OnInitializePotentialDrag(engine::PointerEventData& data) override;
  void OnBeginDrag(engine::PointerEventData& data) override;
  void OnDrag(engine::PointerEventData& data) override;
  void OnEndDrag(engine::PointerEventData& data) override;
  void OnDrop(engine::PointerEventData& data) override;
  void OnScroll(engine::PointerEventData& data) override;
  void OnUpdateSelected(engine::BaseEventData& data) override;
  void OnSelect(engine::BaseEventData& data) override;
  void OnDeselect(engine::BaseEventData& data) override;
  void OnMove(engine::AxisEventData& data) override;
  void OnSubmit(engine::BaseEventData& data) override;
  void OnCancel(engine::BaseEventData& data) override;

 protected:
  void Awake() override { CaptureScale(); }
  void OnDestroy() override;

 private:
  void DispatchWith(engine::BaseEventData* data, std::int32_t id);
  void ScaleTo(const engine::Vector3& end);

  std::int32_t clickSound_ = 0;
  bool scaleOnPress_ = false;
  std::shared_ptr<engine::BaseEventData> eventData_;
  engine::Vector3 restScale_ = engine::Vector3::one();
  std::map<std::int32_t, std::vector<Listener>> listeners_;
  std::map<std::int32_t, std::vector<std::shared_ptr<lua::LuaFunctionRef>>> luaListeners_;
  // A new press or release replaces the scale tween still running.
  std::shared_ptr<platform::tween::Tween> scaleTween_;
};

}  // namespace moon::components
