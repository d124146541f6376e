// LogFileWriter: copies every message of the engine's main-thread log into
// a file under the persistent data folder, one line per message with its
// time, optionally DES-encrypted line by line (ConvertUtil's line format).
// A single engine component, kept across scene loads. At its start a file
// over 10 MiB is cut, streamed line by line, to about its last 9 MiB.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/LogEntry.h"
#include "engine/log/LogType.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::diag {

class LogFileWriter final : public engine::MonoBehaviour {
  MOON_OBJECT(LogFileWriter)

 public:
  using Listener = std::function<void(const std::string& message, const std::string& stackTrace, engine::LogType type)>;

  static constexpr std::uintmax_t kTrimThreshold = 10485760;  // 0xA00000
  static constexpr std::uintmax_t kTrimCut = 1048576;         // a tenth of it
  static constexpr std::size_t kTrimReadBuffer = 1024;
  static constexpr const char* kObjectName = "LogFileWriter";
  static constexpr const char* kTrimSuffix = ".trim";

  LogFileWriter() = default;
  ~LogFileWriter() override;

  // The live instance; else the first one in the scene; else a new one on
  // a new game object. Needs a running player.
  static std::shared_ptr<LogFileWriter> Instance();
  // Adds the listener (none allowed), then sets the key, then the file name.
  static void Subscribe(Listener listener, std::string fileName, std::string key);
  static void AddListener(Listener listener);
  static void SetKey(std::string key);
  static void SetFileName(std::string fileName);
  // With the instance's key: DecryptFile; with no key: nothing.
  static void DecryptLogFile(const std::filesystem::path& input, const std::filesystem::path& output);
  // Every line decrypted with the key (lines that do not decrypt, such as
  // the two number lines of a trim, stay as they are), written to `output`
  // as UTF-8 with a byte-order mark. Paths are used as given. `input` and
  // `output` may be the same file.
  static void DecryptFile(const std::filesystem::path& input, const std::filesystem::path& output,
                          const std::string& key);
  static void LogTest();
  static void Log(const std::string& value);

  // A token for RemoveLogListener.
  int AddLogListener(Listener listener);
  void RemoveLogListener(int token);

  // Empty without a file name; else the persistent data folder / file name.
  std::filesystem::path GetPath() const;
  // One record, time-stamped, encrypted when a key is set, appended.
  void WriteLine(const std::string& text);
  void OnLogMessage(const std::string& message, const std::string& stackTrace, engine::LogType type);
  // Writes the queued records; an I/O error stops at the failing one, which
  // stays queued with those after it for the next frame.
  void Flush();
  // Stops listening to the engine log; StopAndClear also drops the queue.
  void Unsubscribe();
  void StopAndClear();

  const std::deque<LogEntry>& queue() const { return queue_; }

 protected:
  void Awake() override;
  void Start() override;
  void Update() override { Flush(); }
  void OnApplicationQuit() override;
  void OnDestroy() override { StopAndClear(); }

 private:
  std::deque<LogEntry> queue_;
  std::string fileName_;
  std::string key_;
  std::vector<std::pair<int, Listener>> listeners_;
  int nextListenerToken_ = 1;
  int logToken_ = 0;
  // One report per key of lines that could not be encrypted.
  bool reportedCipherFailure_ = false;
};

}  // namespace moon::diag
