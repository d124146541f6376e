// FrameCodec: the frame both sides exchange: the magic bytes 0x7B 0x7D, the
// 16-bit little-endian total length (header included), the one-byte main
// and sub ids, then the body; every byte XORed with the protocol's mask.
//
// FrameCutter holds the unmasked bytes received so far and cuts complete
// frames out of them. Between feeds it keeps at most one incomplete frame:
// consumed bytes are dropped whenever a feed ends mid-frame, so a stream
// whose reads never end on a frame boundary holds about one frame plus one
// read, however long it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "net/ByteBuffer.h"
#include "net/NetMessage.h"

#ifndef MOON_NET_MASK
#define MOON_NET_MASK 0x5A
#endif

namespace moon::net {

class FrameCodec {
 public:
  static constexpr std::uint16_t kMagic = 32123;  // 0x7B 0x7D on the wire
  static constexpr std::int32_t kHeaderSize = 6;
  static constexpr std::int32_t kMaxFrameSize = 0xFFFF;
  static constexpr std::int32_t kMaxBodySize = kMaxFrameSize - kHeaderSize;
  // Shared with the server and the same in both directions (a build setting).
  static constexpr std::uint8_t kMask = static_cast<std::uint8_t>(MOON_NET_MASK);

  enum class Outcome { Message = 0, BadMagic = 1, Incomplete = 2 };

  // XORs `length` bytes in place.
  static void Mask(std::uint8_t* data, std::size_t length, std::uint8_t mask = kMask);

  // Clears `frame` and writes the masked frame of the body's unread bytes,
  // which are consumed. Ids are truncated to their low byte. A body longer
  // than kMaxBodySize is an ArgumentError, before anything is consumed or
  // written: its length could not be described.
  static void Build(ByteBuffer& frame, std::int32_t mainId, std::int32_t subId, ByteBuffer* body,
                    std::uint8_t mask = kMask);

  // One frame at the read position of the unmasked bytes: Message (consumed
  // into `out`), BadMagic, or Incomplete (nothing consumed). A total length
  // below the header size gives an empty body and consumes the header.
  static Outcome Parse(ByteBuffer& received, NetMessage& out);
};

class FrameCutter {
 public:
  // Unmasks `length` bytes of `data` in place, appends them and queues every
  // complete frame. A wrong magic drops everything buffered (logged as a
  // warning): the stream can only resynchronise where a new frame starts.
  void Feed(std::uint8_t* data, std::int32_t length, std::deque<NetMessage>& queue,
            std::uint8_t mask = FrameCodec::kMask);
  void Clear() { buffer_.Clear(); }
  const ByteBuffer& buffer() const { return buffer_; }

 private:
  ByteBuffer buffer_;
};

}  // namespace moon::net
