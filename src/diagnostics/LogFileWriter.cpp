#include "diagnostics/LogFileWriter.h"

#include <fstream>
#include <memory>

#include "core/DateTime.h"
#include "core/Exception.h"
#include "core/TextEncoding.h"
#include "core/TypeInfo.h"
#include "diagnostics/FileSystemAccess.h"
#include "engine/log/Debug.h"
#include "engine/log/MainThreadLog.h"
#include "engine/runtime/Application.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "resources/ConvertUtil.h"

namespace moon::diag {

namespace fs = std::filesystem;
using engine::Debug;
using engine::LogType;

namespace {

std::weak_ptr<LogFileWriter> current;

// Copies the tail of a long log into `temporary`: the two number lines, then
// every line from the first one whose end the reader has passed the cut
// offset at. The reader goes through the file in blocks of kTrimReadBuffer
// bytes, so the kept part starts at a line boundary up to one block and one
// line before the offset. Memory stays at one block and one line.
void CopyTail(const fs::path& log, const fs::path& temporary, std::uintmax_t length, std::uintmax_t cut) {
  std::ifstream in(log, std::ios::binary);
  if (!in) throw core::IoError("cannot open " + log.string() + " to trim it");
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) throw core::IoError("cannot create " + temporary.string());
  out << length << '\n' << cut << '\n';

  char block[LogFileWriter::kTrimReadBuffer];
  std::uintmax_t position = 0;  // bytes the reader has taken from the file
  std::size_t used = 0, filled = 0;
  bool first = true, keeping = false, pendingCr = false;
  std::string line;
  auto emit = [&] {
    if (!keeping && position > cut) keeping = true;
    if (keeping) out << core::TextEncoding::SanitizeUtf8(line) << '\n';
    line.clear();
  };
  for (;;) {
    if (used == filled) {
      in.read(block, sizeof block);
      filled = static_cast<std::size_t>(in.gcount());
      used = 0;
      if (filled == 0) break;
      position += filled;
      if (first) {
        first = false;
        if (filled >= 3 && static_cast<unsigned char>(block[0]) == 0xEF &&
            static_cast<unsigned char>(block[1]) == 0xBB && static_cast<unsigned char>(block[2]) == 0xBF)
          used = 3;
        continue;
      }
    }
    const char c = block[used++];
    if (pendingCr) {
      pendingCr = false;
      if (c == '\n') continue;  // "\r\n" ends one line
    }
    if (c == '\n' || c == '\r') {
      pendingCr = c == '\r';
      emit();
    } else {
      line += c;
    }
  }
  if (in.bad()) throw core::IoError("cannot read " + log.string());
  if (!line.empty()) emit();
  out.close();
  if (!out) throw core::IoError("cannot write " + temporary.string());
}

void TrimIfLong(const fs::path& log) {
  std::error_code ec;
  if (!fs::is_regular_file(log, ec)) return;
  const std::uintmax_t length = fs::file_size(log, ec);
  if (ec) throw core::IoError("cannot read the length of " + log.string() + ": " + ec.message());
  if (length <= LogFileWriter::kTrimThreshold) return;
  // 64 bits: the offset stays right for logs of any length.
  const std::uintmax_t cut = length - LogFileWriter::kTrimThreshold + LogFileWriter::kTrimCut;
  fs::path temporary = log;
  temporary += LogFileWriter::kTrimSuffix;
  CopyTail(log, temporary, length, cut);
  fs::rename(temporary, log, ec);
  if (ec) throw core::IoError("cannot replace " + log.string() + " by its trimmed copy: " + ec.message());
}

}  // namespace

const core::TypeInfo& LogFileWriter::StaticType() {
  static const auto type =
      core::TypeInfo::CreateClass("LogFileWriter", "Moonport.Diagnostics", &engine::MonoBehaviour::StaticType(),
                                  core::TypeFlags::Sealed);
  return *type;
}

LogFileWriter::~LogFileWriter() {
  if (logToken_) engine::MainThreadLog::Remove(logToken_);
}

std::shared_ptr<LogFileWriter> LogFileWriter::Instance() {
  if (auto live = current.lock(); live && !live->IsDestroyed()) return live;
  if (auto found = engine::World::FindObjectOfType<LogFileWriter>()) {
    current = found;
    return found;
  }
  auto go = engine::GameObject::Create(kObjectName);
  // Kept across scene loads, so that file logging does not stop at the
  // first one.
  engine::World::DontDestroyOnLoad(go);
  auto writer = go->AddComponent<LogFileWriter>();
  current = writer;
  return writer;
}

void LogFileWriter::Subscribe(Listener listener, std::string fileName, std::string key) {
  auto writer = Instance();
  if (listener) writer->AddLogListener(std::move(listener));
  writer->key_ = std::move(key);
  writer->reportedCipherFailure_ = false;
  writer->fileName_ = std::move(fileName);
}

