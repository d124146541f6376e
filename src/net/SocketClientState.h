// SocketClientState: the socket client's connection state, one byte.
#pragma once

#include <cstdint>

namespace moon::net {

enum class SocketClientState : std::uint8_t { Idle = 0, Connecting = 1, Connected = 2, Closed = 5, Error = 6 };

const char* StateName(SocketClientState state);

}  // namespace moon::net
