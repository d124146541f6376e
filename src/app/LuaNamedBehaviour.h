// LuaNamedBehaviour: ties a game object to the Lua module named after it.
// "Shop-Panel(Clone)" drives the module "Shop_Panel": its Awake gets the
// game object, its Start runs once the globals ShopPanel... are set,
// OnEvent relays UI events and OnGUI runs for every GUI event. Derived
// components inherit all of it.
#pragma once

#include <memory>
#include <span>
#include <string>

#include "core/Variant.h"
#include "engine/scene/MonoBehaviour.h"
#include "lua/runtime/LuaVm.h"

namespace moon::app {

class LuaNamedBehaviour : public engine::MonoBehaviour {
  MOON_OBJECT(LuaNamedBehaviour)

 public:
  LuaNamedBehaviour() = default;

  static constexpr const char* kReplaceFrom = "-";
  static constexpr const char* kReplaceTo = "_";
  static constexpr const char* kRemoved = "(Clone)";
  static constexpr const char* kTransformSuffix = "Transform";
  static constexpr const char* kGameObjectSuffix = "GameObject";
  static constexpr const char* kAwakeFunction = "Awake";
  static constexpr const char* kStartFunction = "Start";
  static constexpr const char* kEventFunction = "OnEvent";
  static constexpr const char* kGuiFunction = "OnGUI";

  // The module of a game-object name: every kReplaceFrom becomes
  // kReplaceTo, then every kRemoved goes.
  static std::string ModuleName(const std::string& objectName);
  // The module's function called with the arguments; none while the Lua
  // manager is not running (nothing is called then).
  static lua::LuaVm::Results CallModuleFunction(const LuaNamedBehaviour& component, const std::string& functionName,
                                                std::span<const core::Variant> args);

  void Awake() override;
  void Start() override;
  // The module's OnGUI, when it has one.
  void OnGUI() override;
  // The UI relays its events here.
  void OnEvent();
  void OnEvent(const std::shared_ptr<core::Object>& argument);
};

}  // namespace moon::app
