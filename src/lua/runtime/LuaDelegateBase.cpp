#include "lua/runtime/LuaDelegateBase.h"

#include <utility>

namespace moon::lua {

MOON_DEFINE_TYPE(LuaDelegateBase, "LuaInterface", core::Object)

LuaDelegateBase::LuaDelegateBase(std::shared_ptr<LuaFunctionRef> func, std::shared_ptr<LuaTableRef> self)
    : func_(std::move(func)), self_(std::move(self)) {}

core::Variant LuaDelegateBase::Invoke(std::span<const core::Variant> args) {
  // Held for the call: Lua may dispose this adapter from inside it.
  std::shared_ptr<LuaFunctionRef> func = func_;
  std::shared_ptr<LuaTableRef> self = self_;
  if (LuaRef::IsNull(func.get())) return core::Variant();
  func->BeginPCall();
  try {
    if (self) func->PushLuaRef(self.get());
    func->PushArgs(args);
  } catch (...) {
    func->EndPCall();
    throw;
  }
  func->PCall();  // ends the call itself when it throws
  core::Variant result = func->CheckVariant();
  func->EndPCall();
  return result;
}

void LuaDelegateBase::Dispose() {
  // A handle the caches also handed to someone else stays theirs.
  if (!LuaRef::IsNull(func_.get())) {
    func_->DisposeIfCountAtMost(1);
    func_.reset();
  }
  if (!LuaRef::IsNull(self_.get())) {
    self_->DisposeIfCountAtMost(1);
    self_.reset();
  }
}

bool LuaDelegateBase::Equals(const LuaDelegateBase* a, const LuaDelegateBase* b) {
  if (a == b) return true;
  if (!a || !b) {
    const LuaDelegateBase* present = a ? a : b;
    return LuaRef::IsNull(present->func_.get()) && LuaRef::IsNull(present->self_.get());
  }
  return LuaRef::Equals(a->func_.get(), b->func_.get()) && LuaRef::Equals(a->self_.get(), b->self_.get()) &&
         !LuaRef::IsNull(a->func_.get());
}

bool LuaDelegateBase::EqualsObject(const core::Object* other) const {
  if (!other) return Equals(this, nullptr);
  const auto* adapter = dynamic_cast<const LuaDelegateBase*>(other);
  return adapter && Equals(this, adapter);
}

std::shared_ptr<core::Delegate> LuaDelegateBase::MakeDelegate(const std::shared_ptr<LuaDelegateBase>& adapter,
                                                              const core::TypeInfo* type) {
  LuaDelegateBase* body = adapter.get();
  // The delegate's target keeps the adapter alive as long as the function.
  return std::make_shared<core::Delegate>(
      [body](std::span<core::Variant> args) { return body->Invoke(args); }, adapter, type);
}

}  // namespace moon::lua
