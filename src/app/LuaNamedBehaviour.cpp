/*
 * Forwards a component's engine messages to same-named functions of a Lua module chosen by its
 * game object's name. The handlers all go through CallModuleFunction, which derives the module
 * name afresh on each call, so renaming the object redirects later messages. Start publishes the
 * object's globals first, so that the module's own Start can already read them.
 */
#include "app/LuaNamedBehaviour.h"

#include <string_view>

#include "app/LuaManager.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"

namespace moon::app {

MOON_DEFINE_TYPE(LuaNamedBehaviour, "", engine::MonoBehaviour)

namespace {

// `from` must not be empty, or the loop would never end. The search resumes behind the inserted
// text, so a replacement is not itself replaced.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string LuaNamedBehaviour::ModuleName(const std::string& objectName) {
  std::string name = objectName;
  ReplaceAll(name, kReplaceFrom, kReplaceTo);
  // "A-B(Clone)(Clone)" arrives here as "A_B(Clone)(Clone)" and leaves as "A_B".
  ReplaceAll(name, kRemoved, "");
  return name;
}

lua::LuaVm::Results LuaNamedBehaviour::CallModuleFunction(const LuaNamedBehaviour& component,
                                                          const std::string& functionName,
                                                          std::span<const core::Variant> args) {
  if (!LuaManager::started) return std::nullopt;
  const std::shared_ptr<engine::GameObject> owner = component.gameObject();
  // Without a game object there is no name to find a module by, so the result is empty, as it is
  // while the manager is stopped.
  if (!owner) return std::nullopt;
  return LuaManager::CallFunction(ModuleName(owner->name()), functionName, args);
}

void LuaNamedBehaviour::Awake() {
  const core::Variant args[] = {core::Variant(gameObject())};
  CallModuleFunction(*this, kAwakeFunction, args);
}

void LuaNamedBehaviour::Start() {
  lua::LuaVm* machine = LuaManager::LiveVm();
  if (LuaManager::started && machine) {
    // The prefix is the object's own name, not its module name: "Shop" gives ShopTransform and
    // ShopGameObject.
    const std::string& name = gameObject()->name();
    machine->SetGlobalPath(name + kTransformSuffix, core::Variant(transform()));
    machine->SetGlobalPath(name + kGameObjectSuffix, core::Variant(gameObject()));
  }
  CallModuleFunction(*this, kStartFunction, {});
}

void LuaNamedBehaviour::OnGUI() { CallModuleFunction(*this, kGuiFunction, {}); }

void LuaNamedBehaviour::OnEvent() { CallModuleFunction(*this, kEventFunction, {}); }

void LuaNamedBehaviour::OnEvent(const std::shared_ptr<core::Object>& argument) {
  const core::Variant args[] = {core::Variant(argument)};
  CallModuleFunction(*this, kEventFunction, args);
}

}  // namespace moon::app