void LogFileWriter::AddListener(Listener listener) { Instance()->AddLogListener(std::move(listener)); }

void LogFileWriter::SetKey(std::string key) {
  auto writer = Instance();
  writer->key_ = std::move(key);
  writer->reportedCipherFailure_ = false;
}

void LogFileWriter::SetFileName(std::string fileName) { Instance()->fileName_ = std::move(fileName); }

void LogFileWriter::DecryptLogFile(const fs::path& input, const fs::path& output) {
  auto writer = Instance();
  if (writer->key_.empty()) return;
  DecryptFile(input, output, writer->key_);
}

void LogFileWriter::DecryptFile(const fs::path& input, const fs::path& output, const std::string& key) {
  const FileSystemAccess files;
  std::vector<std::string> lines = files.ReadAllLines(input, core::TextEncoding::Utf8());
  for (std::string& line : lines) line = res::ConvertUtil::DesDecryptFromBase64(line, key);
  files.WriteAllLines(output, lines, core::TextEncoding::Utf8());
  Debug::Log("LogFileWriter: decrypted log written to " + output.string());
}

void LogFileWriter::LogTest() { Debug::Log("LogFileWriter: test message"); }

void LogFileWriter::Log(const std::string& value) { Debug::Log(value); }

int LogFileWriter::AddLogListener(Listener listener) {
  const int token = nextListenerToken_++;
  if (listener) listeners_.emplace_back(token, std::move(listener));
  return token;
}

void LogFileWriter::RemoveLogListener(int token) {
  std::erase_if(listeners_, [token](const auto& entry) { return entry.first == token; });
}

fs::path LogFileWriter::GetPath() const {
  if (fileName_.empty()) return {};
  return fs::path(engine::Application::persistentDataPath()) / fileName_;
}

void LogFileWriter::Awake() { current = std::static_pointer_cast<LogFileWriter>(shared_from_this()); }

void LogFileWriter::Start() {
  std::string trimFailure;
  if (!fileName_.empty()) {
    try {
      TrimIfLong(GetPath());
    } catch (const std::exception& e) {
      trimFailure = e.what();
    }
  }
  if (!logToken_) {
    std::weak_ptr<LogFileWriter> self = std::static_pointer_cast<LogFileWriter>(shared_from_this());
    logToken_ = engine::MainThreadLog::Add([self](LogType type, const std::string& message, const std::string& trace) {
      if (auto writer = self.lock()) writer->OnLogMessage(message, trace, type);
    });
  }
  // A failed trim costs the trim, not the rest of the run's log.
  if (!trimFailure.empty()) Debug::LogError("LogFileWriter: the log was not trimmed: " + trimFailure);
}

void LogFileWriter::OnLogMessage(const std::string& message, const std::string& stackTrace, LogType type) {
  // A copy: a listener may add or remove listeners.
  const auto listeners = listeners_;
  for (const auto& [token, listener] : listeners) listener(message, stackTrace, type);
  queue_.push_back({type, message, stackTrace});
}

void LogFileWriter::Flush() {
  // Only what is queued now; messages logged while writing wait for the
  // next frame.
  for (std::size_t pending = queue_.size(); pending > 0 && !queue_.empty(); --pending) {
    const LogEntry& entry = queue_.front();
    WriteLine(std::string(engine::LogTypeName(entry.type)) + ": " + entry.message);
    queue_.pop_front();
  }
}

void LogFileWriter::WriteLine(const std::string& text) {
  if (fileName_.empty()) return;
  std::string line = core::DateTime::Now().ToString() + " " + text;
  if (!key_.empty()) {
    try {
      line = res::ConvertUtil::DesEncryptToBase64(line, key_);
    } catch (const core::CryptographicError& e) {
      // Never in clear: the line is dropped, and said so once per key.
      if (!reportedCipherFailure_) {
        reportedCipherFailure_ = true;
        Debug::LogError(std::string("LogFileWriter: log lines are not written, they cannot be encrypted: ") +
                        e.what());
      }
      return;
    }
  }
  line += '\n';
  FileSystemAccess().AppendAllText(GetPath(), line, core::TextEncoding::Utf8());
}

void LogFileWriter::Unsubscribe() {
  if (!logToken_) return;
  engine::MainThreadLog::Remove(logToken_);
  logToken_ = 0;
}

void LogFileWriter::StopAndClear() {
  Unsubscribe();
  queue_.clear();
}

void LogFileWriter::OnApplicationQuit() {
  // The last frame's messages are written before the writer stops.
  try {
    Flush();
  } catch (const std::exception& e) {
    Debug::LogException(e);
  }
  Unsubscribe();
}

}  // namespace moon::diag
