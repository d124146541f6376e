// LuaFunctionRef: a handle to a Lua function and its call protocol: begin
// (traceback handler and function pushed), push the arguments, PCall, read
// the results left to right, end (the stack back as before the begin). The
// protocol nests on one handle, so Lua may call back into C++ that calls the
// same handle again; the outer call keeps its own results.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lua/runtime/LuaRef.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

class LuaTableRef;
class LuaThreadRef;
class LuaByteString;

class LuaFunctionRef : public LuaRef {
  MOON_OBJECT(LuaFunctionRef)

  // Takes over a unique registry reference of `vm` (RefValueUnique).
  LuaFunctionRef(std::int32_t reference, LuaVm* vm);

  void Release() override { LuaRef::Release(); }

  // ---- The protocol --------------------------------------------------------------------
  // LuaError when the VM is gone (released handle or closed VM); nothing is
  // pushed then.
  virtual void BeginPCall() {
    LuaVm* vm = LiveVm();
    if (!vm) ThrowVmGone();
    // Only a nested call has an outer pair to keep; idle is (-1, -1).
    if (oldTop_ != -1) savedCalls_.emplace_back(oldTop_, beginPos_);
    callVm_ = vm;
    oldTop_ = vm->BeginPCall(reference_);
    argCount_ = 0;
    beginPos_ = -1;
  }
  bool IsBegun() const { return oldTop_ != -1; }
  // On a Lua error the call is ended, then LuaError is rethrown.
  void PCall() {
    beginPos_ = oldTop_ + 1;
    try {
      callVm_->PCall(argCount_, oldTop_);
    } catch (...) {
      EndPCall();
      throw;
    }
  }
  void EndPCall() {
    if (oldTop_ == -1) return;
    callVm_->EndPCall(oldTop_);
    argCount_ = 0;
    if (savedCalls_.empty()) {
      oldTop_ = -1;
      beginPos_ = -1;
    } else {
      std::tie(oldTop_, beginPos_) = savedCalls_.back();
      savedCalls_.pop_back();
    }
  }
  // Begin, call with no arguments, end; results dropped.
  void Call();
  // Every element pushed by its run-time type; every result as a Variant
  // (none when the function returned nothing). Null args: no arguments.
  LuaVm::Results Invoke(const std::vector<core::Variant>* args);
  LuaVm::Results Invoke(std::span<const core::Variant> args);

  // ---- Arguments (each counts one; PushArgs counts its length) --------------------
  // Any type with a LuaConvert push. These do not end the call on failure;
  // PushArgEnding does.
  template <class T>
  void PushArg(const T& value) {
    LuaConvert<T>::Push(callVm_->GetState(), value);
    ++argCount_;
  }
  void PushNumber(double value) { PushArg(value); }
  void PushInt(std::int32_t value) { PushArg(value); }
  void PushUInt(std::uint32_t value) { PushArg(value); }
  void PushInt64(std::int64_t value) { PushArg(value); }
  void PushUInt64(std::uint64_t value) { PushArg(value); }
  void PushBoolean(bool value) { PushArg(value); }
  // A null text pushes nil.
  void PushString(const char* text) {
    callVm_->PushString(text);
    ++argCount_;
  }
  void PushString(const std::optional<std::string>& text) { PushArg(text); }
  void PushLightUserData(void* pointer) {
    callVm_->PushLightUserData(pointer);
    ++argCount_;
  }
  void PushVariant(const core::Variant& value) { PushArg(value); }
  void PushUnityObject(const std::shared_ptr<engine::EngineObject>& object) { PushArg(object); }
  void PushTypeObject(const core::TypeInfo* type) { PushArg(type); }
  void PushCachedTypeObject(const core::EnumValue& value) { PushArg(value); }
  void PushCachedMetaObject(const std::shared_ptr<core::ArrayBase>& array) { PushArg(array); }
  void PushVector3(const engine::Vector3& v) { PushArg(v); }
  void PushVector2(const engine::Vector2& v) { PushArg(v); }
  void PushVector4(const engine::Vector4& v) { PushArg(v); }
  void PushQuaternion(const engine::Quaternion& q) { PushArg(q); }
  void PushColor(const engine::Color& c) { PushArg(c); }
  void PushLayerMask(const engine::LayerMask& mask) { PushArg(mask); }
  // These end the call on failure, then rethrow.
  void PushRay(const engine::Ray& ray) { PushArgEnding(ray); }
  void PushBounds(const engine::Bounds& bounds) { PushArgEnding(bounds); }
  void PushRaycastHit(const engine::RaycastHit& hit) { PushArgEnding(hit); }
  void PushTouch(const engine::Touch& touch) { PushArgEnding(touch); }
  void PushByteString(const LuaByteString* bytes);
  void PushBytes(const std::shared_ptr<core::Array<std::uint8_t>>& bytes);
  // Always a fresh userdata.
  void PushNewObject(const std::shared_ptr<core::Object>& object);
  void PushObjectArg(const std::shared_ptr<core::Object>& object);
  // Nil for a released handle, still one argument.
  void PushLuaRef(const LuaRef* ref) {
    callVm_->PushRef(ref);
    ++argCount_;
  }
  void PushArgs(const std::vector<core::Variant>* args);
  void PushArgs(std::span<const core::Variant> args);

