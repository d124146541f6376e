/*
 * Carries text from native senders to two Lua functions held in one process-wide record. A message
 * reaches the host component, whose receivers run the matching static method under a catch; from
 * there either the reply function is called without arguments or the message function gets the
 * whole text. Registration has to come first, because it stores the functions and makes the object
 * that senders address. Box conversion between two transforms and the mesh log use none of that
 * state.
 */
#include "resources/LuaAssetBridge.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::res {

MOON_DEFINE_TYPE(LuaAssetBridge, "", engine::ScriptableObject, Sealed)
MOON_DEFINE_TYPE(LuaAssetBridgeHost, "", engine::MonoBehaviour, Sealed)

using engine::Debug;

namespace {

struct Bridge {
  std::shared_ptr<engine::GameObject> host;
  std::shared_ptr<lua::LuaFunctionRef> reply;
  std::shared_ptr<lua::LuaFunctionRef> message;
};

Bridge& B() {
  static Bridge bridge;
  return bridge;
}

bool Set(const std::shared_ptr<lua::LuaFunctionRef>& function) { return !core::IsNull(function.get()); }

std::optional<std::string> Text(const nlohmann::json& object, const char* member) {
  auto it = object.find(member);
  // A member of another type counts as missing: {"fieldA": 5} gives none for fieldA, not an error.
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void Forward(void (*receiver)(const std::string&), const std::string& text) {
  try {
    receiver(text);
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Bridge message failed: ") + e.what());
  }
}

}  // namespace

void LuaAssetBridge::RegisterCallbacks(std::shared_ptr<lua::LuaFunctionRef> replyFunction,
                                       std::shared_ptr<lua::LuaFunctionRef> messageFunction) {
  Bridge& b = B();
  // Stored before the host is made, so the functions are in place once a message can arrive.
  b.reply = std::move(replyFunction);
  b.message = std::move(messageFunction);
  if (core::IsNull(b.host.get())) {
    b.host = engine::GameObject::Create(kHostName);
    b.host->AddComponent<LuaAssetBridgeHost>();
  }
}

std::shared_ptr<engine::GameObject> LuaAssetBridge::hostObject() { return B().host; }

std::optional<JsonReplyRecord> LuaAssetBridge::ParseReply(const std::string& text) {
  // With false as the last argument, malformed text yields a discarded value instead of an
  // exception.
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  return JsonReplyRecord{Text(document, "fieldA"), Text(document, "fieldB")};
}

void LuaAssetBridge::OnReply(const std::string& text) {
  const std::optional<JsonReplyRecord> record = ParseReply(text);
  if (!record) throw core::FormatError("bridge reply is no JSON object: \"" + text + "\"");
  // An absent member equals no string, so a reply with fieldA "asset" and no fieldB goes on to the
  // message function.
  if (record->fieldA == kReplyKind && record->fieldB == kReplyReady) {
    if (Set(B().reply)) B().reply->Call();
    return;
  }
  OnMessage(text);
}

void LuaAssetBridge::OnMessage(const std::string& text) {
  // Held while it runs: the function may register new ones.
  const std::shared_ptr<lua::LuaFunctionRef> message = B().message;
  if (!Set(message)) return;
  const core::Variant args[] = {core::Variant(text)};
  message->Invoke(std::span<const core::Variant>(args));
}

// Moves all eight corners, since a rotation can make any of them the outermost. With x and z from
// -1 to 1 and a 45 degree turn about y, the min and max corners alone would give a box without
// width on one axis.
engine::Bounds LuaAssetBridge::TransformBounds(const engine::Bounds& box, const engine::Transform& from,
                                               const engine::Transform& to) {
  const engine::Vector3 lo = box.min(), hi = box.max();
  engine::Bounds result;
  for (int corner = 0; corner < 8; ++corner) {
    // The bits of corner pick the sides: 5 is 101 in binary and gives hi.x, lo.y, hi.z.
    const engine::Vector3 point((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
    const engine::Vector3 moved = to.InverseTransformPoint(from.TransformPoint(point));
    // The first corner starts a box of no size, so the result covers nothing but moved corners.
    if (corner == 0) result = engine::Bounds(moved, engine::Vector3(0, 0, 0));
    else result.Encapsulate(moved);
  }
  return result;
}

void LuaAssetBridge::LogMeshChannels() const {
  if (!mesh) return Debug::Log("Mesh channels: no mesh");
  Debug::Log("Mesh channels: sub-meshes " + std::to_string(mesh->subMeshCount()));
  if (!mesh->normals().empty()) Debug::Log("Mesh channels: normals");
  if (!mesh->tangents().empty()) Debug::Log("Mesh channels: tangents");
  if (!mesh->colors().empty()) Debug::Log("Mesh channels: colours");
  if (!mesh->uv().empty()) Debug::Log("Mesh channels: uv");
  if (!mesh->uv2().empty()) Debug::Log("Mesh channels: uv2");
}

const engine::MessageHandlers& LuaAssetBridgeHost::Messages() {
  static const engine::MessageHandlers table = engine::MessageHandlers::Of<LuaAssetBridgeHost>(
      {{"OnReply", &LuaAssetBridgeHost::OnReply}, {"OnMessage", &LuaAssetBridgeHost::OnMessage}});
  return table;
}

// Senders look the host up by name at any time, so it has to outlast a change of scene.
void LuaAssetBridgeHost::Awake() { engine::World::DontDestroyOnLoad(gameObject()); }

void LuaAssetBridgeHost::OnReply(const std::string& text) { Forward(&LuaAssetBridge::OnReply, text); }
void LuaAssetBridgeHost::OnMessage(const std::string& text) { Forward(&LuaAssetBridge::OnMessage, text); }

}  // namespace moon::res
