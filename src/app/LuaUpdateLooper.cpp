/*
 * Passes engine callbacks on to Lua and keeps the Lua stack balanced around each call. A
 * successful call leaves one value, which the callback pops; a failed one leaves two, which
 * ThrowLuaError pops before it throws. Start takes the three event handles and Destroy gives them
 * up, so SetVm has to come before Start.
 */
#include "app/LuaUpdateLooper.h"

#include <cstdio>

#include "core/Exception.h"
#include "engine/time/Time.h"
#include "lua/interop/LuaError.h"

namespace moon::app {

MOON_DEFINE_TYPE(LuaUpdateLooper, "", engine::MonoBehaviour, Sealed)

lua::LuaVm& LuaUpdateLooper::LiveVm() const {
  if (lua::LuaVm::op_Equality(vm_, nullptr)) throw core::NullReferenceError(kNoVm);
  return *vm_;
}

std::shared_ptr<lua::LuaTableEvent> LuaUpdateLooper::GetEvent(const std::string& name) {
  std::shared_ptr<lua::LuaTableRef> table = LiveVm().GetTable(name, true);
  if (!table) {
    char message[192];
    // The buffer holds 191 characters and the terminator; a longer message is cut, not overrun.
    std::snprintf(message, sizeof message, kMissingEventTable, name.c_str());
    throw lua::LuaError(message, nullptr, 2);
  }
  auto event = std::make_shared<lua::LuaTableEvent>(table);
  // The event holds the table now; the lookup's holder goes back.
  table->Release();
  return event;
}

void LuaUpdateLooper::ThrowLuaError() {
  lua::LuaVm& vm = *vm_;
  // Read before the pop, while the error is still on top. An error value with no string form, such
  // as a plain table, is described by its type instead.
  std::string message = vm.ToString(-1).value_or(std::string("(error object is a ") + vm.TypeNameAt(-1) + " value)");
  vm.Pop(2);
  std::exception_ptr inner = lua::LuaError::TakeLastError(vm.GetState());
  throw lua::LuaError(message, inner, 2);
}

void LuaUpdateLooper::Destroy() {
  if (lua::LuaVm::op_Equality(vm_, nullptr)) return;
  // Handles go before the VM pointer is cleared. Some may be empty, since Start can fail after the
  // first or second.
  for (std::shared_ptr<lua::LuaTableEvent>* event : {&updateEvent_, &lateUpdateEvent_, &fixedUpdateEvent_}) {
    if (*event) (*event)->Dispose();
    *event = nullptr;
  }
  vm_ = nullptr;
}

void LuaUpdateLooper::Start() {
  try {
    updateEvent_ = GetEvent(kUpdateEventTable);
    lateUpdateEvent_ = GetEvent(kLateUpdateEventTable);
    fixedUpdateEvent_ = GetEvent(kFixedUpdateEventTable);
  } catch (...) {
    // The handles made so far go with the component (OnDestroy).
    engine::EngineObject::Destroy(std::static_pointer_cast<engine::EngineObject>(shared_from_this()));
    throw;
  }
}

void LuaUpdateLooper::Update() {
  lua::LuaVm& vm = LiveVm();
  if (vm.CallUpdate(engine::Time::deltaTime(), engine::Time::unscaledDeltaTime())) ThrowLuaError();
  vm.Pop(1);
  // Skipped when the call above fails, as ThrowLuaError does not return; the queue then waits for
  // the next successful Update.
  vm.ProcessPendingReleases();
}

void LuaUpdateLooper::LateUpdate() {
  lua::LuaVm& vm = LiveVm();
  if (vm.CallLateUpdate()) ThrowLuaError();
  vm.Pop(1);
}

void LuaUpdateLooper::FixedUpdate() {
  lua::LuaVm& vm = LiveVm();
  if (vm.CallFixedUpdate(engine::Time::fixedDeltaTime())) ThrowLuaError();
  vm.Pop(1);
}

void LuaUpdateLooper::OnDestroy() {
  if (lua::LuaVm::op_Inequality(vm_, nullptr)) Destroy();
}

}  // namespace moon::app
