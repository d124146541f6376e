#include "lua/runtime/LuaFunctionRef.h"

#include "core/TypeInfo.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaByteString.h"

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
    if (!callVm_->CheckStack(static_cast<int>(args.size()) + 6)) {
      throw LuaError("cannot grow the Lua stack for the arguments of a Lua function call", nullptr, 2);
    }
    PushArgs(args);
  } catch (...) {
    EndPCall();
    throw;
  }
  PCall();
  LuaVm::Results results = Checked([&] { return callVm_->CollectResults(oldTop_); });
  EndPCall();
  return results;
}

void LuaFunctionRef::PushVariant(const core::Variant& value) {
  callVm_->PushVariant(value);
  ++argCount_;
}

void LuaFunctionRef::PushUnityObject(const std::shared_ptr<engine::EngineObject>& object) {
  callVm_->PushUnityObject(object);
  ++argCount_;
}

void LuaFunctionRef::PushTypeObject(const core::TypeInfo* type) {
  callVm_->PushTypeObject(type);
  ++argCount_;
}

void LuaFunctionRef::PushCachedTypeObject(const core::EnumValue& value) {
  callVm_->PushCachedTypeObject(value);
  ++argCount_;
}

void LuaFunctionRef::PushCachedMetaObject(const std::shared_ptr<core::ArrayBase>& array) {
  callVm_->PushCachedMetaObject(array);
  ++argCount_;
}

void LuaFunctionRef::PushRay(const engine::Ray& ray) {
  PushEnding([&] { callVm_->PushRay(ray); });
}

void LuaFunctionRef::PushBounds(const engine::Bounds& bounds) {
  PushEnding([&] { callVm_->PushBounds(bounds); });
}

void LuaFunctionRef::PushRaycastHit(const engine::RaycastHit& hit) {
  PushEnding([&] { callVm_->PushRaycastHit(hit); });
}

void LuaFunctionRef::PushTouch(const engine::Touch& touch) {
  PushEnding([&] { callVm_->PushTouch(touch); });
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

void LuaFunctionRef::PushArgs(std::span<const core::Variant> args) {
  argCount_ += static_cast<int>(args.size());
  for (const core::Variant& arg : args) callVm_->PushVariant(arg);
}

bool LuaFunctionRef::CheckBoolean() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckBoolean(index); });
}

std::optional<std::string> LuaFunctionRef::CheckString() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckString(index); });
}

engine::Vector3 LuaFunctionRef::CheckVector3() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckVector3(index); });
}

engine::Quaternion LuaFunctionRef::CheckQuaternion() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckQuaternion(index); });
}

engine::Vector2 LuaFunctionRef::CheckVector2() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckVector2(index); });
}

engine::Color LuaFunctionRef::CheckColor() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckColor(index); });
}

engine::Vector4 LuaFunctionRef::CheckVector4() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckVector4(index); });
}

engine::Ray LuaFunctionRef::CheckRay() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckRay(index); });
}

engine::Bounds LuaFunctionRef::CheckBounds() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckBounds(index); });
}

engine::LayerMask LuaFunctionRef::CheckLayerMask() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckLayerMask(index); });
}

std::int64_t LuaFunctionRef::CheckInt64() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckInt64(index); });
}

std::uint64_t LuaFunctionRef::CheckUInt64() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckUInt64(index); });
}

std::shared_ptr<core::Delegate> LuaFunctionRef::CheckDelegate() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckDelegate(index); });
}

core::Variant LuaFunctionRef::CheckVariant() {
  const int index = beginPos_++;
  return callVm_->ToVariant(index);
}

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

std::shared_ptr<LuaFunctionRef> LuaFunctionRef::CheckLuaFunction() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckLuaFunction(index); });
}

std::shared_ptr<LuaTableRef> LuaFunctionRef::CheckLuaTable() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckLuaTable(index); });
}

std::shared_ptr<LuaThreadRef> LuaFunctionRef::CheckLuaThread() {
  const int index = beginPos_++;
  return Checked([&] { return callVm_->CheckLuaThread(index); });
}

}  // namespace moon::lua
