/*
 * Drives the network manager from scripts against a loopback peer. The script callbacks append
 * texts tagged with the frame number to `events`, and the tests step the player until enough
 * entries exist, then compare them. Connects and messages are reported while frames are stepped,
 * but closing calls the script during the closing call itself. The manager is a single shared
 * instance, so the fixture resets it before and after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPeer.h"
#include "bindings/support/BoundVmTest.h"
#include "engine/log/Debug.h"
#include "engine/time/Time.h"
#include "net/FrameCodec.h"
#include "net/NetworkManager.h"
#include "net/bindings/NetBindings.h"

namespace moon::net {
namespace {

using test::LoopbackPeer;
using test::PollUntil;
using Bytes = std::vector<std::uint8_t>;

// The wire form of a frame whose body is one string (none for nullptr).
Bytes Wire(int mainId, int subId, const char* text) {
  // Expected bytes are built with FrameCodec itself, so these tests check what the manager sends
  // and not the layout of a frame. The result is a copy because the buffer is local.
  ByteBuffer body;
  if (text) body.WriteString(text);
  ByteBuffer frame;
  FrameCodec::Build(frame, mainId, subId, &body);
  const auto unread = frame.Unread();
  return {unread.begin(), unread.end()};
}

// Joining frames lets one send carry several of them, so that they can reach the client in a
// single read.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Scripts record what the manager calls them with, one text per call,
// tagged with the frame it happened in.
const char* const kRecorder = R"(
  events = {}
  function note(text) events[#events + 1] = UnityEngine.Time.frameCount .. ' ' .. text end
  NetworkManager.onConnect = function() note('connect') end
  NetworkManager.onClose = function() note('close') end
  NetworkManager.onError = function() note('error') end
  NetworkManager.onMessage = function(main, sub, body)
    -- An empty body was never written: reading it is an error.
    note('message ' .. main .. ' ' .. sub .. ' ' .. (body.Available > 0 and body:ReadString() or ''))
  end
)";

class NetworkManagerTest : public bindings::test::BoundVmTest {
 protected:
  NetworkManagerTest() : BoundVmTest("") {
    // Has to come before the callbacks are installed, so that the script's handlers end up on a
    // fresh manager.
    NetworkManager::ResetForTests();
    BindNet(vm_.GetRegistrar());
    vm_.DoString(kRecorder);
    logToken_ = engine::Debug::AddHandler([this](engine::LogType type, const std::string& message, const std::string&) {
      if (type == engine::LogType::Exception) exceptions_.push_back(message);
    });
  }
  ~NetworkManagerTest() override {
    // The handler captures the fixture, so it is removed before the fixture's members are
    // destroyed.
    engine::Debug::RemoveHandler(logToken_);
    NetworkManager::ResetForTests();
  }

  int Count() { return static_cast<int>(Number("return #events")); }
  std::string Events() { return (*vm_.DoString("return table.concat(events, '|')"))[0].ToString(); }
  // `count` is the total since the test began, the connect entry included. Gives false when the
  // polling ends without reaching it.
  bool StepUntilEvents(int count) {
    return PollUntil([this] { player_.Step(); }, [this, count] { return Count() >= count; });
  }
  // Read right after a wait has succeeded, this is the frame in which the awaited entry was made,
  // since no further step has run.
  static std::string Now() { return std::to_string(engine::Time::frameCount()); }
  void Connect(int port) { vm_.DoString("NetworkManager.Connect('127.0.0.1', " + std::to_string(port) + ")"); }
  void ConnectAndWait(int port) {
    Connect(port);
    // The target is computed after Connect, so a close noted during that call is already counted.
    // The assertion is fatal for this helper only; the calling test goes on.
    ASSERT_TRUE(StepUntilEvents(Count() + 1)) << Events();
  }

  int logToken_ = 0;
  std::vector<std::string> exceptions_;
};

TEST_F(NetworkManagerTest, ScriptsSendFramesAndGetEveryMessageWithIdsAndBody) {
  LoopbackPeer peer(LoopbackPeer::Mode::Echo);
  // No error and no entry may come from this, as the exact event text after the connect shows.
  vm_.DoString("NetworkManager.Send(1, 2, ByteBuffer.New())");  // not connected: dropped quietly
  ConnectAndWait(peer.port());
  EXPECT_EQ(Events(), Now() + " connect");
  vm_.DoString(R"(
    local body = ByteBuffer.New()
    body:Write('hello')
    NetworkManager.Send(257, 2, body)
    NetworkManager.Send(3, 4, body)  -- the body was consumed: an empty one
    NetworkManager.Send(5, 6, nil)
  )");
  // Main id 257 goes out as 1: only the low byte is kept, 257 - 256 = 1. The second send finds the
  // body already read, so its frame is empty like the one sent with nil.
  EXPECT_EQ(peer.Received(30), Concat({Wire(1, 2, "hello"), Wire(3, 4, nullptr), Wire(5, 6, nullptr)}));
  ASSERT_TRUE(StepUntilEvents(4)) << Events();
  // Both echoes of one read arrive in the same frame, in order.
  const std::string frame = Now();
  // An empty body leaves a trailing space after "3 4", followed by the separator of the next
  // entry.
  EXPECT_NE(Events().find("message 1 2 hello|" + frame + " message 3 4 |"), std::string::npos) << Events();
}

// Bytes the manager's client has delivered so far, counted beside the manager.
struct DeliveredBytes {
  // Lets a test wait for bytes that cause no script event, such as half a frame or a dropped
  // message. Created after the fixture has reset the manager, it listens to the current client.
  DeliveredBytes() {
    NetworkManager::Instance()->client().AddDataReceived(
        [this](SocketClient&, std::uint8_t*, std::int32_t length) { count += length; });
  }
  int count = 0;
};

TEST_F(NetworkManagerTest, ConnectionCallbacksComeFirstAndAReadsMessagesShareItsFrame) {
  LoopbackPeer peer(LoopbackPeer::Mode::Silent);
  Connect(peer.port());
  // Sent without waiting for the connect callback, so the data can already be there when the
  // connection is reported; the connect entry must still come first.
  ASSERT_TRUE(peer.Send(Concat({Wire(7, 1, "one"), Wire(7, 2, "two")})));
  ASSERT_TRUE(StepUntilEvents(3)) << Events();
  const std::string events = Events();
  const std::string frame = Now();
  // Everything after the first '|' must be the two messages, both tagged with the current frame.
  EXPECT_EQ(events.substr(events.find('|') + 1), frame + " message 7 1 one|" + frame + " message 7 2 two");
  // Skips the frame number of the first entry: in "12 connect|12 message" the seven characters
  // after the first space are "connect".
  EXPECT_EQ(events.substr(events.find(' ') + 1, 7), "connect");
}

TEST_F(NetworkManagerTest, AFailingMessageCallbackIsLoggedAndTheNextMessageStillArrives) {
  LoopbackPeer peer(LoopbackPeer::Mode::Silent);
  vm_.DoString(R"(
    NetworkManager.onMessage = function(main, sub, body)
      if sub == 1 then error('first message refused') end
      note('message ' .. sub)
    end
  )");
  ConnectAndWait(peer.port());
  ASSERT_TRUE(peer.Send(Concat({Wire(1, 1, "a"), Wire(1, 2, "b")})));
  // The refused message makes no entry, so the two expected ones are the connect and the second
  // message.
  ASSERT_TRUE(StepUntilEvents(2)) << Events();
  EXPECT_EQ(Events().substr(Events().find('|') + 1), Now() + " message 2");
  ASSERT_EQ(exceptions_.size(), 1u);
  EXPECT_NE(exceptions_[0].find("first message refused"), std::string::npos);
}

TEST_F(NetworkManagerTest, ARefusedConnectCallsOnErrorOnce) {
  Connect(LoopbackPeer::RefusedPort());
  ASSERT_TRUE(StepUntilEvents(1));
  // Further frames give a repeated callback the chance to show up before the count is checked.
  for (int i = 0; i < 5; ++i) player_.Step();
  EXPECT_EQ(Count(), 1);
  EXPECT_NE(Events().find("error"), std::string::npos);
}

TEST_F(NetworkManagerTest, AReconnectClosesFirstAndStartsCleanOfTheOldStream) {
  LoopbackPeer first(LoopbackPeer::Mode::Silent);
  LoopbackPeer second(LoopbackPeer::Mode::Silent);
  DeliveredBytes delivered;
  ConnectAndWait(first.port());
  // Half a frame from the old server stays behind when the client leaves.
  const Bytes half = Wire(1, 1, "stale");
  // If these five bytes were kept, the new server's frame would be appended to them and read at
  // the wrong offset.
  ASSERT_TRUE(first.Send(Bytes(half.begin(), half.begin() + 5)));
  // The bytes must have reached the client before the reconnect, or there would be nothing left
  // over to discard.
  ASSERT_TRUE(PollUntil([this] { player_.Step(); }, [&] { return delivered.count == 5; }));
  Connect(second.port());
  EXPECT_EQ(Events().substr(Events().rfind(' ') + 1), "close");  // during the call
  ASSERT_TRUE(second.Send(Wire(2, 2, "fresh")));
  // The four entries are the first connect, the close, the second connect and the message.
  ASSERT_TRUE(StepUntilEvents(4)) << Events();
  EXPECT_EQ(Events().substr(Events().rfind('|') + 1), Now() + " message 2 2 fresh");
}

TEST_F(NetworkManagerTest, WithoutAMessageCallbackMessagesAreDroppedForGood) {
  LoopbackPeer peer(LoopbackPeer::Mode::Silent);
  DeliveredBytes delivered;
  vm_.DoString("saved = NetworkManager.onMessage; NetworkManager.onMessage = nil");
  EXPECT_TRUE(Number("return NetworkManager.onMessage == nil and 1 or 0") == 1);
  ConnectAndWait(peer.port());
  const Bytes frame = Wire(3, 3, "lost");
  ASSERT_TRUE(peer.Send(frame));
  // Waits on the byte count because no entry can appear without a callback. Once it is reached,
  // the message has arrived while `onMessage` was still nil.
  ASSERT_TRUE(PollUntil([this] { player_.Step(); }, [&] { return delivered.count == static_cast<int>(frame.size()); }));
  EXPECT_EQ(NetworkManager::QueuedMessages(), 0u);
  vm_.DoString("NetworkManager.onMessage = saved");
  // A message that had been held back would be delivered in these frames, after the callback is
  // set again.
  for (int i = 0; i < 3; ++i) player_.Step();
  EXPECT_EQ(Count(), 1);  // the connect only
}

TEST_F(NetworkManagerTest, ScriptErrorsAndHandlersWithASelfTable) {
  // The size is checked when sending, and the error is raised in the calling script.
  EXPECT_NE(ErrorOf("local b = ByteBuffer.New(); for i = 1, 65530 do b:WriteNumber8(i) end; NetworkManager.Send(1, 1, b)")
                .find("exceeds"),
            std::string::npos);
  // 65536 is one above the highest port number.
  EXPECT_NE(ErrorOf("NetworkManager.Connect('127.0.0.1', 65536)").find("outside 0 to 65535"), std::string::npos);
  EXPECT_FALSE(ErrorOf("NetworkManager.onMessage = 5").empty());

  LoopbackPeer peer(LoopbackPeer::Mode::Echo);
  // The owner table is passed to the function as its first argument, ahead of the ids and the
  // body.
  vm_.DoString(R"(
    local owner = { name = 'owner' }
    NetworkManager.onMessage = NetworkManagerCallbacks.New(function(self, main, sub, body)
      note(self.name .. ' ' .. main .. ' ' .. sub .. ' ' .. body.Available)
    end, owner)
  )");
  ConnectAndWait(peer.port());
  vm_.DoString("local b = ByteBuffer.New(); b:WriteNumber32(9); NetworkManager.Send(4, 5, b)");
  ASSERT_TRUE(StepUntilEvents(2)) << Events();
  // The last 4 is the size of the body: one 32-bit number.
  EXPECT_EQ(Events().substr(Events().find('|') + 1), Now() + " owner 4 5 4");
  EXPECT_EQ(Number("return NetworkManager.Instance == NetworkManager.Instance and 1 or 0"), 1);
  vm_.DoString("NetworkManager.Close()");
  // No frame is stepped after Close, so the entry was made during the call.
  EXPECT_EQ(Events().substr(Events().rfind(' ') + 1), "close");
}

TEST_F(NetworkManagerTest, TheAddressOverrideReplacesHostAndPortWhenBothSwitchesAreOn) {
  LoopbackPeer peer(LoopbackPeer::Mode::Silent);
  // The switches are static. Resetting them in a destructor also covers the ways out through a
  // failed assertion.
  struct Restore {
    ~Restore() { NetworkManager::overrideAddress = NetworkManager::overrideAddressAllowed = false; }
  } restore;
  NetworkManager::overrideAddress = NetworkManager::overrideAddressAllowed = true;
  NetworkManager::overrideAddressText = "127.0.0.1:" + std::to_string(peer.port());
  // The given host is never looked up: the override's is used.
  vm_.DoString("NetworkManager.Connect('unused.invalid', 1)");
  ASSERT_TRUE(StepUntilEvents(1)) << Events();
  EXPECT_NE(Events().find("connect"), std::string::npos);
  // The client is connected once the kernel has queued the connection; the
  // peer's accept may come a moment later.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (peer.accepted() < 1 && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(peer.accepted(), 1);

  NetworkManager::overrideAddressText = "127.0.0.1:port";
  // A port that is not a number is raised as an error in the script instead of falling back to the
  // given address.
  EXPECT_NE(ErrorOf("NetworkManager.Connect('unused.invalid', 1)").find("not an integer"), std::string::npos);
}

}  // namespace
}  // namespace moon::net
