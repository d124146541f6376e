// LuaRef: a counted handle to one registry reference of a Lua value in one
// virtual machine. Holders call Release once each; the last release frees the
// reference. A handle whose reference is 0 or less (never set, or released)
// stands for no value and compares equal to null. Dropping the last
// shared_ptr without releasing is the finalizer path: the reference is only
// queued for the main thread, whatever thread the destructor runs on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <lua.hpp>

#include "core/Object.h"
#include "lua/runtime/LuaReleaseQueue.h"

namespace moon::lua {

class LuaVm;

class LuaRef : public core::Object {
  MOON_OBJECT(LuaRef)

  LuaRef(const LuaRef&) = delete;
  LuaRef& operator=(const LuaRef&) = delete;
  // The finalizer: Dispose(false), so at most a queued release.
  ~LuaRef() override;

  void AddRef() { ++count_; }
  // count - 1; at 0 or below the handle is disposed (the reference released).
  virtual void Release();
  // Disposes when count <= limit; otherwise changes nothing.
  void DisposeIfCountAtMost(std::int32_t limit);
  // First call only: hands the reference back (at once when `disposing`,
  // else queued for the main thread) unless the VM is gone; then the handle
  // holds reference -1, no VM and count 0.
  virtual void Dispose(bool disposing);

  // The owning VM; null once released or once the VM has closed.
  LuaVm* GetVm() const;
  virtual std::int32_t GetReference() const { return reference_; }
  bool IsAlive() const { return !disposed_; }
  std::int32_t GetCount() const { return count_; }
  const std::string& GetName() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Pushes the value on the VM's state (nil for a released reference);
  // LuaError when the handle has no VM.
  void Push() const;

  // Null, or a reference of 0 or less.
  static bool IsNull(const LuaRef* ref) { return ref == nullptr || ref->reference_ <= 0; }
  // The same object; else one null and the other IsNull; else the same
  // positive reference.
  static bool Equals(const LuaRef* a, const LuaRef* b);
  static bool op_Equality(const LuaRef* a, const LuaRef* b) { return Equals(a, b); }
  static bool op_Inequality(const LuaRef* a, const LuaRef* b) { return !Equals(a, b); }
  // Null: this IsNull; not a LuaRef, or a null one: false; else the same
  // positive reference.
  bool EqualsObject(const core::Object* other) const;

  std::string ToString() const override;

 protected:
  // Reference -1, count 1; the subclass then binds reference and VM.
  LuaRef();
  void Bind(std::int32_t reference, LuaVm* vm);

  // The VM while it is open; main thread.
  LuaVm* LiveVm() const { return vm_ && VmOpen() ? vm_ : nullptr; }

  std::int32_t reference_ = -1;

 private:
  bool VmOpen() const { return releases_ && releases_->IsOpen(); }
  void DisposeCore(bool disposing);

  std::string name_;
  LuaVm* vm_ = nullptr;
  // Shared with the VM, so the destructor can queue after the VM is gone.
  std::shared_ptr<LuaReleaseQueue> releases_;
  bool disposed_ = false;
  std::int32_t count_ = 0;
};

}  // namespace moon::lua
