// LuaNamedObject: the event object a bound event's getter hands to scripts.
// A script adds or removes a handler with `obj.Event = obj.Event + f` (or
// `- f`); the event's setter then reads which operation was asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <lua.hpp>

#include "core/Object.h"

namespace moon::lua {

class LuaNamedObject final : public moon::core::Object {
  MOON_OBJECT(LuaNamedObject)

  enum Operation : int32_t { None = 0, AddHandler = 1, RemoveHandler = 2 };

  explicit LuaNamedObject(std::string name) : name_(std::move(name)) {}

  const std::string& Name() const { return name_; }
  Operation PendingOperation() const { return operation_; }
  // A Lua function reference when a script set it.
  const std::shared_ptr<moon::core::Object>& Handler() const { return handler_; }

  // Record the operation and the handler; return this same object, which
  // must be held by a shared_ptr.
  std::shared_ptr<LuaNamedObject> Add(std::shared_ptr<moon::core::Object> handler);
  std::shared_ptr<LuaNamedObject> Subtract(std::shared_ptr<moon::core::Object> handler);

  // The class table's functions: New(name), and the two operators, which
  // take the event object on either side and a Lua function (or nil) on
  // the other and return the same event object.
  static constexpr const char* kNewName = "New";
  static constexpr const char* kAddName = "__add";
  static constexpr const char* kSubtractName = "__sub";
  static int LuaNew(lua_State* L);
  static int LuaAdd(lua_State* L);
  static int LuaSubtract(lua_State* L);

 private:
  Operation operation_ = None;
  std::shared_ptr<moon::core::Object> handler_;
  std::string name_;
};

}  // namespace moon::lua
