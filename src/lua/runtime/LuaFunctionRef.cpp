/*
 * Runs whole calls of a Lua function and supplies the pushes and checks that go through the VM.
 * Pushes raise argCount_, which PCall hands to Lua, and checks move beginPos_ one result to the
 * right. Both belong to the call begun last, so they make sense only between BeginPCall and
 * EndPCall.
 */
#include "lua/runtime/LuaFunctionRef.h"

#include "core/TypeInfo.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaByteString.h"

namespace moon::lua {

MOON_DEFINE_NAMED_TYPE(LuaFunctionRef, "LuaFunction", "LuaInterface", LuaRef)

LuaFunctionRef::LuaFunctionRef(std::int32_t reference, LuaVm* vm) : callVm_(vm) { Bind(reference, vm); }

void LuaFunctionRef::ThrowVmGone() {
  throw LuaError("cannot call a Lua function whose virtual machine is gone (released or closed)", nullptr, 2);
}

void LuaFunctionRef::Call() {
  BeginPCall();
  PCall();
  EndPCall();
}

LuaVm::Results LuaFunctionRef::Invoke(const std::vector<core::Variant>* args) {
  return args ? Invoke(std::span<const core::Variant>(*args)) : Invoke(std::span<const core::Variant>());
}

LuaVm::Results LuaFunctionRef::Invoke(std::span<const core::Variant> args) {
  BeginPCall();
  // Invoke owns the call it began, so every failure ends it: nobody else
  // could.
  try {
    // Lua's push functions do not grow the stack, so room is secured before the first one; three
    // arguments ask for 9 slots.
    if (!callVm_->CheckStack(static_cast<int>(args.size()) + 6)) {
      throw LuaError("cannot grow the Lua stack for the arguments of a Lua function call", nullptr, 2);
    }
    PushArgs(args);
  } catch (...) {
    EndPCall();
    throw;
  }
  // Kept outside the try because PCall ends a failed call itself; a second EndPCall would end the
  // outer call of a nested one.
  PCall();
  LuaVm::Results results = Checked([&] { return callVm_->CollectResults(oldTop_); });
  EndPCall();
  return results;
}

void LuaFunctionRef::PushByteString(const LuaByteString* bytes) {
  PushEnding([&] { callVm_->PushByteString(bytes); });
}

void LuaFunctionRef::PushBytes(const std::shared_ptr<core::Array<std::uint8_t>>& bytes) {
  PushEnding([&] { callVm_->PushBytes(bytes); });
}

void LuaFunctionRef::PushNewObject(const std::shared_ptr<core::Object>& object) {
  callVm_->PushNewObject(object);
  ++argCount_;
}

void LuaFunctionRef::PushObjectArg(const std::shared_ptr<core::Object>& object) {
  callVm_->PushObjectArg(object);
  ++argCount_;
}

void LuaFunctionRef::PushArgs(const std::vector<core::Variant>* args) {
  if (args) PushArgs(std::span<const core::Variant>(*args));
}

// The count rises before the pushes, so after a throw it may exceed what was pushed; the caller
// must then end the call, not run it.
void LuaFunctionRef::PushArgs(std::span<const core::Variant> args) {
  argCount_ += static_cast<int>(args.size());
  for (const core::Variant& arg : args) callVm_->PushVariant(arg);
}

// The position advances before the check, since a failing check ends the call and may restore an
// outer call's beginPos_.
std::shared_ptr<core::Array<char16_t>> LuaFunctionRef::CheckCharBuffer() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckCharBuffer(index); });
}

std::shared_ptr<core::Array<std::uint8_t>> LuaFunctionRef::CheckByteBuffer() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckByteBuffer(index); });
}

std::shared_ptr<core::Object> LuaFunctionRef::CheckObject(const core::TypeInfo& type) {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckObject(index, type); });
}

}  // namespace moon::lua
