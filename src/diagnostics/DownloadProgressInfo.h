// DownloadProgressInfo: holds one running web download with its address and
// reports its progress. The holder owns the download and disposes of it
// when it is replaced or cleared.
#pragma once

#include <memory>
#include <string>

#include "engine/web/WWW.h"

namespace moon::diag {

class DownloadProgressInfo {
 public:
  // Disposes of the held download; holds none and no address afterwards.
  void Clear();
  // Holds `download` for `url`. The one held before is disposed of, unless
  // it is the same download, which is kept as it runs.
  void Set(std::string url, std::shared_ptr<engine::WWW> download);
  const std::string& Url() const { return url_; }
  // 0 with no download or a failed one; else the download's own progress.
  float Progress() const;

 private:
  std::string url_;
  std::shared_ptr<engine::WWW> download_;
};

}  // namespace moon::diag
