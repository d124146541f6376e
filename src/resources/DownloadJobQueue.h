// The background download jobs. DownloadJobQueue::AddDownload streams one
// file over HTTP into a temporary local file on the web I/O thread (reads of
// at most 10240 bytes, progress posted to the main thread); a failed attempt
// is tried again from the first byte, up to 10 times. A complete download is
// checked against its entry's size and digest, then post-processed on the
// main thread, one job at a time through the global coroutine runner: a
// compressed file is decompressed, an archive unpacked, into the persistent
// data folder, each file replaced only once its new form is whole. Any job
// that fails for good stops the queue and fails the run; the old files stay.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DelayedCall.h"
#include "core/Md5.h"
#include "engine/coroutine/Routine.h"
#include "resources/ResourceFileEntry.h"

namespace moon::engine {
class WebStream;
}

namespace moon::res {

class HttpRequestJob {
 public:
  using CompletionCallback = std::function<void(const ResourceFileEntry& entry)>;

  static constexpr size_t kReceiveBufferSize = 10240;

  HttpRequestJob(ResourceFileEntry entry, std::string localPath, bool isArchive, CompletionCallback callback);
  ~HttpRequestJob();
  HttpRequestJob(const HttpRequestJob&) = delete;
  HttpRequestJob& operator=(const HttpRequestJob&) = delete;

  // Stops the request and closes the local file; later callbacks of the
  // request find the job closed and do nothing.
  void Close();
  // Close, for a job dropped by a reset: its queued progress and errors are
  // ignored when they reach the main thread.
  void Abandon();

  const ResourceFileEntry& entry() const { return entry_; }
  const std::string& localPath() const { return localPath_; }
  bool isArchive() const { return isArchive_; }
  const std::string& url() const { return url_; }
  int64_t bytesReceived() const { return bytesReceived_; }
  int64_t retryCount() const { return retryCount_; }

 private:
  friend class BackgroundJob;
  friend class DownloadJobQueue;

  // The I/O side of one attempt: the file and what was written to it. Guarded
  // by `lock`, which Close also takes.
  std::mutex lock;
  bool closed = false;
  bool abandoned = false;
  std::FILE* fileStream = nullptr;
  std::shared_ptr<engine::WebStream> request;
  int64_t attemptBytes = 0;
  std::optional<core::Md5> digest;

  ResourceFileEntry entry_;
  std::string localPath_;
  bool isArchive_;
  CompletionCallback callback_;
  std::string url_;
  int64_t bytesReceived_ = 0;  // main thread
  int64_t retryCount_ = 0;     // main thread
  bool direct_ = false;
};

class BackgroundJob {
 public:
  BackgroundJob() = delete;

  // Opens the job's local file unless it is open, then hands the request to
  // a dispatcher worker (which may wait while 8 run).
  static void Start(const std::shared_ptr<HttpRequestJob>& job);
  // Queues the error step for the main thread.
  static void PostError(const std::shared_ptr<HttpRequestJob>& job, std::string message);
  // The text after (skip >= 0: from index + skip) or before (skip < 0) the
  // last `separator`; one found at index 0 counts as not found, which gives
  // the text unchanged (skip >= 0) or the empty text (skip < 0).
  static std::string SplitAtLast(std::string_view text, std::string_view separator, int skip);

 private:
  friend class DownloadJobQueue;
  static void Begin(const std::shared_ptr<HttpRequestJob>& job);
  static void OnError(const std::shared_ptr<HttpRequestJob>& job, const std::string& message);
};

class DownloadJobQueue {
 public:
  // The update manager's state for a download that failed for good.
  static constexpr uint8_t kFailedState = 8;
  static constexpr int64_t kMaxRetries = 10;
  // Appended to an entry's name for its decompressed file.
  static constexpr const char* kDecompressedSuffix = "";

  using StateSink = std::function<void(uint8_t state)>;

  // Main thread. `localPath` is the temporary file the body goes to.
  static void AddDownload(const ResourceFileEntry& entry, const std::string& url, const std::string& localPath,
                          bool isArchive, HttpRequestJob::CompletionCallback callback);
  // The same, with the request made on the calling thread and no retry.
  static void AddDownloadDirect(const ResourceFileEntry& entry, const std::string& url, const std::string& localPath,
                                bool isArchive, HttpRequestJob::CompletionCallback callback);
  // A packaged archive to fetch (any URL the web request takes) and unpack.
  static void EnqueueArchiveUrl(const std::string& url);
  // Once per frame: starts the next post-processing when none runs; true
  // once the queue has finished (everything done) or stopped (a failure,
  // reported to the state sink as kFailedState).
  static bool Process();
  // Stops every job and the running post-processing, and starts afresh:
  // counters, queues and the last error are cleared.
  static void Reset();
  static float ByteProgress();
  static float ItemProgress();
  // Items counted since the last reset.
  static float ItemTotal();
  static bool IsIdle();

  // Why the queue stopped; empty while nothing failed.
  static std::string LastError();
  // Where the failure state goes (the update manager's state).
  static void SetStateSink(StateSink sink);
  // A transfer that shows no byte for this long fails its attempt.
  static void SetStallTimeout(std::chrono::milliseconds limit);

  // The post-processing of one finished download, and of one archive URL.
  static engine::Routine FinishedDownloadRoutine(std::shared_ptr<HttpRequestJob> job);
  static engine::Routine PersistentDownloadRoutine(std::string url);

 private:
  friend class BackgroundJob;
  static void Add(const ResourceFileEntry& entry, const std::string& url, const std::string& localPath,
                  bool isArchive, HttpRequestJob::CompletionCallback callback, bool direct);
  static void StartRoutine(engine::Routine routine, const std::string& what);
};

}  // namespace moon::res
