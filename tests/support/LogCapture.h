// Keeps the engine log's messages while it lives, with the console off.
#pragma once

#include <string>
#include <vector>

#include "engine/log/Debug.h"

namespace moon::test {

class LogCapture {
 public:
  LogCapture() {
    engine::Debug::SetConsoleOutput(false);
    // The handler writes through `this`, so the object must stay at one address and outlive its
    // registration; that is also why copying is deleted, since two objects would otherwise hold
    // one token.
    token_ = engine::Debug::AddHandler([this](engine::LogType type, const std::string& message, const std::string&) {
      messages.push_back({type, message});
    });
  }
  ~LogCapture() {
    engine::Debug::RemoveHandler(token_);
    // Switches the console on whatever its state was before the capture.
    engine::Debug::SetConsoleOutput(true);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Message {
    engine::LogType type;
    std::string text;
  };
  std::vector<Message> messages;

 private:
  int token_;
};

}  // namespace moon::test
