// The publisher's SDK library as this machine has it, loaded by the bridge
// at run time: the twelve entries (one variant built without login), each
// call recorded, and the answers a test set sent back by name from a
// thread of the library's own, as the SDK answers from its UI thread.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Sender = void (*)(const char*, const char*, const char*);

// Guards all the state below, which is used by the calling threads. It is not recursive, so a
// function that holds it must not call Record or Answer.
std::mutex mutex;
// Stays null until the loader hands over its function. Until then answers are dropped without a
// word.
Sender sender = nullptr;
std::string calls;
// Holds the text whose pointer publisher_stand_in_calls returns. The pointer stays good until that
// function is called again, even if more calls are recorded in between.
std::string callsCopy;
// Keyed by entry name. An entry without a text here is recorded but sends nothing back.
std::map<std::string, std::string> answers;
std::string listenerObject;
std::string listenerMethod;
// Answers still being sent when the library is unloaded are waited for.
struct Threads {
  std::vector<std::thread> list;
  // Destroying a thread that is still joinable would end the whole process, so each one is joined
  // first.
  ~Threads() {
    for (auto& thread : list)
      if (thread.joinable()) thread.join();
  }
} threads;

// Makes a null argument visible in the record and tells it from an empty one. A std::string cannot
// be built from a null pointer.
std::string Text(const char* text) { return text ? text : "<null>"; }

void Record(void* activity, const std::string& line) {
  std::lock_guard lock(mutex);
  // The activity is written as a number and never dereferenced, so a test may pass any value: an
  // activity of 7 gives a line starting with "7 ".
  calls += std::to_string(reinterpret_cast<std::uintptr_t>(activity)) + " " + line + "\n";
}

