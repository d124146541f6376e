// SocketClient: the TCP client behind the game-server connection. It
// connects asynchronously (the connect completes on a worker thread, which
// only records the new state), sends synchronously and reads what is there
// once per poll. Observers hear of a state change only on the main thread,
// in Poll, which publishes the newest state, delivers the bytes received
// since the last poll and raises the tick; a state passed through between
// two polls is not announced. A peer that closes is seen by the read that
// finds the stream ended, and reported as a close.
//
// Each connect attempt owns its socket until it completes; a close while it
// is pending cancels it, and a late completion of an old attempt closes
// only its own socket and changes no state. Lock order: publish lock, then
// state lock; the publish lock is re-entrant, so handlers may connect, send
// or close.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/ByteBuffer.h"
#include "net/SocketClientState.h"
#include "net/SocketTransport.h"

namespace moon::net {

class SocketClient {
 public:
  static constexpr std::int32_t kReceiveStorageSize = 0xFFFFF;

  using ClientHandler = std::function<void(SocketClient&)>;
  using DataHandler = std::function<void(SocketClient&, std::uint8_t* data, std::int32_t length)>;
  using ErrorHandler = std::function<void(SocketClient&, std::int32_t code)>;

  explicit SocketClient(std::shared_ptr<SocketTransport> transport = std::make_shared<PosixSocketTransport>());
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  // Starts a connection when Idle; ignored otherwise. The name lookup and
  // the port check are not guarded: they throw, and the client stays Idle.
  void Connect(const std::string& host, std::int32_t port);
  // Every byte of the range while connected, or nothing. A failure turns
  // into the Error state.
  void Send(const std::uint8_t* bytes, std::int32_t offset, std::int32_t count);
  // Publish, receive, deliver, tick.
  void Poll();
  // Shuts the connection down (raising the closed event when there was
  // one) and returns to Idle.
  void Close();

  SocketClientState State() const;
  SocketClientState PublishedState() const;

  // Handlers run in the order added; the tokens remove them.
  int AddConnected(ClientHandler handler) { return Add(connected_, std::move(handler)); }
  int AddClosed(ClientHandler handler) { return Add(closed_, std::move(handler)); }
  int AddDataReceived(DataHandler handler) { return Add(dataReceived_, std::move(handler)); }
  int AddError(ErrorHandler handler) { return Add(error_, std::move(handler)); }
  void RemoveConnected(int token) { Remove(connected_, token); }
  void RemoveClosed(int token) { Remove(closed_, token); }
  void RemoveDataReceived(int token) { Remove(dataReceived_, token); }
  void RemoveError(int token) { Remove(error_, token); }
  // Raised at the end of every poll.
  ClientHandler tick;

 private:
  struct Core;
  struct Attempt;
  template <class H>
  struct Handlers {
    std::vector<std::pair<int, H>> list;
  };

  template <class H>
  int Add(Handlers<H>& handlers, H handler) {
    handlers.list.emplace_back(nextToken_, std::move(handler));
    return nextToken_++;
  }
  template <class H>
  void Remove(Handlers<H>& handlers, int token) {
    std::erase_if(handlers.list, [token](const auto& entry) { return entry.first == token; });
  }
  template <class H, class... A>
  void Raise(const Handlers<H>& handlers, A... args) {
    // A copy: handlers may add or remove handlers.
    const auto list = handlers.list;
    for (const auto& entry : list) entry.second(*this, args...);
  }

  void Publish(SocketClientState state);
  void Receive();
  void Fail(const char* where, int code);
  void ReapWorkers();

  std::shared_ptr<SocketTransport> transport_;
  std::shared_ptr<Core> core_;
  std::shared_ptr<Attempt> attempt_;  // main thread only
  std::vector<std::uint8_t> receiveStorage_;
  ByteBuffer received_;
  bool peerClosed_ = false;

  mutable std::recursive_mutex publishLock_;
  SocketClientState published_ = SocketClientState::Idle;

  Handlers<ClientHandler> connected_;
  Handlers<ClientHandler> closed_;
  Handlers<DataHandler> dataReceived_;
  Handlers<ErrorHandler> error_;
  int nextToken_ = 1;

  struct Worker {
    std::shared_ptr<Attempt> attempt;
    std::thread thread;
  };
  std::vector<Worker> workers_;
};

}  // namespace moon::net
