#include "net/FrameCodec.h"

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
  frame.WriteUInt16(static_cast<std::uint16_t>(n + kHeaderSize));
  frame.WriteByte(static_cast<std::uint8_t>(mainId));
  frame.WriteByte(static_cast<std::uint8_t>(subId));
  if (n > 0) frame.CopyFrom(body, n);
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
  out.body = std::make_shared<ByteBuffer>();
  out.body->CopyFrom(&received, total - kHeaderSize);
  return Outcome::Message;
}

void FrameCutter::Feed(std::uint8_t* data, std::int32_t length, std::deque<NetMessage>& queue, std::uint8_t mask) {
  if (!data || length < 1) return;
  FrameCodec::Mask(data, static_cast<std::size_t>(length), mask);
  buffer_.WriteRange(data, length);
  while (buffer_.Available() > 0) {
    NetMessage message;
    switch (FrameCodec::Parse(buffer_, message)) {
      case FrameCodec::Outcome::Message:
        queue.push_back(std::move(message));
        break;
      case FrameCodec::Outcome::BadMagic:
        engine::Debug::LogWarning("NetworkManager: a frame with a wrong magic; " +
                                  std::to_string(buffer_.Available()) + " buffered bytes dropped");
        buffer_.Clear();
        break;
      case FrameCodec::Outcome::Incomplete:
        // Keep only the incomplete frame.
        if (buffer_.ReadPosition() > 0) buffer_.Compact();
        return;
    }
  }
  buffer_.Clear();
}

}  // namespace moon::net
