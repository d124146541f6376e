// NetMessage: one received server message, a main id, a sub id and the
// frame's body (read position 0).
#pragma once

#include <cstdint>
#include <memory>

#include "net/ByteBuffer.h"

namespace moon::net {

struct NetMessage {
  std::uint8_t mainId = 0;
  std::uint8_t subId = 0;
  std::shared_ptr<ByteBuffer> body = std::make_shared<ByteBuffer>();

  void Clear() {
    mainId = subId = 0;
    body->Clear();
  }
};

}  // namespace moon::net
