/*
 * Loads a shared library on first lookup and caches the address of each entry found. A global
 * generation number ties the libraries to the folder: SetFolder raises it, and each library
 * notices at its next Resolve, closes and reloads. Messages from libraries pass through one shared
 * sink.
 */
#include "platform/publisher/NativeLibrary.h"

#include <dlfcn.h>
#include <link.h>

#include <atomic>

namespace moon::platform {

namespace {

std::mutex folderMutex;
std::string folder = ".";
// Starts at 1 while a library starts at 0, so the first Resolve always adopts the current
// generation.
std::atomic<unsigned> folderGeneration{1};

std::mutex sinkMutex;
MessageSink sink;

void SendFromLibrary(const char* object, const char* method, const char* text) {
  MessageSink target;
  {
    // Copied so the sink runs unlocked and may itself replace the sink.
    std::lock_guard lock(sinkMutex);
    target = sink;
  }
  if (target) target(object ? object : "", method ? method : "", text ? text : "");
}

}  // namespace

NativeLibrary::~NativeLibrary() { Close(); }

void NativeLibrary::SetFolder(std::string value) {
  std::lock_guard lock(folderMutex);
  folder = std::move(value);
  // Raised even when the folder is unchanged, which forces a reload.
  ++folderGeneration;
}

std::string NativeLibrary::Folder() {
  std::lock_guard lock(folderMutex);
  return folder;
}

void NativeLibrary::SetMessageSink(MessageSink value) {
  std::lock_guard lock(sinkMutex);
  sink = std::move(value);
}

// Addresses handed out earlier must not be used after this, as the library may be unmapped.
void NativeLibrary::Close() {
  entries_.clear();
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
}

void* NativeLibrary::Resolve(const std::string& entry) {
  std::lock_guard lock(mutex_);
  if (generation_ != folderGeneration.load()) {
    Close();
    generation_ = folderGeneration.load();
  }
  if (auto found = entries_.find(entry); found != entries_.end()) return found->second;
  if (handle_ == nullptr) {
    const std::string path = Folder() + "/lib" + name_ + ".so";
    // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
    // keeps the library's symbols from serving libraries loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* reason = dlerror();
      throw DllNotFoundError("Unable to load DLL '" + name_ + "': " + (reason ? reason : "not found"));
    }
    // The hook is optional and runs once per load, before any entry is handed out.
    if (auto hook = reinterpret_cast<void (*)(MessageSender)>(dlsym(handle_, kMessageSenderHook)))
      hook(&SendFromLibrary);
  }
  void* address = dlsym(handle_, entry.c_str());
  // dlsym also searches the library's dependencies; an entry the library
  // lacks must not resolve to a C library function of the same name.
  link_map* own = nullptr;
  link_map* where = nullptr;
  Dl_info info;
  if (address != nullptr && (dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0 ||
                             dladdr1(address, &info, reinterpret_cast<void**>(&where), RTLD_DL_LINKMAP) == 0 ||
                             where != own))
    address = nullptr;
  if (address == nullptr) throw EntryPointNotFoundError("Unable to find method for p/invoke: '" + entry + "'");
  // Reached only on success, so failures are not cached.
  entries_[entry] = address;
  return address;
}

}  // namespace moon::platform
