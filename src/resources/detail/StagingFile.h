// StagingFile: a file written beside its target under a temporary name and
// renamed over the target only once it is complete, so a reader (or the next
// start after a crash) sees the old file or the new one, never a part.
// Removed when dropped without Commit.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "core/Exception.h"
#include "resources/ResourceUpdateManager.h"

namespace moon::res {

// The update manager's suffix: it clears what a killed run left under it.
inline constexpr const char* kStagingSuffix = ResourceUpdateManager::kPartSuffix;

class StagingFile {
 public:
  explicit StagingFile(const std::filesystem::path& target) : target_(target), path_(target) {
    path_ += kStagingSuffix;
  }
  ~StagingFile() {
    if (!committed_) {
      std::error_code ignored;
      std::filesystem::remove(path_, ignored);
    }
  }
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  void Commit() {
    std::error_code ec;
    std::filesystem::rename(path_, target_, ec);
    if (ec) throw core::IoError("cannot replace " + target_.string() + ": " + ec.message());
    committed_ = true;
  }

 private:
  std::filesystem::path target_;
  std::filesystem::path path_;
  bool committed_ = false;
};

}  // namespace moon::res
