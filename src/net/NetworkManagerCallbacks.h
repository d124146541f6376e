// NetworkManagerCallbacks: the callback type of received messages, called
// with (main id, sub id, body ByteBuffer) and returning nothing.
#pragma once

#include <memory>
#include <utility>

#include "core/Delegate.h"

namespace moon::net {

class NetworkManagerCallbacks final : public core::Delegate {
  MOON_OBJECT(NetworkManagerCallbacks)

  explicit NetworkManagerCallbacks(Function function, std::shared_ptr<Object> target = nullptr)
      : Delegate(std::move(function), std::move(target)) {}
};

}  // namespace moon::net
