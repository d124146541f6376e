// A native library resolved at run time, as the engine resolves the entry
// points of a plug-in library: lib<name>.so from the configured folder,
// loaded on the first lookup, each entry looked up by name once and then
// kept. A library that exports the message-sender hook is handed the
// sender through which it answers by name.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/Exception.h"
#include "platform/plugin/RuntimePlatform.h"

namespace moon::platform {

MOON_DECLARE_EXCEPTION(DllNotFoundError, core::Exception);
MOON_DECLARE_EXCEPTION(EntryPointNotFoundError, core::Exception);

// extern "C" void moonport_set_message_sender(MessageSender sender);
using MessageSender = void (*)(const char* object, const char* method, const char* text);
inline constexpr const char* kMessageSenderHook = "moonport_set_message_sender";

class NativeLibrary {
 public:
  explicit NativeLibrary(std::string name) : name_(std::move(name)) {}
  ~NativeLibrary();
  NativeLibrary(const NativeLibrary&) = delete;
  NativeLibrary& operator=(const NativeLibrary&) = delete;

  // The folder the libraries are loaded from. Changing it forgets what
  // every library resolved, so the next lookup loads again.
  static void SetFolder(std::string folder);
  static std::string Folder();
  // Where libraries' by-name answers go.
  static void SetMessageSink(MessageSink sink);

  // The entry's address; DllNotFoundError when the library does not load,
  // EntryPointNotFoundError when it lacks the entry. A failed lookup is
  // tried again next time.
  void* Resolve(const std::string& entry);

  template <typename F>
  F Entry(const std::string& entry) {
    return reinterpret_cast<F>(Resolve(entry));
  }

 private:
  void Close();

  std::string name_;
  std::mutex mutex_;
  void* handle_ = nullptr;
  unsigned generation_ = 0;
  std::map<std::string, void*> entries_;
};

}  // namespace moon::platform
