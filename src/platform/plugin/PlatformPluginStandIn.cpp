/*
 * Defines a Java class whose instance logs each call and, when an answer text and a sink are set,
 * sends that text from a new thread. Install comes before the calls, AnswerWith sets what later
 * calls send, and Join waits for the senders. One mutex guards the shared state, but sinks run
 * without it.
 */
#include "platform/plugin/PlatformPluginStandIn.h"

#include <memory>
#include <mutex>
#include <thread>

namespace moon::platform {

namespace {

struct StandIn {
  std::mutex mutex;
  MessageSink sink;
  std::string object;
  std::string method;
  std::string answer;
  std::vector<std::vector<java::JavaValue>> calls;
  std::vector<std::thread> threads;

  // Destroying a std::thread that is still joinable terminates the process, so leftover senders
  // are joined while the other members still exist.
  ~StandIn() {
    for (auto& thread : threads)
      if (thread.joinable()) thread.join();
  }
};

StandIn& State() {
  static StandIn state;
  return state;
}

java::JavaValue OnCall(const std::vector<java::JavaValue>& args) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.calls.push_back(args);
  if (state.answer.empty() || !state.sink) return {};
  // Everything is captured by value, so the sender needs no lock and a later AnswerWith or Install
  // does not alter an answer already under way.
  state.threads.emplace_back([sink = state.sink, object = state.object, method = state.method, text = state.answer] {
    sink(object, method, text);
  });
  return {};
}

}  // namespace

void PlatformPluginStandIn::SetMessageSink(MessageSink sink) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.sink = std::move(sink);
}

void PlatformPluginStandIn::Install(std::string object, std::string method) {
  // Earlier answers finish before the log is cleared and the receiver replaced.
  Join();
  {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    state.object = std::move(object);
    state.method = std::move(method);
    state.calls.clear();
  }
  auto instance = std::make_shared<java::JavaObject>();
  instance->className = kClassName;
  instance->methods[kCallMethod] = &OnCall;
  java::JavaClassDefinition definition;
  // The lambda shares ownership of the instance, so each getter call returns the same object.
  definition.staticMethods[kInstanceMethod] = [instance](const std::vector<java::JavaValue>&) -> java::JavaValue {
    return instance;
  };
  java::JavaVm::DefineClass(kClassName, std::move(definition));
}

void PlatformPluginStandIn::AnswerWith(std::string json) {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  state.answer = std::move(json);
}

void PlatformPluginStandIn::Join() {
  std::vector<std::thread> threads;
  {
    auto& state = State();
    std::lock_guard lock(state.mutex);
    // Swapped out so that joining happens without the lock, which a sink may need to make another
    // call.
    threads.swap(state.threads);
  }
  for (auto& thread : threads) thread.join();
}

std::vector<std::vector<java::JavaValue>> PlatformPluginStandIn::Calls() {
  auto& state = State();
  std::lock_guard lock(state.mutex);
  return state.calls;
}

}  // namespace moon::platform
