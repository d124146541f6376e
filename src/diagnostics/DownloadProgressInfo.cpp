/*
 * Owns at most one download and reads its progress on demand, storing no progress value itself.
 */
#include "diagnostics/DownloadProgressInfo.h"

namespace moon::diag {

void DownloadProgressInfo::Clear() {
  if (download_) download_->Dispose();
  download_.reset();
  url_.clear();
}

void DownloadProgressInfo::Set(std::string url, std::shared_ptr<engine::WWW> download) {
  url_ = std::move(url);
  // Setting the held download again must not dispose of it, because the next line stores it for
  // further use.
  if (download_ && download_ != download) download_->Dispose();
  download_ = std::move(download);
}

float DownloadProgressInfo::Progress() const {
  if (!download_) return 0.0f;
  try {
    const auto error = download_->error();
    if (error && !error->empty()) return 0.0f;
    return download_->progress();
  } catch (const std::exception&) {
    return 0.0f;
  }
}

}  // namespace moon::diag
