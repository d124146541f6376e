/*
 * Keeps typed settings in a sorted map in memory and stores them as one file in the persistent
 * data folder. The first access loads the file through Parser; setters and deletions then change
 * only the map and mark it dirty. Save serialises the map and swaps in a complete new file, and
 * Unload forgets the map so that the next access reads the disk again. Each public call holds the
 * store's mutex for its whole length, file access included.
 */
#include "engine/runtime/PlayerPrefs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <unistd.h>
#include <variant>

#include "core/Exception.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"

namespace moon::engine {

namespace {

namespace fs = std::filesystem;

using Value = std::variant<int, float, std::string>;

// File layout: a header line, then one record per key:
//   <kind> <key length>:<key bytes> <value>\n
// with kind i (decimal int), f (float, 9 significant digits) or
// s (<length>:<bytes>). Lengths make any byte in keys and texts safe.
constexpr std::string_view kHeader = "MOONPREFS 1\n";

// The mutex guards all the other fields. The transparent std::less<> lets find take a string_view
// without building a string.
struct Store {
  std::mutex mutex;
  bool loaded = false;
  bool dirty = false;
  std::map<std::string, Value, std::less<>> values;
};

Store& GetStore() {
  static Store store;
  return store;
}

// Takes Application's mutex while the store's is held. Application never calls into this store, so
// the two are always locked in that order.
fs::path PrefsFile() { return fs::path(Application::persistentDataPath()) / PlayerPrefs::kFileName; }

void AppendSized(std::string& out, std::string_view bytes) {
  out += std::to_string(bytes.size());
  out += ':';
  out.append(bytes.data(), bytes.size());
}

// An int 7 under "lives" becomes "i 5:lives 7", and the text "Al" under "name" becomes "s 4:name
// 2:Al", each ended by a newline. The map's order makes equal contents give equal files.
std::string Serialize(const std::map<std::string, Value, std::less<>>& values) {
  std::string out(kHeader);
  for (const auto& [key, value] : values) {
    char kind = value.index() == 0 ? 'i' : value.index() == 1 ? 'f' : 's';
    out += kind;
    out += ' ';
    AppendSized(out, key);
    out += ' ';
    if (auto* i = std::get_if<int>(&value)) {
      out += std::to_string(*i);
    } else if (auto* f = std::get_if<float>(&value)) {
      char buffer[32];
      // Nine significant digits are enough for any finite float to read back as the same value.
      std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(*f));
      out += buffer;
    } else {
      AppendSized(out, std::get<std::string>(value));
    }
    out += '\n';
  }
  return out;
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Returns false at the first record that breaks the layout, with the earlier records already in
  // out, so the caller must discard out on failure.
  bool Parse(std::map<std::string, Value, std::less<>>& out) {
    if (text_.substr(0, kHeader.size()) != kHeader) return false;
    pos_ = kHeader.size();
    while (pos_ < text_.size()) {
      char kind = text_[pos_++];
      std::string key;
      if (!Expect(' ') || !ReadSized(key) || !Expect(' ')) return false;
      Value value;
      if (kind == 's') {
        std::string s;
        if (!ReadSized(s)) return false;
        value = std::move(s);
      } else if (kind == 'i' || kind == 'f') {
        size_t end = text_.find('\n', pos_);
        if (end == std::string_view::npos) return false;
        std::string number(text_.substr(pos_, end - pos_));
        // Stops on the newline, not past it, so that the Expect after the branches serves every
        // kind.
        pos_ = end;
        char* stop = nullptr;
        errno = 0;
        if (kind == 'i') {
          long v = std::strtol(number.c_str(), &stop, 10);
          // An empty number needs its own test because strtol then stops at the terminator, just
          // as it does after a valid one. The stop test rejects trailing text such as "12x", and
          // the range test matters where long is wider than int.
          if (number.empty() || *stop != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
          value = static_cast<int>(v);
        } else {
          float v = std::strtof(number.c_str(), &stop);
          if (number.empty() || *stop != '\0') return false;
          value = v;
        }
      } else {
        return false;
      }
      if (!Expect('\n')) return false;
      // If a key occurs twice, the later record wins.
      out[std::move(key)] = std::move(value);
    }
    return true;
  }

 private:
  bool Expect(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Reads "5:hello" from the current position: one digit before the colon, length 5, and the
  // position ends 7 characters further on. Signs, spaces and a missing length are rejected.
  bool ReadSized(std::string& out) {
    size_t colon = text_.find(':', pos_);
    // At most 19 digits, so the sum below cannot overflow a 64-bit size_t.
    if (colon == std::string_view::npos || colon == pos_ || colon - pos_ > 19) return false;
    size_t length = 0;
    for (size_t i = pos_; i < colon; ++i) {
      if (text_[i] < '0' || text_[i] > '9') return false;
      length = length * 10 + static_cast<size_t>(text_[i] - '0');
    }
    // Comparing with the bytes left, instead of adding the length to the position, keeps a huge
    // length from wrapping around.
    if (length > text_.size() - (colon + 1)) return false;
    out.assign(text_.substr(colon + 1, length));
    pos_ = colon + 1 + length;
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Loads on first use; a missing file means no settings yet, an unreadable
// or malformed one is reported and left untouched on disk.
void EnsureLoaded(Store& s) {
  if (s.loaded) return;
  // Set before reading, so a missing or malformed file is tried once and not again on every access
  // until Unload. Callers must hold the mutex.
  s.loaded = true;
  s.dirty = false;
  s.values.clear();
  fs::path file = PrefsFile();
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  std::map<std::string, Value, std::less<>> values;
  // Parser only views the text; the temporary string lives until the end of this full expression,
  // which covers the Parse call. Parsing into a local map keeps the records of a half-read file
  // out of the store.
  if (!Parser(buffer.str()).Parse(values)) {
    Debug::LogError("PlayerPrefs: ignoring malformed settings file " + file.string());
    return;
  }
  s.values = std::move(values);
}

// Reports the current errno, so callers must restore it after any clean-up calls.
[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
  throw core::IoError("PlayerPrefs: " + what + " " + path.string() + ": " + std::strerror(errno));
}

// Writes a temporary file beside the target, flushes it, then renames it over the target. A reader
// therefore sees the old contents or the new, not a mixture, and a failure before the rename
// leaves the old file in place.
void WriteAtomically(const fs::path& file, const std::string& contents) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) throw core::IoError("PlayerPrefs: cannot create " + file.parent_path().string() + ": " + ec.message());
  fs::path temp = file;
  // The same folder keeps the rename within one file system, and the process id keeps two
  // processes from sharing a temporary file.
  temp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create", temp);
  size_t written = 0;
  // write may accept fewer bytes than asked, so the loop goes on from where it stopped; a call
  // interrupted by a signal is simply repeated.
  while (written < contents.size()) {
    ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close and unlink can overwrite errno, which Fail still needs for its message.
      int saved = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      errno = saved;
      Fail("cannot write", temp);
    }
    written += static_cast<size_t>(n);
  }
  // Flushed before the rename, so that after a crash the final name does not point at contents
  // that never reached the disk.
  if (::fsync(fd) != 0) {
    int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    Fail("cannot flush", temp);
  }
  if (::close(fd) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    Fail("cannot close", temp);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    Fail("cannot replace", file);
  }
  // Make the rename itself durable.
  int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place here, so a folder that cannot be opened or flushed is not
  // treated as an error.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Stored kinds are not converted: after SetInt("n", 3), GetFloat("n", 1.5) returns 1.5, the same
// as for an absent key.
template <typename T>
T GetTyped(std::string_view key, T defaultValue) {
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  auto it = s.values.find(key);
  if (it == s.values.end()) return defaultValue;
  if (auto* v = std::get_if<T>(&it->second)) return *v;
  return defaultValue;
}

void SetValue(std::string_view key, Value value) {
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  auto it = s.values.find(key);
  if (it == s.values.end()) {
    s.values.emplace(std::string(key), std::move(value));
  } else {
    // Replaces the kind along with the value, so a key that held text can become an int.
    it->second = std::move(value);
  }
  s.dirty = true;
}

}  // namespace

int PlayerPrefs::GetInt(std::string_view key, int defaultValue) { return GetTyped<int>(key, defaultValue); }

float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) {
  return GetTyped<float>(key, defaultValue);
}

std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
  return GetTyped<std::string>(key, std::string(defaultValue));
}

