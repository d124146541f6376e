#include "engine/log/MainThreadLog.h"

#include <memory>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "engine/runtime/Player.h"

namespace moon::engine {

namespace {

using Handlers = std::vector<std::pair<int, std::shared_ptr<Debug::Handler>>>;

struct Event {
  // Only the main thread reads or changes the list: other threads' messages
  // are turned away before it is touched.
  Handlers handlers;
  int nextToken = 1;
  int debugToken = 0;
};

Event& GetEvent() {
  static Event event;
  return event;
}

void Dispatch(LogType type, const std::string& message, const std::string& stackTrace) {
  if (!Player::OnMainThread()) return;
  // A copy, so that handlers may add or remove handlers meanwhile.
  const Handlers snapshot = GetEvent().handlers;
  for (const auto& [token, handler] : snapshot) (*handler)(type, message, stackTrace);
}

}  // namespace

int MainThreadLog::Add(Debug::Handler handler) {
  if (!handler) throw core::ArgumentError("a log handler needs a function");
  Event& e = GetEvent();
  if (e.debugToken == 0) e.debugToken = Debug::AddHandler(&Dispatch);
  const int token = e.nextToken++;
  e.handlers.emplace_back(token, std::make_shared<Debug::Handler>(std::move(handler)));
  return token;
}

void MainThreadLog::Remove(int token) {
  Handlers& handlers = GetEvent().handlers;
  std::erase_if(handlers, [token](const auto& entry) { return entry.first == token; });
}

}  // namespace moon::engine
