#include "lua/runtime/LuaRef.h"

#include "core/TypeInfo.h"
#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaVm.h"

namespace moon::lua {

MOON_DEFINE_TYPE(LuaRef, "LuaInterface", core::Object)

LuaRef::LuaRef() : reference_(-1) { count_ = 1; }

LuaRef::~LuaRef() {
  // Never the VM from here: this may run on any thread, or in the middle
  // of a Lua operation on the main thread.
  try {
    DisposeCore(false);
  } catch (...) {
    // Queueing failed (out of memory): the reference stays taken until the
    // VM closes, which frees every reference of its state.
  }
}

void LuaRef::Bind(std::int32_t reference, LuaVm* vm) {
  reference_ = reference;
  vm_ = vm;
  releases_ = vm ? vm->ReleaseQueue() : nullptr;
}

void LuaRef::Release() {
  if (--count_ <= 0) Dispose(true);
}

void LuaRef::DisposeIfCountAtMost(std::int32_t limit) {
  if (count_ <= limit) Dispose(true);
}

void LuaRef::Dispose(bool disposing) { DisposeCore(disposing); }

void LuaRef::DisposeCore(bool disposing) {
  if (disposed_) return;
  disposed_ = true;
  struct Reset {
    LuaRef* self;
    ~Reset() {
      self->reference_ = -1;
      self->vm_ = nullptr;
      self->count_ = 0;
    }
  } reset{this};
  if (reference_ <= 0 || !releases_) return;
  if (disposing) {
    // A closed VM freed every reference with its state.
    if (releases_->IsOpen()) vm_->CollectRefOrQueue(reference_, name_, false);
  } else {
    releases_->Push(reference_, name_);
  }
}

LuaVm* LuaRef::GetVm() const { return LiveVm(); }

void LuaRef::Push() const {
  LuaVm* vm = LiveVm();
  if (!vm) throw LuaError("cannot push a Lua reference whose virtual machine is gone");
  vm->PushRef(this);
}

bool LuaRef::Equals(const LuaRef* a, const LuaRef* b) {
  if (a == b) return true;
  if (!a) return b->reference_ <= 0;
  if (!b) return a->reference_ <= 0;
  return a->reference_ == b->reference_ && a->reference_ > 0;
}

bool LuaRef::EqualsObject(const core::Object* other) const {
  if (!other) return reference_ <= 0;
  const auto* ref = dynamic_cast<const LuaRef*>(other);
  if (!ref || IsNull(ref)) return false;
  return reference_ > 0 && reference_ == ref->reference_;
}

std::string LuaRef::ToString() const { return GetType().FullName(); }

}  // namespace moon::lua
