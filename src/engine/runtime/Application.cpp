/*
 * Keeps the process-wide settings in one State object and works out each folder when it is asked
 * for. Configure stores the command-line folders as absolute paths; the path getters then go
 * through Resolve, which tries that stored value, the environment and a default, in that order.
 * One mutex guards the folders and the URL, while the frame rate, focus, playing and quit values
 * are separate atomics. Quit only raises a flag, which Player::Run polls between frames.
 */
#include "engine/runtime/Application.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/Exception.h"
#include "engine/scene/World.h"

namespace moon::engine {

namespace {

// An empty optional means the command line did not name that folder, so Resolve moves on to the
// environment.
struct Folders {
  std::optional<std::string> persistent;
  std::optional<std::string> streaming;
  std::optional<std::string> data;
};

struct State {
  std::mutex mutex;
  Folders configured;
  std::string absoluteURL;
  std::atomic<bool> playing{false};
  std::atomic<bool> quitRequested{false};
  std::atomic<int> targetFrameRate{-1};
  std::atomic<bool> focused{true};
};

// A function-local static is built on the first call, and C++ makes that thread-safe, so callers
// need no set-up step.
State& GetState() {
  static State s;
  return s;
}

// A variable set to the empty string counts as unset, so the next choice in line is used.
std::optional<std::string> FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Folders are kept absolute so that a later change of the working folder
// does not move them.
std::string Absolute(const std::string& path) {
  // The error_code overload keeps a failed lookup from throwing; the path then comes back as
  // given. Normalising is purely textual: in /srv/game, "../saves" becomes "/srv/game/../saves"
  // and then "/srv/saves", with symbolic links left unresolved.
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

std::string DefaultPersistent() {
  if (auto xdg = FromEnvironment("XDG_DATA_HOME")) return Absolute(*xdg + "/moonport");
  if (auto home = FromEnvironment("HOME")) return Absolute(*home + "/.local/share/moonport");
  return Absolute("persistent");
}

// Runs at each getter call, so a changed environment variable shows up in the next answer. The
// fallback is passed as a function so that it is computed only when both other sources are empty.
std::string Resolve(const std::optional<std::string>& configured, const char* env,
                    std::string (*fallback)()) {
  if (configured) return *configured;
  if (auto fromEnv = FromEnvironment(env)) return Absolute(*fromEnv);
  return fallback();
}

std::string DefaultData() { return Absolute("Data"); }

// Follows the data folder: with --data-path=/srv/d the result is /srv/d/StreamingAssets. It runs
// while streamingAssetsPath holds the mutex, so it reads the state directly; calling dataPath here
// would lock a non-recursive mutex twice.
std::string DefaultStreaming() {
  return Resolve(GetState().configured.data, "MOON_DATA_PATH", DefaultData) + "/StreamingAssets";
}

}  // namespace

// Collects into a local Folders and stores it only at the end, so an argument error leaves the
// earlier settings in force. A successful call replaces the whole set: folders not named this time
// become unset, and a repeated option keeps its last value.
std::vector<std::string> Application::Configure(int argc, const char* const* argv) {
  struct Option {
    std::string_view flag;
    std::optional<std::string> Folders::*field;
  };
  static constexpr Option kOptions[] = {
      {"--persistent-data-path", &Folders::persistent},
      {"--streaming-assets-path", &Folders::streaming},
      {"--data-path", &Folders::data},
  };
  Folders folders;
  std::vector<std::string> rest;
  for (int i = 0; i < argc; ++i) {
    std::string_view arg = argv[i] ? argv[i] : "";
    bool consumed = false;
    for (const Option& option : kOptions) {
      if (arg.substr(0, option.flag.size()) != option.flag) continue;
      std::string_view tail = arg.substr(option.flag.size());
      std::string value;
      if (tail.empty()) {
        if (i + 1 >= argc || argv[i + 1] == nullptr)
          throw core::ArgumentError(std::string(option.flag) + " needs a folder");
        // The value is the following argument, whatever it looks like; the increment keeps it out
        // of the returned list.
        value = argv[++i];
      } else if (tail[0] == '=') {
        value = std::string(tail.substr(1));
      } else {
        // For example, "--data-pathology" leaves the tail "ology", so it matches no option and is
        // returned to the caller.
        continue;  // a longer, different flag
      }
      if (value.empty()) throw core::ArgumentError(std::string(option.flag) + " needs a folder");
      folders.*option.field = Absolute(value);
      consumed = true;
      break;
    }
    if (!consumed) rest.emplace_back(arg);
  }
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.configured = std::move(folders);
  return rest;
}

std::string Application::persistentDataPath() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return Resolve(s.configured.persistent, "MOON_PERSISTENT_DATA_PATH", DefaultPersistent);
}

std::string Application::streamingAssetsPath() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return Resolve(s.configured.streaming, "MOON_STREAMING_ASSETS_PATH", DefaultStreaming);
}

std::string Application::dataPath() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return Resolve(s.configured.data, "MOON_DATA_PATH", DefaultData);
}

std::string Application::absoluteURL() {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  return s.absoluteURL;
}

void Application::SetAbsoluteURL(std::string url) {
  State& s = GetState();
  std::lock_guard lock(s.mutex);
  s.absoluteURL = std::move(url);
}

bool Application::isPlaying() { return GetState().playing.load(); }
int Application::targetFrameRate() { return GetState().targetFrameRate.load(); }
void Application::SetTargetFrameRate(int fps) { GetState().targetFrameRate.store(fps); }
bool Application::isFocused() { return GetState().focused.load(); }

void Application::SetFocused(bool focused) {
  // The exchange stores and compares in one step, so setting the same value again sends no
  // message. Without a current world the new value is still stored.
  if (GetState().focused.exchange(focused) == focused) return;
  if (World* world = World::TryCurrent()) world->SendApplicationFocus(focused);
}

void Application::Quit() { GetState().quitRequested.store(true); }
bool Application::IsQuitRequested() { return GetState().quitRequested.load(); }
void Application::SetPlaying(bool playing) { GetState().playing.store(playing); }
void Application::ClearQuitRequest() { GetState().quitRequested.store(false); }

}  // namespace moon::engine
