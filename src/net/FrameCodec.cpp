/*
 * Builds masked frames for sending and cuts received bytes back into messages. Build assembles the
 * frame in plain form and masks it as the last step. Feed unmasks each read once on arrival, so
 * what it buffers or hands to Parse is already plain. It goes through the buffer and Parse only
 * for a frame begun in an earlier read, then cuts the rest directly, so messages are queued in
 * arrival order.
 */
#include "net/FrameCodec.h"

#include <algorithm>
#include <string>

#include "core/Exception.h"
#include "engine/log/Debug.h"

namespace moon::net {

void FrameCodec::Mask(std::uint8_t* data, std::size_t length, std::uint8_t mask) {
  for (std::size_t i = 0; i < length; ++i) data[i] ^= mask;
}

void FrameCodec::Build(ByteBuffer& frame, std::int32_t mainId, std::int32_t subId, ByteBuffer* body,
                       std::uint8_t mask) {
  const std::int32_t n = body ? body->Available() : 0;
  if (n > kMaxBodySize)
    throw core::ArgumentError("NetworkManager.Send: a body of " + std::to_string(n) + " bytes exceeds the " +
                              std::to_string(kMaxBodySize) + " bytes a frame can carry");
  frame.Clear();
  frame.WriteByte(0x7B);
  frame.WriteByte(0x7D);
  // A body of 10 bytes gives a total of 16, written as 10 00. The limit checked above keeps the
  // total within 65535, so the cast loses nothing.
  frame.WriteUInt16(static_cast<std::uint16_t>(n + kHeaderSize));
  frame.WriteByte(static_cast<std::uint8_t>(mainId));
  frame.WriteByte(static_cast<std::uint8_t>(subId));
  if (n > 0) frame.CopyFrom(body, n);
  // Masked last because CopyFrom appends plain bytes, and only over the frame itself, not the
  // spare capacity.
  frame.XorTail(mask, n + kHeaderSize);
}

FrameCodec::Outcome FrameCodec::Parse(ByteBuffer& received, NetMessage& out) {
  const std::int32_t available = received.Available();
  if (available < kHeaderSize) return Outcome::Incomplete;
  const std::uint8_t* p = received.Unread().data();
  if ((p[0] | (p[1] << 8)) != kMagic) return Outcome::BadMagic;
  const std::int32_t total = p[2] | (p[3] << 8);
  if (available < total) return Outcome::Incomplete;
  received.ReadUInt16();
  received.ReadUInt16();
  out.mainId = received.ReadValueByte();
  out.subId = received.ReadValueByte();
  // Appends to the message's body, so `out` should arrive with an empty one.
  out.body->CopyFrom(&received, total - kHeaderSize);
  return Outcome::Message;
}

namespace {

void WarnBadMagic(std::int64_t dropped) {
  engine::Debug::LogWarning("NetworkManager: a frame with a wrong magic; " + std::to_string(dropped) +
                            " buffered bytes dropped");
}

}  // namespace

// The same cut as appending every read to the buffer and parsing there, with
// the buffer emptied whenever a read ends on a frame boundary; but whole
// frames are cut straight out of the read, and only a frame that a read
// leaves incomplete is copied into the buffer.
void FrameCutter::Feed(std::uint8_t* data, std::int32_t length, std::deque<NetMessage>& queue, std::uint8_t mask) {
  if (!data || length < 1) return;
  FrameCodec::Mask(data, static_cast<std::size_t>(length), mask);
  const std::uint8_t* p = data;
  std::int32_t left = length;
  if (buffer_.Available() > 0) {
    // Complete the pending frame: its header first, then its body.
    const std::int32_t header = std::min(FrameCodec::kHeaderSize - buffer_.Available(), left);
    // With 4 bytes pending and 10 in the read, 2 complete the header and 8 are left; a pending
    // header that is already complete makes this negative.
    if (header > 0) {
      buffer_.WriteRange(p, header);
      p += header;
      left -= header;
    }
    if (buffer_.Available() < FrameCodec::kHeaderSize) return;
    const std::uint8_t* head = buffer_.Unread().data();
    if ((head[0] | (head[1] << 8)) != FrameCodec::kMagic) {
      WarnBadMagic(static_cast<std::int64_t>(buffer_.Available()) + left);
      buffer_.Clear();
      return;
    }
    const std::int32_t total = head[2] | (head[3] << 8);
    // Stops at the frame's end, so the buffer takes no byte of the next frame: total 16 with 6
    // buffered and 30 left takes 10.
    const std::int32_t rest = std::min(total - buffer_.Available(), left);
    if (rest > 0) {
      buffer_.WriteRange(p, rest);
      p += rest;
      left -= rest;
    }
    NetMessage message;
    // The magic was checked above, so the outcome left to handle is a read that ran out before the
    // frame's end.
    if (FrameCodec::Parse(buffer_, message) == FrameCodec::Outcome::Incomplete) return;
    queue.push_back(std::move(message));
    buffer_.Clear();
  }
  while (left > 0) {
    if (left < FrameCodec::kHeaderSize) break;
    if ((p[0] | (p[1] << 8)) != FrameCodec::kMagic) {
      WarnBadMagic(left);
      buffer_.Clear();
      return;
    }
    const std::int32_t total = p[2] | (p[3] << 8);
    if (left < total) break;
    NetMessage message;
    message.mainId = p[4];
    message.subId = p[5];
    message.body->WriteRange(p + FrameCodec::kHeaderSize, total - FrameCodec::kHeaderSize);
    queue.push_back(std::move(message));
    // Advances by at least the header; a total of 0 would otherwise keep the loop on the same
    // bytes forever.
    const std::int32_t consumed = std::max(total, FrameCodec::kHeaderSize);
    p += consumed;
    left -= consumed;
  }
  buffer_.Clear();
  // These bytes are already unmasked and must not be masked again; the next feed masks only its
  // own data.
  buffer_.WriteRange(p, left);
}

}  // namespace moon::net
