/*
 * Runs one connection at a time as a small state machine. A worker thread performs the blocking
 * connect and records the outcome in Core under the state lock; Poll on the main thread later
 * compares that state with the published one and raises the handlers. Every attempt carries a
 * generation number, and raising the current number makes older attempts stale, so their workers
 * change nothing but their own socket. Close ends back in Idle, the one state from which Connect
 * starts.
 */
#include "net/SocketClient.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>
#include <system_error>

#include "engine/log/Debug.h"

namespace moon::net {

const char* StateName(SocketClientState state) {
  switch (state) {
    case SocketClientState::Idle: return "Idle";
    case SocketClientState::Connecting: return "Connecting";
    case SocketClientState::Connected: return "Connected";
    case SocketClientState::Closed: return "Closed";
    case SocketClientState::Error: return "Error";
  }
  return "Unknown";
}

// What the client shares with its connect workers, which may outlive it.
struct SocketClient::Core {
  std::mutex stateLock;
  SocketClientState state = SocketClientState::Idle;  // guarded by stateLock
  std::uint64_t generation = 0;                       // guarded by stateLock; the current attempt's
  std::atomic<std::int32_t> errorCode{-1};            // written by both threads

  void SetStateLocked(SocketClientState next) {
    // An error is ignored while Idle, since there is no connection it could belong to. Repeating
    // the current state does nothing and logs nothing.
    if (next == state || (next == SocketClientState::Error && state == SocketClientState::Idle)) return;
    std::string line = std::string("SocketClient: state ") + StateName(state) + " -> " + StateName(next);
    // -1 stands for no error, so the code is added to the log line only when a real one is set.
    if (const std::int32_t code = errorCode.load(); code != -1) line += ", error code " + std::to_string(code);
    engine::Debug::LogWarning(line);
    state = next;
  }
  void SetState(SocketClientState next) {
    std::lock_guard lock(stateLock);
    SetStateLocked(next);
  }
};

// One connect attempt. Its worker uses the connection until it completes;
// `completed` (under the state lock) hands it to the main thread, and a
// stale attempt's worker closes it itself.
struct SocketClient::Attempt {
  std::unique_ptr<SocketConnection> connection;
  SocketAddress address;
  int cancelFd = -1;
  std::uint64_t generation = 0;
  bool completed = false;  // guarded by the state lock
  std::atomic<bool> done{false};

