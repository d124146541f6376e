/*
 * Tests both directions of the frame format: FrameCodec::Build turns a body into a masked frame,
 * and FrameCutter turns a stream, cut at any place, back into messages. Frames from Build are
 * joined into one stream, fed in pieces and compared with the bodies that went in. A cutter keeps
 * unfinished bytes between Feed calls, so pieces must arrive in stream order, and finished
 * messages are appended to the caller's queue. Frames that Build would not produce are written out
 * by hand and masked here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "net/FrameCodec.h"

namespace moon::net {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint8_t kMask = FrameCodec::kMask;

// XOR with the same byte undoes itself, so this one function both masks and unmasks. It works on
// its own copy of the bytes.
Bytes Masked(Bytes plain) {
  for (auto& b : plain) b ^= kMask;
  return plain;
}

// The masked frame of a body, as the sender puts it on the wire.
Bytes Frame(int mainId, int subId, const Bytes& body) {
  ByteBuffer payload;
  // WriteRange adds no count, so the payload is exactly the body.
  payload.WriteRange(body.data(), static_cast<std::int32_t>(body.size()));
  ByteBuffer frame;
  FrameCodec::Build(frame, mainId, subId, &payload);
  const auto unread = frame.Unread();
  return {unread.begin(), unread.end()};
}

Bytes BodyOf(const NetMessage& message) {
  const auto unread = message.body->Unread();
  return {unread.begin(), unread.end()};
}

// Feeds the stream in pieces of the given sizes (the last repeats).
std::deque<NetMessage> Cut(FrameCutter& cutter, Bytes stream, std::vector<std::size_t> pieces) {
  std::deque<NetMessage> queue;
  std::size_t at = 0, piece = 0;
  while (at < stream.size()) {
    // Clamping the index makes the last size repeat, and clamping the size keeps the last piece
    // inside the stream. With {3, 100} the reads are 3, 100, 100 and so on. The list must not be
    // empty, and a repeated size of 0 would never end.
    const std::size_t n = std::min(pieces[std::min(piece++, pieces.size() - 1)], stream.size() - at);
    cutter.Feed(stream.data() + at, static_cast<std::int32_t>(n), queue);
    at += n;
  }
  return queue;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST(FrameCodecTest, BuildWritesTheMaskedHeaderAndConsumesTheBody) {
  // Unmasked, a header is two magic bytes, a 16-bit length with its low byte first that includes
  // the 6 header bytes, and one byte for each id. Ids are cut to eight bits, so 257 is sent as 1
  // and -254 as 2.
  EXPECT_EQ(Frame(1, 2, {}), Masked({0x7B, 0x7D, 0x06, 0x00, 0x01, 0x02}));
  EXPECT_EQ(Frame(257, -254, {9}), Masked({0x7B, 0x7D, 0x07, 0x00, 0x01, 0x02, 0x09}));

  ByteBuffer body;
  body.WriteUInt16(0xBEEF);
  ByteBuffer frame;
  FrameCodec::Build(frame, 3, 4, &body);
  EXPECT_EQ(frame.Available(), 8);
  EXPECT_EQ(body.Available(), 0);
  // The body was consumed by the first call, so this frame is a bare header. Its size of 6, not 8
  // + 6, also shows that Build discards what the frame held.
  FrameCodec::Build(frame, 3, 4, &body);  // a second send of the same body
  EXPECT_EQ(frame.Available(), 6);
  FrameCodec::Build(frame, 3, 4, nullptr);
  EXPECT_EQ(frame.Available(), 6);
}

TEST(FrameCodecTest, ABodyTooLongForTheLengthFieldIsRefusedUntouched) {
  ByteBuffer largest;
  const Bytes max(FrameCodec::kMaxBodySize, 0xA5);
  largest.WriteRange(max.data(), static_cast<std::int32_t>(max.size()));
  ByteBuffer frame;
  FrameCodec::Build(frame, 1, 1, &largest);
  // The largest body and the 6 header bytes fill the 16-bit length exactly.
  EXPECT_EQ(frame.Available(), 0xFFFF);

  ByteBuffer tooLong;
  tooLong.WriteRange(max.data(), static_cast<std::int32_t>(max.size()));
  tooLong.WriteByte(1);
  EXPECT_THROW(FrameCodec::Build(frame, 1, 1, &tooLong), core::ArgumentError);
  // The refusal comes before the body is read, so its bytes are still there for the caller.
  EXPECT_EQ(tooLong.Available(), FrameCodec::kMaxBodySize + 1);
}

// One stream cut every way: each case feeds the same bytes in different
// pieces and must yield the same messages.
TEST(FrameCodecTest, FramesAreCutWhereverTheReadsEnd) {
  const Bytes big(FrameCodec::kMaxBodySize, 0x33);
  // Covers a small body, an empty one, the largest possible one and a frame after it, which comes
  // out right only if the large one is cut at its exact end.
  const Bytes stream = Concat({Frame(1, 2, {'h', 'i'}), Frame(3, 4, {}), Frame(9, 9, big), Frame(5, 6, {7})});
  const struct {
    const char* name;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {"all at once", {stream.size()}},
      {"byte by byte", {1}},
      {"half a header first", {3, 100}},
      {"a frame and a half", {8 + 3, 7000}},
      {"odd reads", {5, 4099, 13}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new cutter for each case, since leftover bytes of one would shift the next.
    FrameCutter cutter;
    const std::deque<NetMessage> queue = Cut(cutter, stream, c.pieces);
    ASSERT_EQ(queue.size(), 4u);
    EXPECT_EQ(queue[0].mainId, 1);
    EXPECT_EQ(queue[0].subId, 2);
    EXPECT_EQ(BodyOf(queue[0]), (Bytes{'h', 'i'}));
    EXPECT_EQ(queue[1].mainId, 3);
    EXPECT_TRUE(BodyOf(queue[1]).empty());
    EXPECT_EQ(BodyOf(queue[2]), big);
    EXPECT_EQ(BodyOf(queue[3]), (Bytes{7}));
    EXPECT_EQ(cutter.buffer().Available(), 0);
  }
}

TEST(FrameCodecTest, AnIncompleteFrameWaitsAloneForTheRest) {
  FrameCutter cutter;
  const Bytes first = Frame(1, 1, {1, 2, 3});
  const Bytes second = Frame(2, 2, {4, 5, 6, 7});
  Bytes stream = Concat({first, second});
  std::deque<NetMessage> queue;
  // The first frame has 9 bytes and the second 10, so this read ends one byte before the second
  // header is complete.
  cutter.Feed(stream.data(), static_cast<std::int32_t>(first.size() + 5), queue);
  ASSERT_EQ(queue.size(), 1u);
  // Only the five bytes of the second frame are kept.
  EXPECT_EQ(cutter.buffer().Available(), 5);
  // The leftover has been moved to the front, so the consumed frame no longer takes up room.
  EXPECT_EQ(cutter.buffer().ReadPosition(), 0);
  cutter.Feed(stream.data() + first.size() + 5, static_cast<std::int32_t>(second.size() - 5), queue);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(BodyOf(queue[1]), (Bytes{4, 5, 6, 7}));
}

TEST(FrameCodecTest, ALengthBelowTheHeaderGivesAnEmptyBodyAndConsumesSixBytes) {
  FrameCutter cutter;
  // The length field says 3, less than the header itself. The cutter still takes the six header
  // bytes, and so the frame behind them starts at the right place.
  Bytes stream = Concat({Masked({0x7B, 0x7D, 0x03, 0x00, 0x08, 0x09}), Frame(1, 2, {5})});
  std::deque<NetMessage> queue;
  cutter.Feed(stream.data(), static_cast<std::int32_t>(stream.size()), queue);
  ASSERT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue[0].mainId, 8);
  EXPECT_TRUE(BodyOf(queue[0]).empty());
  EXPECT_EQ(BodyOf(queue[1]), (Bytes{5}));
}

TEST(FrameCodecTest, AWrongMagicDropsEverythingBufferedWithAWarning) {
  std::vector<std::string> warnings;
  const int token = engine::Debug::AddHandler([&](engine::LogType type, const std::string& message, const std::string&) {
    if (type == engine::LogType::Warning) warnings.push_back(message);
  });
  FrameCutter cutter;
  // The second magic byte is 7C instead of 7D. With no known frame boundary, the valid frame
  // behind it in the same read is dropped too.
  Bytes stream = Concat({Masked({0x7B, 0x7C, 0x06, 0x00, 1, 2}), Frame(1, 2, {5})});
  std::deque<NetMessage> queue;
  cutter.Feed(stream.data(), static_cast<std::int32_t>(stream.size()), queue);
  // The handler refers to the local warnings list, so it is removed before an ASSERT can leave the
  // test.
  engine::Debug::RemoveHandler(token);
  EXPECT_TRUE(queue.empty());
  EXPECT_EQ(cutter.buffer().Available(), 0);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("wrong magic"), std::string::npos);

  // The next frame that starts a read is cut again.
  Bytes next = Frame(4, 4, {});
  cutter.Feed(next.data(), static_cast<std::int32_t>(next.size()), queue);
  EXPECT_EQ(queue.size(), 1u);
}

TEST(FrameCodecTest, ReadsThatNeverEndOnABoundaryKeepTheBufferSmall) {
  // Frames of 1000 bytes read 997 at a time: each read ends mid-frame.
  const Bytes frame = Frame(1, 1, Bytes(994, 0x11));
  Bytes stream;
  for (int i = 0; i < 300; ++i) stream.insert(stream.end(), frame.begin(), frame.end());
  FrameCutter cutter;
  std::deque<NetMessage> queue;
  std::int32_t peak = 0;
  for (std::size_t at = 0; at < stream.size(); at += 997) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(997, stream.size() - at));
    cutter.Feed(stream.data() + at, n, queue);
    peak = std::max(peak, cutter.buffer().Capacity());
  }
  EXPECT_EQ(queue.size(), 300u);
  // Room for one unfinished frame, one read and the headroom of 256. Without compaction the
  // capacity would climb towards the 300000 bytes of the stream.
  EXPECT_LE(peak, 1000 + 997 + 256);
}

}  // namespace
}  // namespace moon::net
