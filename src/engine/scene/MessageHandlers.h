// MessageHandlers: the methods of a MonoBehaviour class that by-name
// messages (SendMessage, BroadcastMessage, SendMessageUpwards, Invoke,
// NativeMessages) reach. C++ has no reflection, so a class lists them once:
//
//   // Receiver.h
//   class Receiver : public MonoBehaviour {
//     MOON_OBJECT(Receiver)
//     MOON_MESSAGE_HANDLERS(Receiver)
//    public:
//     void OnPing();                           // no argument
//     void OnText(const std::string& text);    // a string
//     void OnValue(const core::Variant& v);    // any engine value
//   };
//
//   // Receiver.cpp
//   const MessageHandlers& Receiver::Messages() {
//     static const MessageHandlers table = MessageHandlers::Of<Receiver>(
//         {{"OnPing", &Receiver::OnPing}, {"OnText", &Receiver::OnText}, {"OnValue", &Receiver::OnValue}},
//         &Base::Messages());  // the base class's table, when it has one
//     return table;
//   }
//
// A name looked up in the class's table falls back to the inherited table,
// so a derived class may replace a base handler. A handler with no argument
// is called whatever the message carries; a string handler needs a string
// (or null, which reads as empty); a value handler needs an argument.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/Variant.h"

namespace moon::engine {

class MonoBehaviour;

// Whether a by-name message that no behaviour handles logs an error.
enum class SendMessageOptions { RequireReceiver = 0, DontRequireReceiver = 1 };

class MessageHandlers {
 public:
  enum class Takes { Nothing, String, Value };

  struct Handler {
    std::string name;
    Takes takes = Takes::Nothing;
    // Calls the method on a behaviour of the declaring class with the
    // message's argument (none: null), already checked by Mismatch.
    std::function<void(MonoBehaviour& target, const core::Variant* argument)> call;
  };

  // An entry of T's list: a name and one of T's member functions.
  template <typename T>
  struct Entry {
    Entry(std::string name, void (T::*fn)()) {
      handler = {std::move(name), Takes::Nothing,
                 [fn](MonoBehaviour& b, const core::Variant*) { (static_cast<T&>(b).*fn)(); }};
    }
    Entry(std::string name, void (T::*fn)(const std::string&)) {
      handler = {std::move(name), Takes::String,
                 [fn](MonoBehaviour& b, const core::Variant* arg) { (static_cast<T&>(b).*fn)(TextOf(arg)); }};
    }
    Entry(std::string name, void (T::*fn)(const core::Variant&)) {
      handler = {std::move(name), Takes::Value,
                 [fn](MonoBehaviour& b, const core::Variant* arg) { (static_cast<T&>(b).*fn)(*arg); }};
    }
    Handler handler;
  };

  MessageHandlers() = default;

  // T's table; `inherited` is its base class's (none: no base handlers).
  template <typename T>
  static MessageHandlers Of(std::initializer_list<Entry<T>> entries, const MessageHandlers* inherited = nullptr) {
    MessageHandlers table;
    table.inherited_ = inherited;
    for (const Entry<T>& e : entries) table.handlers_.push_back(e.handler);
    return table;
  }

  // The handler for `name`, here or inherited; none when the class has none.
  const Handler* Find(std::string_view name) const;

  // Why `handler` cannot take `argument` (none: no argument); empty when it
  // can.
  static std::string Mismatch(const Handler& handler, const core::Variant* argument);

 private:
  // The text of a string argument; null reads as empty.
  static const std::string& TextOf(const core::Variant* argument);

  std::vector<Handler> handlers_;
  const MessageHandlers* inherited_ = nullptr;
};

}  // namespace moon::engine

// Declares T's table (Messages(), defined in T's .cpp) and makes by-name
// messages use it. Leaves the access public.
#define MOON_MESSAGE_HANDLERS(Self)                                                      \
 public:                                                                                 \
  static const ::moon::engine::MessageHandlers& Messages();                              \
  const ::moon::engine::MessageHandlers* messageHandlers() const override { return &Self::Messages(); }
