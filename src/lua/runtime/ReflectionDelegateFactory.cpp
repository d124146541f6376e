/*
 * Keeps one process-wide map from delegate type to creator, which Register fills and Create reads,
 * wrapping function and self in a new adapter for the creator it finds.
 */
#include "lua/runtime/ReflectionDelegateFactory.h"

#include <unordered_map>
#include <utility>

#include "lua/interop/LuaError.h"
#include "lua/runtime/LuaDelegateBase.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "lua/runtime/LuaTableRef.h"

namespace moon::lua {

namespace {

// A function-local static is built on first use, so Register also works while other static objects
// are still being initialised.
std::unordered_map<const core::TypeInfo*, ReflectionDelegateFactory::Creator>& Creators() {
  static std::unordered_map<const core::TypeInfo*, ReflectionDelegateFactory::Creator> creators;
  return creators;
}

}  // namespace

void ReflectionDelegateFactory::Register(const core::TypeInfo& delegateType, Creator creator) {
  Creators()[&delegateType] = std::move(creator);
}

void ReflectionDelegateFactory::Register(const core::TypeInfo& delegateType) {
  const core::TypeInfo* type = &delegateType;
  // The lambda keeps only a pointer, so the descriptor must outlive its map entry.
  Register(delegateType, [type](std::shared_ptr<LuaDelegateBase> adapter) {
    return LuaDelegateBase::MakeDelegate(adapter, type);
  });
}

std::shared_ptr<core::Delegate> ReflectionDelegateFactory::Create(const core::TypeInfo& delegateType,
                                                                  std::shared_ptr<LuaFunctionRef> function,
                                                                  std::shared_ptr<LuaTableRef> self) {
  auto it = Creators().find(&delegateType);
  // An empty creator counts as missing, because calling it would throw std::bad_function_call
  // instead of an error naming the type.
  if (it == Creators().end() || !it->second) {
    throw LuaError("no delegate factory for the delegate type " + delegateType.FullName());
  }
  return it->second(std::make_shared<LuaDelegateBase>(std::move(function), std::move(self)));
}

}  // namespace moon::lua
