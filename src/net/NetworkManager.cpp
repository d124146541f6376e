/*
 * Connects the socket client to the script callbacks. Awake hooks the client's events and Update
 * polls it: received bytes pass through the frame cutter into the shared queue, and the client's
 * tick, later in the same poll, empties that queue into onMessage. The static calls Connect, Close
 * and Send first fetch the live manager through Instance, which makes one if needed. The
 * remembered instance, the queue and the transport are process-wide, while the client, the cutter
 * and the send buffer belong to the component.
 */
#include "net/NetworkManager.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <charconv>
#include <mutex>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"

namespace moon::net {

MOON_DEFINE_TYPE(NetworkManager, "", engine::MonoBehaviour, Sealed)
MOON_DEFINE_TYPE(NetworkManagerCallbacks, "", core::Delegate, Delegate, Sealed)

namespace {

struct Statics {
  // Weak, so remembering the manager does not keep its component alive.
  std::weak_ptr<NetworkManager> instance;
  std::deque<NetMessage> queue;
  std::shared_ptr<SocketTransport> transport = std::make_shared<PosixSocketTransport>();
};

// Built on the first call, so its users do not depend on the order in which static objects are
// initialised.
Statics& GetStatics() {
  static Statics s;
  return s;
}

// The first IPv4 address of an interface that is up and not the loopback.
std::string LocalAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return NetworkManager::kNoNetworkAddress;
  std::string found = NetworkManager::kNoNetworkAddress;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // An interface may have no address at all, so the pointer is tested before the family is read.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if (!(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) {
      found = text;
      // Leaves the loop rather than the function, because the list must still be freed.
      break;
    }
  }
  ::freeifaddrs(list);
  return found;
}

}  // namespace

NetworkManager::NetworkManager() : client_(std::make_unique<SocketClient>(GetStatics().transport)) {}

std::shared_ptr<NetworkManager> NetworkManager::Instance() {
  Statics& s = GetStatics();
  // Holding the pointer is not enough: a component can be destroyed in the engine while something
  // still owns it, and such a manager must be replaced.
  if (auto live = s.instance.lock(); live && !live->IsDestroyed()) return live;
  std::shared_ptr<NetworkManager> manager = engine::World::FindObjectOfType<NetworkManager>();
  if (!manager) {
    std::shared_ptr<engine::GameObject> object = engine::GameObject::Create(kObjectName);
    manager = object->AddComponent<NetworkManager>();
    engine::World::DontDestroyOnLoad(object);
  }
  s.instance = manager;
  return manager;
}

void NetworkManager::Awake() {
  client_->AddConnected([this](SocketClient&) { OnConnected(); });
  client_->AddClosed([this](SocketClient&) { OnClosed(); });
  client_->AddDataReceived([this](SocketClient&, std::uint8_t* data, std::int32_t length) { OnReceive(data, length); });
  client_->AddError([this](SocketClient&, std::int32_t code) { OnError(code); });
  client_->tick = [this](SocketClient&) { DispatchMessages(); };
}

void NetworkManager::Update() { client_->Poll(); }
void NetworkManager::OnDestroy() { client_->Close(); }
void NetworkManager::OnApplicationQuit() { client_->Close(); }

void NetworkManager::Connect(const std::string& host, std::int32_t port) {
  std::string targetHost = host;
  std::int32_t targetPort = port;
  if (overrideAddress && overrideAddressAllowed) {
    const std::string& text = overrideAddressText;
    const std::size_t colon = text.find(':');
    targetHost = text.substr(0, colon);
    if (colon != std::string::npos) {
      const std::string_view portText = std::string_view(text).substr(colon + 1);
      const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), targetPort);
      // The number must fill the whole rest of the text, so "90x" and an empty port both throw.
      // This happens before the old connection is touched, which therefore stays open.
      if (error != std::errc() || end != portText.data() + portText.size())
        throw core::FormatError("NetworkManager: the override port \"" + std::string(portText) + "\" is not an integer");
    }
  }
  std::shared_ptr<NetworkManager> manager = Instance();
  // The client ignores Connect unless it is Idle, so the old connection, or an earlier error, has
  // to be closed first.
  manager->client_->Close();
  manager->ClearBuffers();
  manager->client_->Connect(targetHost, targetPort);
}

void NetworkManager::Close() {
  std::shared_ptr<NetworkManager> manager = Instance();
  manager->client_->Close();
  manager->ClearBuffers();
}

void NetworkManager::Send(std::int32_t mainId, std::int32_t subId, ByteBuffer* body) {
  std::shared_ptr<NetworkManager> manager = Instance();
  ByteBuffer& frame = manager->sendBuffer_;
  FrameCodec::Build(frame, mainId, subId, body);
  // The frame may start past the beginning of the storage, so the read position goes along as the
  // offset and only the unread bytes are sent.
  manager->client_->Send(frame.Storage()->Items().data(), frame.ReadPosition(), frame.Available());
}

bool NetworkManager::IsNetworkAvailable() { return LocalAddress() != kNoNetworkAddress; }

void NetworkManager::UseTransport(std::shared_ptr<SocketTransport> transport) {
  GetStatics().transport = transport ? std::move(transport) : std::make_shared<PosixSocketTransport>();
}

void NetworkManager::ResetForTests() {
  Statics& s = GetStatics();
  s.instance.reset();
  s.queue.clear();
  onError = onConnect = onClose = nullptr;
  onMessage = nullptr;
}

std::size_t NetworkManager::QueuedMessages() { return GetStatics().queue.size(); }

void NetworkManager::ClearBuffers() {
  cutter_.Clear();
  sendBuffer_.Clear();
}

void NetworkManager::OnConnected() {
  engine::Debug::LogWarning("NetworkManager: connected");
  // The local copy keeps the delegate alive during the call even if the script sets onConnect to
  // something else. OnClosed and OnError do the same.
  if (auto callback = onConnect) (*callback)();
}

void NetworkManager::OnClosed() {
  engine::Debug::LogWarning("NetworkManager: closed");
  if (auto callback = onClose) (*callback)();
}

void NetworkManager::OnError(std::int32_t code) {
  engine::Debug::LogWarning("NetworkManager: connection error " + std::to_string(code));
  // A half-received frame is useless once the stream has failed, so it is dropped before the
  // script hears of the error.
  ClearBuffers();
  if (auto callback = onError) (*callback)();
}

void NetworkManager::OnReceive(std::uint8_t* data, std::int32_t length) {
  cutter_.Feed(data, length, GetStatics().queue);
}

void NetworkManager::DispatchMessages() {
  std::deque<NetMessage>& queue = GetStatics().queue;
  while (!queue.empty()) {
    // The message leaves the queue before the callback runs, so a callback that throws cannot
    // cause it to be delivered twice.
    NetMessage message = std::move(queue.front());
    queue.pop_front();
    // Taken before the call: the callback may replace itself.
    std::shared_ptr<NetworkManagerCallbacks> callback = onMessage;
    // With no callback set the message is dropped, not kept for a later one.
    if (!callback) continue;
    try {
      (*callback)(static_cast<std::int32_t>(message.mainId), static_cast<std::int32_t>(message.subId), message.body);
    } catch (const std::exception& error) {
      engine::Debug::LogException(error);
    }
  }
}

}  // namespace moon::net