  // ---- Results (left to right; all but CheckVariant end the call on failure) --------
  // Any type with a LuaConvert check.
  template <class T>
  T CheckResult() {
    const int index = beginPos_++;
    return Checked([&] { return LuaConvert<T>::Check(callVm_->GetState(), index); });
  }
  double CheckNumber() { return CheckResult<double>(); }
  bool CheckBoolean() { return CheckResult<bool>(); }
  std::optional<std::string> CheckString() { return CheckResult<std::optional<std::string>>(); }
  engine::Vector3 CheckVector3() { return CheckResult<engine::Vector3>(); }
  engine::Quaternion CheckQuaternion() { return CheckResult<engine::Quaternion>(); }
  engine::Vector2 CheckVector2() { return CheckResult<engine::Vector2>(); }
  engine::Color CheckColor() { return CheckResult<engine::Color>(); }
  engine::Vector4 CheckVector4() { return CheckResult<engine::Vector4>(); }
  engine::Ray CheckRay() { return CheckResult<engine::Ray>(); }
  engine::Bounds CheckBounds() { return CheckResult<engine::Bounds>(); }
  engine::LayerMask CheckLayerMask() { return CheckResult<engine::LayerMask>(); }
  std::int64_t CheckInt64() { return CheckResult<std::int64_t>(); }
  std::uint64_t CheckUInt64() { return CheckResult<std::uint64_t>(); }
  std::shared_ptr<core::Delegate> CheckDelegate() { return CheckResult<std::shared_ptr<core::Delegate>>(); }
  core::Variant CheckVariant() {
    const int index = beginPos_++;
    return LuaConvert<core::Variant>::To(callVm_->GetState(), index);
  }
  std::shared_ptr<core::Array<char16_t>> CheckCharBuffer();
  std::shared_ptr<core::Array<std::uint8_t>> CheckByteBuffer();
  std::shared_ptr<core::Object> CheckObject(const core::TypeInfo& type);
  std::shared_ptr<LuaFunctionRef> CheckLuaFunction() { return CheckResult<std::shared_ptr<LuaFunctionRef>>(); }
  std::shared_ptr<LuaTableRef> CheckLuaTable() { return CheckResult<std::shared_ptr<LuaTableRef>>(); }
  std::shared_ptr<LuaThreadRef> CheckLuaThread() { return CheckResult<std::shared_ptr<LuaThreadRef>>(); }

  // Inspection (tests, diagnostics).
  int OldTop() const { return oldTop_; }
  int BeginPos() const { return beginPos_; }
  int ArgCount() const { return argCount_; }

 private:
  [[noreturn, gnu::cold]] static void ThrowVmGone();
  // Runs a check; on any exception ends the call and rethrows.
  template <class F>
  auto Checked(F&& check) -> decltype(check()) {
    try {
      return check();
    } catch (...) {
      EndPCall();
      throw;
    }
  }
  template <class T>
  void PushArgEnding(const T& value) {
    try {
      LuaConvert<T>::Push(callVm_->GetState(), value);
    } catch (...) {
      EndPCall();
      throw;
    }
    ++argCount_;
  }
  template <class F>
  void PushEnding(F&& push) {
    try {
      push();
    } catch (...) {
      EndPCall();
      throw;
    }
    ++argCount_;
  }

  // The VM of the call in progress (set by BeginPCall; valid while begun).
  LuaVm* callVm_ = nullptr;
  int oldTop_ = -1;
  int argCount_ = 0;
  int beginPos_ = -1;
  // The (oldTop, beginPos) pairs of the outer calls of nested ones.
  std::vector<std::pair<int, int>> savedCalls_;
};

}  // namespace moon::lua
