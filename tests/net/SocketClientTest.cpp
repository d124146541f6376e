/*
 * Drives a socket client through connects, transfers, closes and failures, checking the events it
 * raises and the states it passes through. Some tests talk to a real TCP peer on the loopback
 * interface, and the last two use a transport whose connects block until they are released or
 * cancelled. Where events matter, a recorder is attached before Connect, and Poll is then called
 * repeatedly so that outcomes reach its handlers. Waits go through a bounded helper, so a missing
 * event fails the test instead of looping forever.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "LoopbackPeer.h"
#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "net/SocketClient.h"

namespace moon::net {
namespace {

using test::LoopbackPeer;
using test::PollUntil;
using State = SocketClientState;

// What a client raised, in order.
struct Recorder {
  // The handlers capture this, so the recorder must stay at the address where it was built for as
  // long as the client may raise events.
  explicit Recorder(SocketClient& client) {
    client.AddConnected([this](SocketClient&) { events.push_back("connected"); });
    client.AddClosed([this](SocketClient&) { events.push_back("closed"); });
    client.AddError([this](SocketClient&, std::int32_t code) { events.push_back("error " + std::to_string(code)); });
    client.AddDataReceived([this](SocketClient&, std::uint8_t* data, std::int32_t length) {
      events.push_back("data " + std::to_string(length));
      bytes.insert(bytes.end(), data, data + length);
    });
  }
  std::vector<std::string> events;
  // Payloads of successive deliveries joined together; events keeps just the length of each.
  std::vector<std::uint8_t> bytes;
};

TEST(SocketClientTest, ANewClientIsIdleAndLogsNothing) {
  int lines = 0;
  // The handler refers to the local counter, so it is removed before the counter can go out of
  // scope.
  const int token = engine::Debug::AddHandler([&](auto, const std::string&, const std::string&) { ++lines; });
  SocketClient client;
  engine::Debug::RemoveHandler(token);
  EXPECT_EQ(client.State(), State::Idle);
  EXPECT_EQ(client.PublishedState(), State::Idle);
  EXPECT_EQ(lines, 0);

  Recorder recorder(client);
  client.Close();  // no socket: nothing raised
  const std::uint8_t byte = 1;
  client.Send(&byte, 0, 1);  // not connected: nothing
  // Anything the Close and Send above had queued would be delivered here.
  client.Poll();
  EXPECT_TRUE(recorder.events.empty());
}

TEST(SocketClientTest, ConnectsReceivesInOneEventPerPollAndSendsWhole) {
  LoopbackPeer peer(LoopbackPeer::Mode::Silent);
  SocketClient client;
  Recorder recorder(client);
  client.Connect("127.0.0.1", peer.port());
  EXPECT_EQ(client.PublishedState(), State::Connecting);
  client.Connect("127.0.0.1", peer.port());  // ignored while connecting
  ASSERT_TRUE(PollUntil([&] { client.Poll(); }, [&] { return client.PublishedState() == State::Connected; }));
  // An exact match, so an extra event from the ignored second Connect would fail here too.
  EXPECT_EQ(recorder.events, std::vector<std::string>{"connected"});
  client.Connect("127.0.0.1", peer.port());  // ignored while connected
  // The peer's accept can trail the client's connected state.
  ASSERT_TRUE(PollUntil([] {}, [&] { return peer.accepted() >= 1; }));
  // One accept for three Connect calls: the ignored ones opened no connection that the peer has
  // seen.
  EXPECT_EQ(peer.accepted(), 1);

  // Two platform writes before the poll arrive as one delivery, in order.
  ASSERT_TRUE(peer.Send({1, 2, 3}));
  ASSERT_TRUE(peer.Send({4, 5}));
  // The wait counts bytes rather than events, so it ends once all five are in, however they were
  // split.
  ASSERT_TRUE(PollUntil([&] { client.Poll(); }, [&] { return recorder.bytes.size() >= 5; }));
  EXPECT_EQ(recorder.bytes, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));

  std::vector<std::uint8_t> big(3 << 20);
  // The pattern runs through all 256 byte values before it repeats, since 7 is odd; index 37 gives
  // 259, stored as 3. Swapped or shifted pieces therefore show up unless they moved by a multiple
  // of 256.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
  client.Send(big.data(), 0, static_cast<std::int32_t>(big.size()));
  // At 3,145,728 bytes the peer needs at least 48 reads of its 64 KiB buffer. If they do not all
  // come in time, Received returns what it has and the comparison fails.
  EXPECT_EQ(peer.Received(big.size()), big);
}

TEST(SocketClientTest, ARefusedConnectRaisesOneErrorOnTheNextPoll) {
  SocketClient client;
  Recorder recorder(client);
  client.Connect("127.0.0.1", LoopbackPeer::RefusedPort());
  ASSERT_TRUE(PollUntil([&] { client.Poll(); }, [&] { return !recorder.events.empty(); }));
  EXPECT_EQ(recorder.events, std::vector<std::string>{"error " + std::to_string(ECONNREFUSED)});
  // The client stays in Error here, and further polls must not repeat the event.
  for (int i = 0; i < 5; ++i) client.Poll();
  EXPECT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(client.State(), State::Error);
  client.Connect("127.0.0.1", 1);  // ignored until closed
  EXPECT_EQ(client.State(), State::Error);
  client.Close();
  EXPECT_EQ(client.State(), State::Idle);
}

TEST(SocketClientTest, BadAddressesFailTheCallAndLeaveTheClientIdle) {
  SocketClient client;
  // Ports end at 65535. Both values throw from the call itself instead of surfacing later as an
  // error event.
  EXPECT_THROW(client.Connect("127.0.0.1", 70000), core::ArgumentOutOfRangeError);
  EXPECT_THROW(client.Connect("127.0.0.1", -1), core::ArgumentOutOfRangeError);
  EXPECT_EQ(client.State(), State::Idle);
}

// A peer that closes at once is reported as a close; one that never
// answers leaves the client connected and quiet.
TEST(SocketClientTest, WhatThePeerDoesDecidesWhatTheClientReports) {
  const struct {
    LoopbackPeer::Mode mode;
    std::vector<std::string> events;
    State state;
  } cases[] = {
      {LoopbackPeer::Mode::CloseOnAccept, {"connected", "closed"}, State::Idle},
      {LoopbackPeer::Mode::Silent, {"connected"}, State::Connected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.events.size());
    LoopbackPeer peer(c.mode);
    SocketClient client;
    Recorder recorder(client);
    client.Connect("127.0.0.1", peer.port());
    // Waiting for at least the expected number lets surplus events through to the exact comparison
    // below, and the twenty further polls give late ones time to appear.
    ASSERT_TRUE(PollUntil([&] { client.Poll(); }, [&] { return recorder.events.size() >= c.events.size(); }));
    for (int i = 0; i < 20; ++i) client.Poll();
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(client.State(), c.state);
  }
}

// Sending to a peer that has gone fails the connection instead of raising
// SIGPIPE, which would end the process.
TEST(SocketClientTest, SendingToAClosedPeerIsAnErrorNotASignal) {
  LoopbackPeer peer(LoopbackPeer::Mode::CloseOnAccept);
  SocketClient client;
  Recorder recorder(client);
  client.Connect("127.0.0.1", peer.port());
  // The empty step is deliberate: State reaches Connected without a Poll, while polling could
  // report the peer's close and return the client to Idle before anything is sent.
  ASSERT_TRUE(PollUntil([] {}, [&] { return client.State() == State::Connected; }));
  // The peer closes the accepted socket before it counts it, so at 1 its end is already gone.
  ASSERT_TRUE(PollUntil([] {}, [&] { return peer.accepted() == 1; }));
  const std::vector<std::uint8_t> bytes(1 << 16, 1);
  // The first send can still succeed, because the reset comes back only after data reaches the
  // closed end; hence the repetition.
  ASSERT_TRUE(PollUntil([&] { client.Send(bytes.data(), 0, static_cast<std::int32_t>(bytes.size())); },
                        [&] { return client.State() == State::Error; }));
  client.Poll();
  ASSERT_FALSE(recorder.events.empty());
  // Only the prefix is compared, as the code may differ between runs, for example EPIPE or
  // ECONNRESET.
  EXPECT_EQ(recorder.events.back().rfind("error ", 0), 0u) << recorder.events.back();
}

// A transport whose connects wait until the test releases them, so that a
// close can come while one is pending; it counts what its sockets did.
struct HeldTransport : SocketTransport {
  // Held by shared_ptr, so the counts outlive the connections. The mutex guards release and
  // result; the counters are atomic because tests read them without it.
  struct Shared {
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    bool honourCancel = false;
    int result = 0;
    std::atomic<int> closes{0};
    std::atomic<int> completed{0};
  };
  struct Connection : SocketConnection {
    explicit Connection(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    ~Connection() override { Close(); }
    int Connect(const SocketAddress&, int cancelFd) override {
      std::unique_lock lock(shared->mutex);
      while (!shared->release) {
        // When this is false the cancel descriptor is ignored, which imitates a connect that
        // finishes after its client has given up.
        if (shared->honourCancel) {
          pollfd watched{cancelFd, POLLIN, 0};
          if (::poll(&watched, 1, 0) > 0) return ECANCELED;
        }
        // A cancel does not signal the condition variable, so the wait is cut to a millisecond to
        // look at the descriptor again.
        shared->released.wait_for(lock, std::chrono::milliseconds(1));
      }
      // Counts connects that were released, whether they succeed or fail; cancelled ones return
      // earlier.
      ++shared->completed;
      return shared->result;
    }
    ReceiveResult Receive(std::uint8_t*, std::int32_t) override { return {}; }
    int Send(const std::uint8_t*, std::int32_t) override { return 0; }
    int Shutdown() override { return 0; }
    int Close() override {
      // The destructor closes again, so the flag keeps it to one count per connection.
      if (!closed) ++shared->closes;
      closed = true;
      return 0;
    }
    std::shared_ptr<Shared> shared;
    bool closed = false;
  };
  SocketAddress Resolve(const std::string&, std::int32_t) override { return {}; }
  std::unique_ptr<SocketConnection> Create(const SocketAddress&, std::string&) override {
    return std::make_unique<Connection>(shared);
  }
  void Release(int result) {
    std::lock_guard lock(shared->mutex);
    shared->result = result;
    // Set under the same lock as result, so a waiting connect that sees the release also sees its
    // result. It stays set, and later connects do not wait.
    shared->release = true;
    shared->released.notify_all();
  }
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

TEST(SocketClientTest, ALateCompletionOfAClosedAttemptTouchesNothing) {
  for (const int result : {0, ECONNREFUSED}) {
    SCOPED_TRACE(result);
    auto transport = std::make_shared<HeldTransport>();
    SocketClient client(transport);
    Recorder recorder(client);
    client.Connect("held", 1);
    client.Close();
    // The event is there without a Poll, while the connect is still held.
    EXPECT_EQ(recorder.events, std::vector<std::string>{"closed"});
    EXPECT_EQ(client.State(), State::Idle);

    transport->Release(result);
    // The abandoned attempt must still have its socket closed, even when its connect succeeds
    // late.
    ASSERT_TRUE(PollUntil([&] { client.Poll(); }, [&] { return transport->shared->closes == 1; }));
    for (int i = 0; i < 5; ++i) client.Poll();
    EXPECT_EQ(transport->shared->completed, 1);
    EXPECT_EQ(client.State(), State::Idle);
    EXPECT_EQ(recorder.events, std::vector<std::string>{"closed"});
  }
}

TEST(SocketClientTest, ACloseOrDestructionCancelsAPendingConnect) {
  auto transport = std::make_shared<HeldTransport>();
  // Release is never called in this test, so a connect can end only through its cancel descriptor.
  transport->shared->honourCancel = true;
  {
    SocketClient client(transport);
    client.Connect("held", 1);
    client.Close();
    ASSERT_TRUE(PollUntil([&] { client.Poll(); }, [&] { return transport->shared->closes == 1; }));
    // Left pending on purpose, so that leaving the scope destroys a client in mid-connect.
    client.Connect("held", 1);
  }
  // The destructor cancelled the second attempt and waited for its worker,
  // which closed its own socket; neither connect ever completed.
  EXPECT_EQ(transport->shared->closes, 2);
  EXPECT_EQ(transport->shared->completed, 0);
}

}  // namespace
}  // namespace moon::net
