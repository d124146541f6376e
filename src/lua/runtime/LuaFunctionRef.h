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
  void PushNumber(double value) {
    callVm_->PushNumber(value);
    ++argCount_;
  }
  void PushInt(std::int32_t value) {
    callVm_->PushInt(value);
    ++argCount_;
  }
  void PushUInt(std::uint32_t value) {
    callVm_->PushUInt(value);
    ++argCount_;
  }
  void PushInt64(std::int64_t value) {
    callVm_->PushInt64(value);
    ++argCount_;
  }
  void PushUInt64(std::uint64_t value) {
    callVm_->PushUInt64(value);
    ++argCount_;
  }
  void PushBoolean(bool value) {
    callVm_->PushBoolean(value);
    ++argCount_;
  }
  // A null text pushes nil.
  void PushString(const char* text) {
    callVm_->PushString(text);
    ++argCount_;
  }
  void PushString(const std::optional<std::string>& text) {
    if (text) callVm_->PushString(std::string_view(*text));
    else callVm_->PushNil();
    ++argCount_;
  }
  void PushLightUserData(void* pointer) {
    callVm_->PushLightUserData(pointer);
    ++argCount_;
  }
  void PushVariant(const core::Variant& value);
  void PushUnityObject(const std::shared_ptr<engine::EngineObject>& object);
  void PushTypeObject(const core::TypeInfo* type);
  void PushCachedTypeObject(const core::EnumValue& value);
  void PushCachedMetaObject(const std::shared_ptr<core::ArrayBase>& array);
  void PushVector3(const engine::Vector3& v) {
    callVm_->PushVector3(v);
    ++argCount_;
  }
  void PushVector2(const engine::Vector2& v) {
    callVm_->PushVector2(v);
    ++argCount_;
  }
  void PushVector4(const engine::Vector4& v) {
    callVm_->PushVector4(v);
    ++argCount_;
  }
  void PushQuaternion(const engine::Quaternion& q) {
    callVm_->PushQuaternion(q);
    ++argCount_;
  }
  void PushColor(const engine::Color& c) {
    callVm_->PushColor(c);
    ++argCount_;
  }
  void PushLayerMask(const engine::LayerMask& mask) {
    callVm_->PushLayerMask(mask);
    ++argCount_;
  }
  // These end the call on failure, then rethrow.
  void PushRay(const engine::Ray& ray);
  void PushBounds(const engine::Bounds& bounds);
  void PushRaycastHit(const engine::RaycastHit& hit);
  void PushTouch(const engine::Touch& touch);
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
  double CheckNumber() {
    const int index = beginPos_++;
    lua_State* L = callVm_->GetState();
    // One call in the common case; 0 may also be a failed conversion.
    const double value = ::lua_tonumber(L, index);
    if (value != 0 || ::lua_isnumber(L, index)) return value;
    return Checked([&] { return callVm_->CheckNumber(index); });
  }
  bool CheckBoolean();
  std::optional<std::string> CheckString();
  engine::Vector3 CheckVector3();
  engine::Quaternion CheckQuaternion();
  engine::Vector2 CheckVector2();
  engine::Color CheckColor();
  engine::Vector4 CheckVector4();
  engine::Ray CheckRay();
  engine::Bounds CheckBounds();
  engine::LayerMask CheckLayerMask();
  std::int64_t CheckInt64();
  std::uint64_t CheckUInt64();
  std::shared_ptr<core::Delegate> CheckDelegate();
  core::Variant CheckVariant();
  std::shared_ptr<core::Array<char16_t>> CheckCharBuffer();
  std::shared_ptr<core::Array<std::uint8_t>> CheckByteBuffer();
  std::shared_ptr<core::Object> CheckObject(const core::TypeInfo& type);
  std::shared_ptr<LuaFunctionRef> CheckLuaFunction();
  std::shared_ptr<LuaTableRef> CheckLuaTable();
  std::shared_ptr<LuaThreadRef> CheckLuaThread();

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
