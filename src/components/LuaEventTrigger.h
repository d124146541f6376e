// LuaEventTrigger: gives scripts their object's engine messages. A script
// registers one Lua function per event name; an engine message, or a
// script's Trigger, calls the function under its name with the component's
// context (read at call time) and an argument array. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/Array.h"
#include "core/Variant.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::components {

class LuaEventTrigger final : public engine::MonoBehaviour {
  MOON_OBJECT(LuaEventTrigger)

 public:
  using Arguments = std::shared_ptr<core::Array<core::Variant>>;

  // The event names of the forwarded messages: the five without a parameter,
  // then the two whose array holds the other collider.
  static constexpr const char* kOnEnable = "OnEnable";
  static constexpr const char* kOnDisable = "OnDisable";
  static constexpr const char* kStart = "Start";
  static constexpr const char* kOnDestroy = "OnDestroy";
  static constexpr const char* kOnApplicationQuit = "OnApplicationQuit";
  static constexpr const char* kOnTriggerEnter = "OnTriggerEnter";
  static constexpr const char* kOnTriggerExit = "OnTriggerExit";

  LuaEventTrigger() = default;

  // The first argument of every handler.
  const core::Variant& context() const { return context_; }
  void SetContext(core::Variant value) { context_ = std::move(value); }

  // Stores `function` under `name`, replacing the one there; a nil function
  // is an ArgumentError.
  void AddHandler(const std::string& name, std::shared_ptr<lua::LuaFunctionRef> function);
  void Trigger(const std::string& name) { Dispatch(name, EmptyArguments()); }
  // Calls the handler under `name` with (context, arguments as a sequence
  // table); nothing when there is none. A Lua error comes back as a
  // LuaError.
  void Dispatch(const std::string& name, Arguments arguments);

  static Arguments EmptyArguments();

 protected:
  void OnEnable() override { Trigger(kOnEnable); }
  void OnDisable() override { Trigger(kOnDisable); }
  void Start() override { Trigger(kStart); }
  void OnDestroy() override { Trigger(kOnDestroy); }
  void OnApplicationQuit() override { Trigger(kOnApplicationQuit); }
  void OnTriggerEnter(const std::shared_ptr<engine::Collider>& other) override { DispatchOne(kOnTriggerEnter, other); }
  void OnTriggerExit(const std::shared_ptr<engine::Collider>& other) override { DispatchOne(kOnTriggerExit, other); }

 private:
  void DispatchOne(const char* name, const std::shared_ptr<engine::Collider>& other);

  core::Variant context_;
  // Made by the first registration.
  std::unique_ptr<std::map<std::string, std::shared_ptr<lua::LuaFunctionRef>>> handlers_;
};

}  // namespace moon::components
