/*
 * Works as nested routines: the outer one waits for the list to be fetched and split, then yields
 * one routine per non-empty name, and reports to the callback last. The routines return nothing to
 * each other except the list's success flag; the names and outcomes go into one static state,
 * which the getters read. That state therefore describes one run at a time. A file that fails is
 * logged and counted, and the run goes on with the next.
 */
#include "app/StreamingAssetsCopier.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/CoroutineRunner.h"
#include "core/FileReplace.h"
#include "core/PathGuard.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/web/WWW.h"

namespace moon::app {

namespace fs = std::filesystem;
using engine::Debug;

namespace {

// The names outlive a run, since a later run that cannot read its list falls back on them; the
// counts start again from zero.
struct CopyState {
  std::vector<std::string> names;
  int copied = 0;
  int kept = 0;
  int failed = 0;
};

CopyState& S() {
  static CopyState state;
  return state;
}

std::string StreamingUrl(const std::string& name) {
  return "file://" + (fs::path(engine::Application::streamingAssetsPath()) / name).string();
}

// The piece after the last newline is kept even when empty: "a\r\nb\n" gives "a", "b" and "", and
// an empty text gives one empty line. The result therefore has at least one entry.
std::vector<std::string> SplitLines(std::string text) {
  for (size_t at; (at = text.find(StreamingAssetsCopier::kRemovableText)) != std::string::npos;)
    text.erase(at, std::char_traits<char>::length(StreamingAssetsCopier::kRemovableText));
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find('\n', start);
    lines.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return lines;
    start = at + 1;
  }
}

// Written beside the target and renamed over it; false when it cannot.
bool WriteWhole(const fs::path& target, const std::vector<uint8_t>& bytes) {
  // An exception becomes a log line and false here, so one bad file costs one failure and does not
  // end the routine that copies the rest.
  try {
    // A listed name may contain folders, which must exist before a temporary file can be written
    // beside the target.
    fs::create_directories(target.parent_path());
    core::ReplaceFile(target, bytes, ".copy~");
    return true;
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Packaged file: ") + e.what());
    return false;
  }
}

}  // namespace

const std::vector<std::string>& StreamingAssetsCopier::fileNames() { return S().names; }
int StreamingAssetsCopier::copiedCount() { return S().copied; }
int StreamingAssetsCopier::keptCount() { return S().kept; }
int StreamingAssetsCopier::failedCount() { return S().failed; }
void StreamingAssetsCopier::ResetForTests() { S() = CopyState{}; }

void StreamingAssetsCopier::CopyPackagedFiles(Callback callback) {
  CoroutineRunner::Start(CopyRoutine(std::move(callback)));
  Debug::LogWarning("Packaged file copy started");
}

engine::Routine StreamingAssetsCopier::CopyRoutine(Callback callback) {
  bool listed = false;
  co_yield ListRoutine(StreamingUrl(kListFileName), &listed);
  // The counts are cleared only after the list step, so until then the getters still show the
  // previous run.
  CopyState& s = S();
  s.copied = s.kept = s.failed = 0;
  // A failed read ends the run only when no earlier list is left to use. An empty list file is not
  // this case: it yields one empty name, which is skipped, and the callback gets true.
  if (!listed && s.names.empty()) {
    Debug::LogError("Packaged file copy: no list of packaged files");
    if (callback) callback(false);
    co_return;
  }
  // A copy, because this routine is suspended between files and the shared names can be replaced
  // or cleared meanwhile.
  const std::vector<std::string> names = s.names;
  for (size_t index = 0; index < names.size(); ++index) {
    if (names[index].empty()) {
      Debug::LogWarning("Packaged file copy: empty line after " + std::to_string(s.copied) + " files");
      continue;
    }
    Debug::LogWarning("Packaged file copy: " + std::to_string(s.copied) + " " + names[index]);
    co_yield FileRoutine(names[index]);
  }
  Debug::LogWarning("Packaged file copy finished");
  if (callback) callback(s.failed == 0);
}

// The flag must outlive this routine; CopyRoutine's local does, as it stays in that routine's
// suspended frame while this one runs.
engine::Routine StreamingAssetsCopier::ListRoutine(std::string url, bool* ok) {
  Debug::LogWarning("Packaged file list: " + url);
  auto request = std::make_shared<engine::WWW>(url);
  co_yield request;
  if (std::optional<std::string> error = request->error()) {
    Debug::LogError("Packaged file list cannot be read: " + *error);
    *ok = false;
    co_return;
  }
  S().names = SplitLines(request->text());
  Debug::LogWarning("Packaged file list holds " + std::to_string(S().names.size()) + " names");
  *ok = true;
}

// Ends by raising exactly one of the three counts, which is how CopyRoutine learns the outcome.
engine::Routine StreamingAssetsCopier::FileRoutine(std::string name) {
  CopyState& s = S();
  fs::path target;
  try {
    target = core::PathGuard::Join(engine::Application::persistentDataPath(), name);
  } catch (const std::exception& e) {
    Debug::LogError("Packaged file refused: " + std::string(e.what()));
    ++s.failed;
    co_return;
  }
  // With an error code, exists does not throw; a failed query gives false, and the file is then
  // treated as absent and copied.
  std::error_code ec;
  if (fs::exists(target, ec)) {
    Debug::LogWarning("Packaged file kept, present already: " + target.string());
    ++s.kept;
    co_return;
  }
  const std::string url = StreamingUrl(name);
  Debug::LogWarning("Packaged file: " + url);
  auto request = std::make_shared<engine::WWW>(url);
  co_yield request;
  if (std::optional<std::string> error = request->error()) {
    Debug::LogError("Packaged file cannot be read: " + *error);
    ++s.failed;
    co_return;
  }
  Debug::LogWarning("Packaged file writing: " + target.string());
  if (!WriteWhole(target, request->bytes())) {
    Debug::LogError("Packaged file cannot be written: " + target.string());
    ++s.failed;
    co_return;
  }
  Debug::LogWarning("Packaged file written: " + target.string());
  ++s.copied;
}

}  // namespace moon::app
