// MainThreadLog: the engine's main-thread log-message event. Its handlers
// get the messages logged on the main thread (the running player's), in
// logging order; messages logged on other threads do not reach it. Add and
// Remove on the main thread; a handler may remove itself.
#pragma once

#include "engine/log/Debug.h"

namespace moon::engine {

class MainThreadLog {
 public:
  MainThreadLog() = delete;
  // Returns a token for Remove.
  static int Add(Debug::Handler handler);
  static void Remove(int token);
};

}  // namespace moon::engine
