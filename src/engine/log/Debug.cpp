/*
 * Every log call ends in Write, which reads the handler list and console flag from one
 * process-wide registry under its mutex, then prints and dispatches with the mutex released.
 * Adding or removing a handler builds a new vector and swaps the shared pointer, so a dispatch
 * already under way keeps iterating the list it started with.
 */
#include "engine/log/Debug.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Exception.h"

namespace moon::engine {

namespace {

struct Registry {
  // Guards every other field here; hold it for each read or write of them.
  std::mutex mutex;
  // Copied out before each dispatch, so handlers run without the lock.
  std::shared_ptr<const std::vector<std::pair<int, Debug::Handler>>> handlers =
      std::make_shared<std::vector<std::pair<int, Debug::Handler>>>();
  int nextToken = 1;
  bool console = true;
};

// Built on first use, so code that logs during static initialisation still finds a constructed
// registry.
Registry& GetRegistry() {
  static Registry registry;
  return registry;
}

std::string DescribeException(const std::exception& error) {
  // Only core exceptions carry their own type name; a std::runtime_error("disk full") becomes
  // "Exception: disk full".
  if (auto* own = dynamic_cast<const core::Exception*>(&error))
    return std::string(own->TypeName()) + ": " + own->what();
  return std::string("Exception: ") + error.what();
}

}  // namespace

void Debug::Log(std::string_view message) { Write(LogType::Log, message); }
void Debug::LogWarning(std::string_view message) { Write(LogType::Warning, message); }
void Debug::LogError(std::string_view message) { Write(LogType::Error, message); }

void Debug::LogException(const std::exception& error) {
  Write(LogType::Exception, DescribeException(error));
}

void Debug::LogException(std::exception_ptr error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so null logs nothing.
  if (!error) return;
  try {
    // An exception_ptr can't be inspected directly; rethrowing lets the catch clauses sort std
    // exceptions from other thrown types.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    LogException(e);
  } catch (...) {
    Write(LogType::Exception, "Exception: unknown exception");
  }
}

void Debug::Write(LogType type, std::string_view message, std::string_view stackTrace) {
  Registry& r = GetRegistry();
  std::shared_ptr<const std::vector<std::pair<int, Handler>>> handlers;
  bool console;
  {
    std::lock_guard lock(r.mutex);
    handlers = r.handlers;
    console = r.console;
  }
  // Owned copies supply the terminating null that "%s" needs and the std::string references that
  // handlers take.
  std::string text(message);
  std::string trace(stackTrace);
  if (console) {
    if (type == LogType::Log)
      std::fprintf(stderr, "%s\n", text.c_str());
    else
      std::fprintf(stderr, "[%s] %s\n", LogTypeName(type), text.c_str());
  }
  // Handlers run in the order they were added; one removed during this loop still gets this
  // message.
  for (const auto& [token, handler] : *handlers) handler(type, text, trace);
}

int Debug::AddHandler(Handler handler) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  // Copy, extend, then publish: the published vector is never modified, because a dispatch may be
  // reading it without the lock.
  auto next = std::make_shared<std::vector<std::pair<int, Handler>>>(*r.handlers);
  int token = r.nextToken++;
  next->emplace_back(token, std::move(handler));
  r.handlers = std::move(next);
  return token;
}

void Debug::RemoveHandler(int token) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  auto next = std::make_shared<std::vector<std::pair<int, Handler>>>();
  for (const auto& entry : *r.handlers)
    if (entry.first != token) next->push_back(entry);
  r.handlers = std::move(next);
}

void Debug::SetConsoleOutput(bool enabled) {
  Registry& r = GetRegistry();
  std::lock_guard lock(r.mutex);
  r.console = enabled;
}

}  // namespace moon::engine
