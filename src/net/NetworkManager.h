// NetworkManager: the game-server connection as scripts see it. A component
// that lives for the whole run and owns the one SocketClient; it frames
// outgoing messages, cuts incoming ones and turns connection events and
// messages into calls of four script-set callbacks, all on the main thread
// inside its per-frame poll: connection callbacks first, then every message
// whose last byte arrived in that poll, oldest first.
//
// The callbacks and the message queue are process-wide. An onMessage that
// throws is logged and the dispatch goes on; the other callbacks' errors end
// that poll (the frame loop logs them).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/Delegate.h"
#include "engine/scene/MonoBehaviour.h"
#include "net/ByteBuffer.h"
#include "net/FrameCodec.h"
#include "net/NetMessage.h"
#include "net/NetworkManagerCallbacks.h"
#include "net/SocketClient.h"

namespace moon::net {

class NetworkManager final : public engine::MonoBehaviour {
  MOON_OBJECT(NetworkManager)

 public:
  static constexpr const char* kObjectName = "NetworkManager";
  // The local address the platform reports when there is no network.
  static constexpr const char* kNoNetworkAddress = "0.0.0.0";

  NetworkManager();

  // The live manager: remembered, else found in the loaded scenes, else
  // made on a new object of its own (kept across scene loads).
  static std::shared_ptr<NetworkManager> Instance();

  // Closes the old connection (onClose when there was one), empties both
  // buffers so nothing of the old stream reaches the new one, and starts
  // connecting. A bad host or port throws.
  static void Connect(const std::string& host, std::int32_t port);
  static void Close();
  // One frame of the body's unread bytes (consumed), sent while connected
  // and dropped otherwise. A body too long for a frame throws
  // ArgumentError and is left as it was.
  static void Send(std::int32_t mainId, std::int32_t subId, ByteBuffer* body);
  static bool IsNetworkAvailable();

  static inline std::shared_ptr<core::Delegate> onError;
  static inline std::shared_ptr<core::Delegate> onConnect;
  static inline std::shared_ptr<core::Delegate> onClose;
  static inline std::shared_ptr<NetworkManagerCallbacks> onMessage;

  // A build-time way to force the server address, "host:port"; off unless
  // both switches are on.
  static inline bool overrideAddress = false;
  static inline bool overrideAddressAllowed = false;
  static inline std::string overrideAddressText = "127.0.0.1:9000";

  // The sockets new managers use; tests replace them.
  static void UseTransport(std::shared_ptr<SocketTransport> transport);
  // For tests: forgets the instance, the queue and the callbacks.
  static void ResetForTests();

  SocketClient& client() { return *client_; }
  const FrameCutter& cutter() const { return cutter_; }
  static std::size_t QueuedMessages();

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;
  void OnApplicationQuit() override;

 private:
  void OnConnected();
  void OnClosed();
  void OnReceive(std::uint8_t* data, std::int32_t length);
  void OnError(std::int32_t code);
  void DispatchMessages();
  void ClearBuffers();

  std::unique_ptr<SocketClient> client_;
  FrameCutter cutter_;
  ByteBuffer sendBuffer_;
};

}  // namespace moon::net