void PlayerPrefs::SetInt(std::string_view key, int value) { SetValue(key, value); }
void PlayerPrefs::SetFloat(std::string_view key, float value) { SetValue(key, value); }
void PlayerPrefs::SetString(std::string_view key, std::string_view value) { SetValue(key, std::string(value)); }

bool PlayerPrefs::HasKey(std::string_view key) {
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  return s.values.find(key) != s.values.end();
}

void PlayerPrefs::DeleteKey(std::string_view key) {
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  auto it = s.values.find(key);
  // Deleting an absent key leaves the store clean, so it causes no write at the next Save.
  if (it == s.values.end()) return;
  s.values.erase(it);
  s.dirty = true;
}

void PlayerPrefs::DeleteAll() {
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  if (s.values.empty()) return;
  s.values.clear();
  s.dirty = true;
}

void PlayerPrefs::Save() {
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  // Without a load or a change there is nothing to write, so no file is created for a game that
  // only reads settings.
  if (!s.loaded || !s.dirty) return;
  WriteAtomically(PrefsFile(), Serialize(s.values));
  // Reached only when the write did not throw; after a failure the store stays dirty and a later
  // Save tries again.
  s.dirty = false;
}

// Changes not yet saved are discarded. Because the path is worked out at each load, the next
// access may also read from a newly configured folder.
void PlayerPrefs::Unload() {
  Store& s = GetStore();
  std::lock_guard lock(s.mutex);
  s.loaded = false;
  s.dirty = false;
  s.values.clear();
}

}  // namespace moon::engine
