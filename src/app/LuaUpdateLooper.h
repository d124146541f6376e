// LuaUpdateLooper: forwards the engine's frame callbacks to Lua. Each frame
// it calls the per-frame functions the VM cached at its start (Update with
// the scaled and unscaled frame times, LateUpdate, FixedUpdate with the fixed
// step), turns a Lua error into LuaError, and after a successful Update
// releases what handle destructors queued. It also holds handles on the
// three global event tables scripts fill with listeners. Whoever adds it
// hands it the VM and keeps that VM alive while the looper has it; Destroy
// (or the destruction of the component) gives the VM back. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/scene/MonoBehaviour.h"
#include "lua/runtime/LuaTableRef.h"
#include "lua/runtime/LuaVm.h"

namespace moon::app {

class LuaUpdateLooper final : public engine::MonoBehaviour {
  MOON_OBJECT(LuaUpdateLooper)

 public:
  LuaUpdateLooper() = default;

  // Global tables of the update, late-update and fixed-update events.
  static constexpr const char* kUpdateEventTable = "UpdateEvent";
  static constexpr const char* kLateUpdateEventTable = "LateUpdateEvent";
  static constexpr const char* kFixedUpdateEventTable = "FixedUpdateEvent";
  static constexpr const char* kMissingEventTable = "the update looper needs the Lua table '%s', which does not exist";
  static constexpr const char* kNoVm = "the update looper has no live Lua machine";

  lua::LuaVm* vm() const { return vm_; }
  void SetVm(lua::LuaVm* vm) { vm_ = vm; }

  const std::shared_ptr<lua::LuaTableEvent>& UpdateEvent() const { return updateEvent_; }
  void SetUpdateEvent(std::shared_ptr<lua::LuaTableEvent> event) { updateEvent_ = std::move(event); }
  const std::shared_ptr<lua::LuaTableEvent>& LateUpdateEvent() const { return lateUpdateEvent_; }
  void SetLateUpdateEvent(std::shared_ptr<lua::LuaTableEvent> event) { lateUpdateEvent_ = std::move(event); }
  const std::shared_ptr<lua::LuaTableEvent>& FixedUpdateEvent() const { return fixedUpdateEvent_; }
  void SetFixedUpdateEvent(std::shared_ptr<lua::LuaTableEvent> event) { fixedUpdateEvent_ = std::move(event); }

  // A new event handle on the global table `name`; LuaError when there is
  // no such table.
  std::shared_ptr<lua::LuaTableEvent> GetEvent(const std::string& name);
  // Throws the Lua error on top of the stack (above the traceback handler)
  // as LuaError, with the last C++ failure reported to Lua as inner error;
  // both values are popped first.
  [[noreturn]] void ThrowLuaError();
  // Releases the event handles that exist and forgets the VM (which stays
  // open). Nothing when the VM is already gone.
  void Destroy();

  // Engine messages. The frame callbacks need a live VM (NullReferenceError
  // otherwise).
  void Start() override;
  void Update() override;
  void LateUpdate() override;
  void FixedUpdate() override;
  void OnDestroy() override;

 private:
  lua::LuaVm& LiveVm() const;

  lua::LuaVm* vm_ = nullptr;
  std::shared_ptr<lua::LuaTableEvent> updateEvent_;
  std::shared_ptr<lua::LuaTableEvent> lateUpdateEvent_;
  std::shared_ptr<lua::LuaTableEvent> fixedUpdateEvent_;
};

}  // namespace moon::app
