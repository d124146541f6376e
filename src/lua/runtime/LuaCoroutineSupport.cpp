#include "lua/runtime/LuaCoroutineSupport.h"

#include <exception>
#include <string>
#include <utility>

#include "core/Exception.h"
#include "core/Variant.h"
#include "engine/coroutine/Coroutine.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/WaitForEndOfFrame.h"
#include "engine/coroutine/WaitForFixedUpdate.h"
#include "engine/coroutine/WaitForSeconds.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStackBalance.h"
#include "lua/interop/LuaStack.h"
#include "lua/native/Bridge.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaLog.h"
#include "lua/interop/LuaTopGuard.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

namespace {

constexpr const char* kNoHostText = "no host behaviour to run Lua routines on";
constexpr const char* kCoroutineTypeName = "Coroutine";
constexpr const char* kSetupFailedText = "the Lua coroutine helpers could not be set up: ";

// The waits for code inside a Lua coroutine: each starts the wait with a
// callback that resumes the coroutine, then yields it until then. A failure
// after the resume goes to the routine, which reports it.
constexpr const char* kSetupChunk = R"lua(
local running, yield, resume = coroutine.running, coroutine.yield, coroutine.resume
local WaitSeconds, WaitFixedUpdate, WaitEndOfFrame, YieldValue =
  WaitSeconds, WaitFixedUpdate, WaitEndOfFrame, YieldValue

local function current(name)
  local co = running()
  if co == nil then error(name .. " must be called inside a coroutine", 3) end
  return co
end

local function resumer(co)
  return function()
    local ok, message = resume(co)
    if not ok then error(message, 0) end
  end
end

function coroutine.wait(seconds)
  local co = current("coroutine.wait")
  WaitSeconds(seconds, resumer(co))
  return yield()
end

function coroutine.waitfixedupdate()
  local co = current("coroutine.waitfixedupdate")
  WaitFixedUpdate(resumer(co))
  return yield()
end

function coroutine.waitendofframe()
  local co = current("coroutine.waitendofframe")
  WaitEndOfFrame(resumer(co))
  return yield()
end

function coroutine.waitfor(value)
  local co = current("coroutine.waitfor")
  YieldValue(value, resumer(co))
  return yield()
end
)lua";

std::weak_ptr<engine::MonoBehaviour>& HostSlot() {
  static std::weak_ptr<engine::MonoBehaviour> host;
  return host;
}

std::shared_ptr<engine::MonoBehaviour> RequireHost() {
  std::shared_ptr<engine::MonoBehaviour> host = HostSlot().lock();
  if (core::IsNull(host.get())) throw core::InvalidOperationError(kNoHostText);
  return host;
}

// The shared part of the four routines: the state machine of one wait that
// ends with one call of a Lua function. States: 0 new, 1 and 2 waiting, -1
// finished (also while a step runs, so a re-entrant step does nothing).
class LuaWaitRoutine : public engine::IEnumerator {
 public:
  explicit LuaWaitRoutine(std::shared_ptr<LuaFunctionRef> function) : function_(std::move(function)) {}
  ~LuaWaitRoutine() override { ReleaseFunction(); }

  bool MoveNext() override {
    const int state = state_;
    state_ = -1;
    switch (state) {
      case 0:
        state_ = FirstStep();
        return true;
      case 1:
      case 2:
        CallFunction();
        return false;
      default:
        return false;
    }
  }

  std::shared_ptr<core::Object> Current() const override { return current_; }

  void Dispose() override {
    state_ = -1;
    current_.reset();
    ReleaseFunction();
  }

 protected:
  // Sets what the routine yields first; returns the waiting state.
  virtual int FirstStep() = 0;

  std::shared_ptr<core::Object> current_;

 private:
  void CallFunction() {
    std::shared_ptr<LuaFunctionRef> function = std::exchange(function_, nullptr);
    if (!function) return;
    // A routine that outlived its VM ends quietly: there is nothing to call.
    struct Releaser {
      std::shared_ptr<LuaFunctionRef>& f;
      ~Releaser() {
        if (f->GetVm()) f->Release();
      }
    } releaser{function};
    if (LuaRef::IsNull(function.get()) || !function->GetVm()) return;
    function->Call();
  }

  void ReleaseFunction() {
    std::shared_ptr<LuaFunctionRef> function = std::exchange(function_, nullptr);
    // Without a VM the handle only drops; its reference went with the state.
    if (function && function->GetVm()) function->Release();
  }

  int state_ = 0;
  std::shared_ptr<LuaFunctionRef> function_;
};

}  // namespace

// WaitSeconds: a WaitForSeconds of the given game time.
class LuaCoroutineWaitRoutineA final : public LuaWaitRoutine {
 public:
  LuaCoroutineWaitRoutineA(float seconds, std::shared_ptr<LuaFunctionRef> function)
      : LuaWaitRoutine(std::move(function)), seconds_(seconds) {}

 private:
  int FirstStep() override {
    current_ = std::make_shared<engine::WaitForSeconds>(seconds_);
    return 1;
  }
  float seconds_;
};

// WaitFixedUpdate: until after the next fixed update.
class LuaCoroutineWaitRoutineB final : public LuaWaitRoutine {
 public:
  using LuaWaitRoutine::LuaWaitRoutine;

 private:
  int FirstStep() override {
    current_ = std::make_shared<engine::WaitForFixedUpdate>();
    return 1;
  }
};

