/*
 * One mutex covers both the write to standard error and the kept lines, so the two agree on the
 * order across threads.
 */
#include "platform/pay/DeviceLog.h"

#include <cstdio>
#include <deque>
#include <mutex>

namespace moon::platform {
namespace {

std::mutex& Mutex() {
  static std::mutex mutex;
  return mutex;
}
std::deque<std::string>& Kept() {
  static std::deque<std::string> lines;
  return lines;
}

}  // namespace

void DeviceLog::Write(std::string line) {
  std::lock_guard lock(Mutex());
  std::fprintf(stderr, "%s\n", line.c_str());
  Kept().push_back(std::move(line));
  // Each call adds one line, so dropping one holds the limit: the 257th pushes out the first.
  if (Kept().size() > kKeptLines) Kept().pop_front();
}

std::vector<std::string> DeviceLog::Lines() {
  std::lock_guard lock(Mutex());
  return {Kept().begin(), Kept().end()};
}

void DeviceLog::Clear() {
  std::lock_guard lock(Mutex());
  Kept().clear();
}

}  // namespace moon::platform
