#include "lua/interop/LuaNamedObject.h"

#include "core/TypeInfo.h"

namespace moon::lua {

const moon::core::TypeInfo& LuaNamedObject::StaticType() {
  static const auto type = moon::core::TypeInfo::CreateClass("LuaNamedObject", "Moon.Lua",
                                                             &moon::core::Object::StaticType(),
                                                             moon::core::TypeFlags::Sealed);
  return *type;
}

std::shared_ptr<LuaNamedObject> LuaNamedObject::Add(std::shared_ptr<moon::core::Object> handler) {
  operation_ = AddHandler;
  handler_ = std::move(handler);
  return std::static_pointer_cast<LuaNamedObject>(shared_from_this());
}

std::shared_ptr<LuaNamedObject> LuaNamedObject::Subtract(std::shared_ptr<moon::core::Object> handler) {
  operation_ = RemoveHandler;
  handler_ = std::move(handler);
  return std::static_pointer_cast<LuaNamedObject>(shared_from_this());
}

}  // namespace moon::lua