// WaitEndOfFrame: until the end of the frame.
class LuaCoroutineWaitRoutineC final : public LuaWaitRoutine {
 public:
  using LuaWaitRoutine::LuaWaitRoutine;

 private:
  int FirstStep() override {
    current_ = std::make_shared<engine::WaitForEndOfFrame>();
    return 1;
  }
};

// YieldValue: the value itself, or the coroutine the host runs for an
// enumerator.
class LuaCoroutineWaitRoutineD final : public LuaWaitRoutine {
 public:
  LuaCoroutineWaitRoutineD(core::Variant value, std::shared_ptr<LuaFunctionRef> function)
      : LuaWaitRoutine(std::move(function)), value_(std::move(value)) {}

 private:
  int FirstStep() override {
    std::shared_ptr<core::Object> object;
    try {
      object = value_.AsObject();
    } catch (const std::exception&) {
      // A value that is no object: the engine waits a frame, as for nil.
    }
    value_ = core::Variant();
    if (auto enumerator = std::dynamic_pointer_cast<engine::IEnumerator>(object)) {
      current_ = RequireHost()->StartCoroutine(std::move(enumerator));
      return 1;
    }
    current_ = std::move(object);
    return 2;
  }
  core::Variant value_;
};

namespace {

int StartRoutine(lua_State* L, std::shared_ptr<engine::IEnumerator> routine) {
  std::shared_ptr<engine::MonoBehaviour> host = RequireHost();
  std::shared_ptr<engine::Coroutine> coroutine = host->StartCoroutine(std::move(routine));
  LuaStack::PushAliveObject(L, coroutine);
  return 1;
}

// Nil gives none; anything else must be a function.
std::shared_ptr<LuaFunctionRef> ReadFunction(lua_State* L, int pos) {
  if (lua_isnoneornil(L, pos)) return nullptr;
  return LuaStack::CheckLuaFunction(L, pos);
}

}  // namespace

bool LuaCoroutineSupport::Register(LuaVm& vm, std::shared_ptr<engine::MonoBehaviour> host) {
  vm.BeginModule(nullptr);
  vm.RegFunction(kWaitSecondsName, &LuaCoroutineSupport::WaitSeconds);
  vm.RegFunction(kWaitFixedUpdateName, &LuaCoroutineSupport::WaitFixedUpdate);
  vm.RegFunction(kWaitEndOfFrameName, &LuaCoroutineSupport::WaitEndOfFrame);
  vm.RegFunction(kYieldValueName, &LuaCoroutineSupport::YieldValue);
  vm.RegFunction(kStopRoutineName, &LuaCoroutineSupport::StopRoutine);
  vm.EndModule();
  bool ran = false;
  {
    // The chunk's results or message must not stay on the caller's stack.
    LuaTopGuard guard(vm.GetState());
    ran = vm.TryDoString(kSetupChunk, kSetupChunkName);
    if (!ran) {
      LuaLogger::LuaLogError(kSetupFailedText + LuaApi::ToString(vm.GetState(), -1).value_or("unknown error"));
    }
  }
  HostSlot() = std::move(host);
  return ran;
}

std::shared_ptr<engine::MonoBehaviour> LuaCoroutineSupport::Host() {
  std::shared_ptr<engine::MonoBehaviour> host = HostSlot().lock();
  return core::IsNull(host.get()) ? nullptr : host;
}


int LuaCoroutineSupport::WaitSeconds(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 1);
    const auto seconds = static_cast<float>(LuaStack::CheckNumber(L, 1));
    auto function = ReadFunction(L, 2);
    return StartRoutine(L, std::make_shared<LuaCoroutineWaitRoutineA>(seconds, std::move(function)));
  });
}

int LuaCoroutineSupport::WaitFixedUpdate(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 1);
    return StartRoutine(L, std::make_shared<LuaCoroutineWaitRoutineB>(ReadFunction(L, 1)));
  });
}

int LuaCoroutineSupport::WaitEndOfFrame(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 1);
    return StartRoutine(L, std::make_shared<LuaCoroutineWaitRoutineC>(ReadFunction(L, 1)));
  });
}

int LuaCoroutineSupport::YieldValue(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 1);
    core::Variant value = LuaStack::ToVarObject(L, 1);
    auto function = ReadFunction(L, 2);
    return StartRoutine(L, std::make_shared<LuaCoroutineWaitRoutineD>(std::move(value), std::move(function)));
  });
}

int LuaCoroutineSupport::StopRoutine(lua_State* L) {
  return LuaGuard::Run(L, [&] {
    MOON_LUA_STACK_CHECK(L, 0);
    std::shared_ptr<engine::Coroutine> coroutine;
    if (!lua_isnoneornil(L, 1)) {
      if (::bridge_object_index_of(L, 1) < 0) LuaApi::TypeError(L, 1, kCoroutineTypeName);
      std::shared_ptr<core::Object> object = LuaStack::ToObject(L, 1);
      coroutine = std::dynamic_pointer_cast<engine::Coroutine>(object);
      if (object && !coroutine) {
        throw core::InvalidCastError("cannot cast " + object->GetType().FullName() + " to " +
                                     core::TypeOf<engine::Coroutine>().FullName());
      }
    }
    std::shared_ptr<engine::MonoBehaviour> host = RequireHost();
    if (coroutine) host->StopCoroutine(coroutine);
    return 0;
  });
}

}  // namespace moon::lua
