// LuaAssetBridge: lets senders outside the scripts (native plug-ins) answer
// Lua later. Lua registers a reply function and a message function; the
// first registration makes one named object with a LuaAssetBridgeHost,
// which senders address by name: OnReply parses its text as a JSON reply
// and calls the reply function when the reply says so, else hands the text
// to the message function; OnMessage always hands it on. The class is a
// data asset holding one mesh, with two diagnostics beside it. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/assets/ScriptableObject.h"
#include "engine/math/Bounds.h"
#include "engine/render/Mesh.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/scene/Transform.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::res {

// The reply senders send: read by member name; only two members count.
struct JsonReplyRecord {
  std::optional<std::string> fieldA;
  std::optional<std::string> fieldB;
};

class LuaAssetBridge final : public engine::ScriptableObject {
  MOON_OBJECT(LuaAssetBridge)

 public:
  static constexpr const char* kHostName = "LuaAssetBridgeHost";
  // A reply whose fieldA and fieldB are these goes to the reply function.
  static constexpr const char* kReplyKind = "asset";
  static constexpr const char* kReplyReady = "ready";

  LuaAssetBridge() = default;

  // Keeps both functions (replacing earlier ones); makes the host once.
  static void RegisterCallbacks(std::shared_ptr<lua::LuaFunctionRef> replyFunction,
                                std::shared_ptr<lua::LuaFunctionRef> messageFunction);
  static void EmptyCall(const std::string&, const std::string&, bool) {}
  // FormatError for a text that is no JSON object; nothing is called then.
  static void OnReply(const std::string& text);
  static void OnMessage(const std::string& text);
  static std::shared_ptr<engine::GameObject> hostObject();
  // Reads a reply; none when the text is no JSON object.
  static std::optional<JsonReplyRecord> ParseReply(const std::string& text);

  // The smallest box in `to`'s space holding `box` as it stands in `from`'s.
  static engine::Bounds TransformBounds(const engine::Bounds& box, const engine::Transform& from,
                                        const engine::Transform& to);
  // Logs the mesh's sub-mesh count and which vertex channels it has.
  void LogMeshChannels() const;
  void EmptyMethod() const {}

  std::shared_ptr<engine::Mesh> mesh;
};

class LuaAssetBridgeHost final : public engine::MonoBehaviour {
  MOON_OBJECT(LuaAssetBridgeHost)
  MOON_MESSAGE_HANDLERS(LuaAssetBridgeHost)

 public:
  // The receivers native senders reach by name (NativeMessages, on the
  // object kHostName); a failure is logged here, where the message ends.
  void OnReply(const std::string& text);
  void OnMessage(const std::string& text);

 protected:
  void Awake() override;
};

}  // namespace moon::res
