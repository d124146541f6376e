/*
 * Builds one stamped line per call and appends it through FileSystemAccess, keeping no file open
 * between calls.
 */
#include "diagnostics/LogFileService.h"

#include "core/DateTime.h"
#include "core/PathGuard.h"
#include "core/TextEncoding.h"
#include "diagnostics/FileSystemAccess.h"
#include "engine/runtime/Application.h"

namespace moon::diag {

std::filesystem::path LogFileService::PathOf(const std::string& name) {
  // The suffix is added before the join, so PathGuard checks the complete file name.
  return core::PathGuard::Join(engine::Application::persistentDataPath(), name + kSuffix);
}

void LogFileService::Append(const std::string& text, const std::string& name) {
  const std::string line = core::DateTime::Now().ToString() + kSeparator + text + "\n";
  FileSystemAccess().AppendAllText(PathOf(name), line, core::TextEncoding::Utf8NoBom());
}

}  // namespace moon::diag