void Answer(const std::string& entry, std::string object, std::string method) {
  std::lock_guard lock(mutex);
  auto found = answers.find(entry);
  if (found == answers.end() || sender == nullptr) return;
  // The thread gets copies of the function and the texts, so a reset or a new answer cannot change
  // a message on its way. It sends without holding the mutex, which lets the receiver call back
  // into the library.
  threads.list.emplace_back([send = sender, object = std::move(object), method = std::move(method), text = found->second] {
    send(object.c_str(), method.c_str(), text.c_str());
  });
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void moonport_set_message_sender(Sender value) {
  std::lock_guard lock(mutex);
  sender = value;
}

// Test side: what an entry answers, the calls so far, and a wait for the answers.
__attribute__((visibility("default"))) void publisher_stand_in_answer(const char* entry, const char* text) {
  // A second text for the same entry replaces the first.
  std::lock_guard lock(mutex);
  answers[entry] = text;
}
__attribute__((visibility("default"))) const char* publisher_stand_in_calls() {
  std::lock_guard lock(mutex);
  callsCopy = calls;
  return callsCopy.c_str();
}
__attribute__((visibility("default"))) void publisher_stand_in_reset() {
  std::vector<std::thread> running;
  {
    std::lock_guard lock(mutex);
    // The threads are moved out under the lock but joined without it. A receiver may call an entry
    // that needs the mutex, and joining while holding it would then never end.
    running.swap(threads.list);
  }
  for (auto& thread : running) thread.join();
  // Cleared only after the running answers have been delivered, so calls made by their receivers
  // up to then are wiped too. The sender and the login listener stay as they were.
  std::lock_guard lock(mutex);
  calls.clear();
  answers.clear();
}

__attribute__((visibility("default"))) void setLoginListener(void* activity, const char* object, const char* method) {
  Record(activity, "setLoginListener " + Text(object) + " " + Text(method));
  // Remembers where login and logout answers go, since those two entries carry no target of their
  // own. Record has already released the mutex, so it can be taken again here.
  std::lock_guard lock(mutex);
  listenerObject = Text(object);
  listenerMethod = Text(method);
}

#ifndef MOON_PUBLISHER_WITHOUT_LOGIN
// Left out of one build, so that looking up the symbol at run time fails there as with an SDK that
// lacks it.
__attribute__((visibility("default"))) void login(void* activity, const char* text) {
  Record(activity, "login " + Text(text));
  std::string object, method;
  {
    // The target is copied in a scope of its own, because Answer takes the mutex itself. Without
    // an earlier setLoginListener both names are empty.
    std::lock_guard lock(mutex);
    object = listenerObject;
    method = listenerMethod;
  }
  Answer("login", object, method);
}
#endif

__attribute__((visibility("default"))) void logout(void* activity, const char* text) {
  // The brackets keep an empty text visible in the record, as "logout []".
  Record(activity, "logout [" + Text(text) + "]");
  std::string object, method;
  {
    std::lock_guard lock(mutex);
    object = listenerObject;
    method = listenerMethod;
  }
  Answer("logout", object, method);
}

// The entry is named exit, as the C library's function is: declared under
// another name here and given its symbol name.
__attribute__((visibility("default"))) void ExitEntry(void* activity, const char* object, const char* method) __asm__(
    "exit");
__attribute__((visibility("default"))) void ExitEntry(void* activity, const char* object, const char* method) {
  Record(activity, "exit " + Text(object) + " " + Text(method));
  // The target comes with the call, so exit works without a login listener.
  Answer("exit", Text(object), Text(method));
}

__attribute__((visibility("default"))) void pay(void* activity, const char* object, std::int32_t value1,
                                                const char* text1, std::int32_t value2, const char* text2,
                                                const char* extra, const char* method) {
  // The arguments are recorded in the order of the signature, which makes a swapped pair show up
  // in the line. Only the extra text is bracketed.
  Record(activity, "pay " + Text(object) + " " + std::to_string(value1) + " " + Text(text1) + " " +
                       std::to_string(value2) + " " + Text(text2) + " [" + Text(extra) + "] " + Text(method));
  Answer("pay", Text(object), Text(method));
}

// From here on the entries only record. A text set for one of them with publisher_stand_in_answer
// is never sent.
__attribute__((visibility("default"))) void setRoleData(void* activity, const char* a, const char* b, const char* c,
                                                        const char* d, const char* e) {
  Record(activity, "setRoleData " + Text(a) + " " + Text(b) + " " + Text(c) + " " + Text(d) + " " + Text(e));
}

__attribute__((visibility("default"))) void setData(void* activity, const char* kind, const char* json) {
  Record(activity, "setData " + Text(kind) + " " + Text(json));
}

__attribute__((visibility("default"))) void onCreate_listener(void* activity, const char* a, const char* b) {
  Record(activity, "onCreate_listener " + Text(a) + " " + Text(b));
}

// The exported C name carries no parameter types, so nothing checks them when the entry is found
// by name. The caller's function type has to repeat this order and the 32-bit integers exactly.
__attribute__((visibility("default"))) void charge(void* activity, const char* a, const char* b, std::int32_t c,
                                                   std::int32_t d, const char* e, const char* f, const char* g) {
  Record(activity, "charge " + Text(a) + " " + Text(b) + " " + std::to_string(c) + " " + std::to_string(d) + " " +
                       Text(e) + " " + Text(f) + " " + Text(g));
}

__attribute__((visibility("default"))) void payExtend(void* activity, const char* a, std::int32_t b, const char* c,
                                                      const char* d, const char* e, std::int32_t f, const char* g,
                                                      const char* h, const char* i) {
  // All nine values follow the activity in signature order, with the two integers in second and
  // sixth place.
  Record(activity, "payExtend " + Text(a) + " " + std::to_string(b) + " " + Text(c) + " " + Text(d) + " " + Text(e) +
                       " " + std::to_string(f) + " " + Text(g) + " " + Text(h) + " " + Text(i));
}

__attribute__((visibility("default"))) void extend(void* activity, const char* a, const char* b, const char* c) {
  Record(activity, "extend " + Text(a) + " " + Text(b) + " " + Text(c));
}

__attribute__((visibility("default"))) std::int32_t isMusicEnabled(void* activity) {
  Record(activity, "isMusicEnabled");
  // A fixed answer given as the return value, not as a message, so it needs no sender and no
  // thread.
  return 1;
}

}  // extern "C"