  ~Attempt() {
    if (cancelFd >= 0) ::close(cancelFd);
  }
  void Cancel() const {
    // Nobody reads the counter back, so the descriptor stays readable: a cancel that comes before
    // the worker has begun to wait is still noticed.
    const std::uint64_t one = 1;
    if (cancelFd >= 0) (void)!::write(cancelFd, &one, sizeof one);
  }
};

namespace {

std::string ErrorText(int code) { return std::to_string(code) + " (" + std::strerror(code) + ")"; }

}  // namespace

SocketClient::SocketClient(std::shared_ptr<SocketTransport> transport)
    : transport_(std::move(transport)), core_(std::make_shared<Core>()), receiveStorage_(kReceiveStorageSize) {
  Close();
}

// Raises no closed event. The lock is released before the joins because each worker needs it to
// finish, and the threads must be joined because destroying a running std::thread ends the
// process.
SocketClient::~SocketClient() {
  {
    std::lock_guard lock(core_->stateLock);
    ++core_->generation;  // every attempt still running is stale now
  }
  for (Worker& worker : workers_) worker.attempt->Cancel();
  for (Worker& worker : workers_) worker.thread.join();
}

SocketClientState SocketClient::State() const {
  std::lock_guard lock(core_->stateLock);
  return core_->state;
}

SocketClientState SocketClient::PublishedState() const {
  std::lock_guard lock(publishLock_);
  return published_;
}

void SocketClient::Connect(const std::string& host, std::int32_t port) {
  std::lock_guard publish(publishLock_);
  if (State() != SocketClientState::Idle) return;
  engine::Debug::LogWarning("SocketClient: connecting to " + host + ":" + std::to_string(port));
  // Resolved before any state changes, so an exception leaves the client Idle and able to try
  // again.
  const SocketAddress address = transport_->Resolve(host, port);
  std::string createError;
  std::unique_ptr<SocketConnection> connection = transport_->Create(address, createError);
  if (!connection) engine::Debug::LogWarning("SocketClient: cannot create a socket: " + createError);
  core_->errorCode = -1;
  // Connecting has to be set before the failure branch below, because a move from Idle straight to
  // Error would be ignored.
  core_->SetState(SocketClientState::Connecting);
  Publish(SocketClientState::Connecting);
  auto attempt = std::make_shared<Attempt>();
  attempt->cancelFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // attempt_ stays null on this path. The next Poll announces the error with code -1, and a later
  // Close returns to Idle without a closed event.
  if (!connection || attempt->cancelFd < 0) {
    engine::Debug::LogError("SocketClient: cannot start the connect");
    core_->errorCode = -1;
    core_->SetState(SocketClientState::Error);
    return;
  }
  attempt->connection = std::move(connection);
  attempt->address = address;
  {
    std::lock_guard lock(core_->stateLock);
    // If the number goes from 3 to 4 here and Close then raises it to 5, the worker still holds 4,
    // finds the mismatch and only closes its socket.
    attempt->generation = ++core_->generation;
  }
  ReapWorkers();
  try {
    // Captures the shared core and attempt but not the client, so the worker touches none of the
    // client's other members.
    std::thread thread([core = core_, attempt] {
      // Runs without the state lock, as it can block for long and the main thread reads the state
      // in every poll.
      const int code = attempt->connection->Connect(attempt->address, attempt->cancelFd);
      std::lock_guard lock(core->stateLock);
      if (attempt->generation != core->generation) {
        attempt->connection->Close();  // only its own socket; no state of anyone's
      } else {
        attempt->completed = true;
        if (code == 0) {
          core->errorCode = -1;
          core->SetStateLocked(SocketClientState::Connected);
        } else {
          engine::Debug::LogError("SocketClient: connect failed: " + ErrorText(code));
          core->errorCode = code;
          core->SetStateLocked(SocketClientState::Error);
        }
      }
      attempt->done = true;
    });
    workers_.push_back({attempt, std::move(thread)});
    attempt_ = std::move(attempt);
  } catch (const std::system_error& error) {
    // Starting a thread can fail when the system is short of resources; this is reported as an
    // Error state, not thrown to the caller.
    engine::Debug::LogError(std::string("SocketClient: cannot start the connect: ") + error.what());
    core_->errorCode = -1;
    core_->SetState(SocketClientState::Error);
  }
}

// Joins only workers that have set done, their last step, so the wait is brief. Call it without
// the state lock, which a finishing worker may still hold.
void SocketClient::ReapWorkers() {
  std::erase_if(workers_, [](Worker& worker) {
    if (!worker.attempt->done) return false;
    worker.thread.join();
    return true;
  });
}

void SocketClient::Send(const std::uint8_t* bytes, std::int32_t offset, std::int32_t count) {
  if (!attempt_ || !bytes || offset < 0 || count <= 0 || State() != SocketClientState::Connected) return;
  if (const int error = attempt_->connection->Send(bytes + offset, count)) Fail("SocketClient: send failed", error);
}

// Reads once, at most 1048575 bytes; anything beyond that waits in the kernel for the next call. A
// peer's close is only noted here, so that Poll can deliver the last bytes first.
void SocketClient::Receive() {
  if (!attempt_ || State() != SocketClientState::Connected) return;
  const ReceiveResult result = attempt_->connection->Receive(receiveStorage_.data(), kReceiveStorageSize);
  if (result.count > 0) received_.WriteRange(receiveStorage_.data(), result.count);
  if (result.peerClosed) peerClosed_ = true;
  if (result.error) Fail("SocketClient: receive failed", result.error);
}

void SocketClient::Fail(const char* where, int code) {
  engine::Debug::LogError(std::string(where) + ": " + ErrorText(code));
  if (code == 0) return;
  core_->errorCode = code;
  core_->SetState(SocketClientState::Error);
}

void SocketClient::Publish(SocketClientState state) {
  std::lock_guard lock(publishLock_);
  if (state == published_) return;
  engine::Debug::LogWarning(std::string("SocketClient: publishing ") + StateName(published_) + " -> " +
                            StateName(state));
  // Set before the handlers run, so a handler that causes another Publish is compared with the new
  // state and the same event is not raised again.
  published_ = state;
  switch (state) {
    case SocketClientState::Connected:
      // These bytes stay in received_ and are delivered by Poll after the connected handlers. If
      // this read fails, the handlers still hear of the connection first and of the error in the
      // next poll.
      Receive();
      Raise(connected_);
      break;
    case SocketClientState::Closed: Raise(closed_); break;
    case SocketClientState::Error: Raise(error_, core_->errorCode.load()); break;
    default: break;
  }
}

void SocketClient::Poll() {
  Publish(State());
  Receive();
  if (received_.Available() > 0) {
    const std::int32_t count = received_.Available();
    // The handlers get a pointer into the client's own buffer, which is emptied right afterwards,
    // so they must copy what they want to keep.
    if (!dataReceived_.list.empty()) Raise(dataReceived_, received_.Storage()->Items().data(), count);
    received_.Clear();
  }
  if (tick) tick(*this);
  // Handled after delivery and tick, so messages that arrived together with the peer's close are
  // dispatched before the closed event.
  if (peerClosed_) {
    peerClosed_ = false;
    engine::Debug::LogWarning("SocketClient: the server closed the connection");
    Close();
  }
}

void SocketClient::Close() {
  std::lock_guard publish(publishLock_);
  // Taken out of the member first, so a Close called from a closed handler finds no attempt and
  // does not close the socket twice.
  std::shared_ptr<Attempt> attempt = std::move(attempt_);
  attempt_ = nullptr;
  peerClosed_ = false;
  received_.Clear();
  if (!attempt) {
    core_->errorCode = -1;
    core_->SetState(SocketClientState::Idle);
    Publish(SocketClientState::Idle);
    return;
  }
  bool completed = false;
  {
    std::lock_guard lock(core_->stateLock);
    completed = attempt->completed;
    // Decided under the same lock as the worker's own check: either the worker completed first and
    // the socket is closed below, or it is stale and closes the socket itself.
    if (!completed) ++core_->generation;  // the worker closes its own socket
  }
  if (!completed) {
    attempt->Cancel();
  } else {
    // After a failed connect or a broken stream the state is Error, so there is nothing to shut
    // down and the socket is just closed.
    if (State() == SocketClientState::Connected) {
      if (const int error = attempt->connection->Shutdown()) Fail("SocketClient: shutdown failed", error);
    }
    if (const int error = attempt->connection->Close()) Fail("SocketClient: close failed", error);
  }
  core_->errorCode = -1;
  core_->SetState(SocketClientState::Closed);
  // Closed is published before Idle because it is the step that raises the event; a pending
  // attempt that was cancelled raises it too.
  Publish(SocketClientState::Closed);
  core_->errorCode = -1;
  core_->SetState(SocketClientState::Idle);
  Publish(SocketClientState::Idle);
}

}  // namespace moon::net
