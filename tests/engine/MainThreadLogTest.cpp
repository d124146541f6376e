// The main-thread log event: the player's thread's messages in order, none
// from other threads, and handlers that leave.
#include "engine/log/MainThreadLog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/log/Debug.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"

namespace moon::engine {
namespace {

TEST(MainThreadLogTest, OnlyTheMainThreadsMessagesArriveInOrder) {
  Debug::SetConsoleOutput(false);
  ManualClock clock;
  Player player(clock);
  std::vector<std::string> seen;
  const int token = MainThreadLog::Add([&](LogType type, const std::string& message, const std::string&) {
    // The enum's number goes in front of the text, so the expected "3one" and "2two" also fix
    // LogType::Log at 3 and the warning type at 2.
    seen.push_back(std::to_string(static_cast<int>(type)) + message);
  });
  Debug::Log("one");
  // Joining at once makes the worker's message finish before "two" is logged, so its absence from
  // the list cannot be down to timing.
  std::thread([] { Debug::Log("worker"); }).join();
  Debug::LogWarning("two");
  MainThreadLog::Remove(token);
  Debug::Log("after");
  EXPECT_EQ(seen, (std::vector<std::string>{"3one", "2two"}));
}

TEST(MainThreadLogTest, AHandlerMayRemoveItselfWhileCalled) {
  Debug::SetConsoleOutput(false);
  ManualClock clock;
  Player player(clock);
  // token is captured by reference because Add returns it only after the lambda exists; a copy
  // would hold 0.
  int calls = 0, token = 0;
  token = MainThreadLog::Add([&](LogType, const std::string&, const std::string&) {
    ++calls;
    MainThreadLog::Remove(token);
  });
  Debug::Log("a");
  Debug::Log("b");
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace moon::engine
