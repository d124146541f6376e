/*
 * Downloads files to temporary paths, checks them and installs them, one installation at a time. A
 * job sits in the active list while the web I/O thread writes and hashes its bytes; once size and
 * digest match it moves to the finished list. Process, called repeatedly on the main thread, takes
 * finished jobs first and packaged archive URLs next, and runs a routine that unpacks or
 * decompresses each. An error recorded anywhere makes the next Process call end the whole run
 * through Reset. Where both locks are needed at once, the job's lock is taken before the queue's,
 * never the other way round.
 */
#include "resources/DownloadJobQueue.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <strings.h>
#include <system_error>

#include "StagingFile.h"
#include "app/CoroutineRunner.h"
#include "app/MainThreadDispatcher.h"
#include "core/Exception.h"
#include "core/FileBytes.h"
#include "core/PathGuard.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/web/WWW.h"
#include "engine/web/WebStream.h"
#include "resources/FileCache.h"

namespace moon::res {

namespace fs = std::filesystem;
using engine::Debug;

namespace {

struct QueueState {
  // Guards everything up to `current`: the I/O thread touches these too.
  std::mutex lock;
  // Any text here fails the run at the next Process call; a later error replaces an earlier one.
  std::string lastError;
  // Holds jobs from Add until their download is verified. One that has failed for good stays here
  // until Reset.
  std::vector<std::shared_ptr<HttpRequestJob>> active;
  std::deque<std::shared_ptr<HttpRequestJob>> finished;
  std::deque<std::string> pendingUrls;
  int64_t bytesReceived = 0;
  int64_t bytesExpected = 0;
  float itemsDone = 0.0f;
  // Grows when a download completes or a packaged URL is queued, not when a download is added.
  float itemsTotal = 0.0f;
  std::chrono::milliseconds stall{30000};

  // Main thread only. `currentId` names the post-processing that runs (0:
  // none); a routine ended after a reset finds its id gone and keeps quiet.
  std::shared_ptr<app::DelayedCall> current;
  uint64_t currentId = 0;
  uint64_t nextId = 0;
  DownloadJobQueue::StateSink sink;
};

QueueState& Q() {
  static QueueState state;
  return state;
}

const char* ReasonName(app::RoutineEndReason reason) {
  switch (reason) {
    case app::RoutineEndReason::Completed: return "completed";
    case app::RoutineEndReason::TimedOut: return "timed out";
    case app::RoutineEndReason::Stopped: return "stopped";
    case app::RoutineEndReason::Failed: return "failed";
  }
  return "ended";
}

// The error_code form does not throw, so a destructor can call this, and a missing file is no
// error.
void RemoveQuietly(const std::string& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

// The temporary download goes once its post-processing ends, however it ends.
struct RemoveOnExit {
  std::string path;
  ~RemoveOnExit() { RemoveQuietly(path); }
};

}  // namespace

HttpRequestJob::HttpRequestJob(ResourceFileEntry entry, std::string localPath, bool isArchive,
                               CompletionCallback callback)
    : entry_(std::move(entry)), localPath_(std::move(localPath)), isArchive_(isArchive), callback_(std::move(callback)) {}

HttpRequestJob::~HttpRequestJob() {
  if (fileStream != nullptr) std::fclose(fileStream);
}

// May be called repeatedly: the stream, file and digest are given up the first time, and later
// calls find nothing to release. Both transfer callbacks test closed first, because the file and
// digest are gone once it is set.
void HttpRequestJob::Close() {
  std::shared_ptr<engine::WebStream> stream;
  {
    std::lock_guard guard(lock);
    closed = true;
    stream = std::move(request);
    if (fileStream != nullptr) {
      std::fclose(fileStream);
      fileStream = nullptr;
    }
    digest.reset();
  }
  // Outside the lock: the transfer's last callback takes it.
  if (stream) stream->Abort();
}

// Set on reset only, unlike closed, which a successful download sets too. Work still queued for
// the main thread tests this flag to tell the two apart.
void HttpRequestJob::Abandon() {
  {
    std::lock_guard guard(lock);
    abandoned = true;
  }
  Close();
}

void BackgroundJob::Start(const std::shared_ptr<HttpRequestJob>& job) {
  std::string failure;
  {
    std::lock_guard guard(job->lock);
    // A reset may have closed the job before this attempt began.
    if (job->closed) return;
    // A retry normally comes in with its file still open and already emptied; only a first
    // attempt, or a retry whose truncation failed, opens it here.
    if (job->fileStream == nullptr) {
      // A directory that could not be made shows up as the fopen failure below, which is reported.
      std::error_code ignored;
      fs::create_directories(fs::path(job->localPath_).parent_path(), ignored);
      job->fileStream = std::fopen(job->localPath_.c_str(), "wb");
      if (job->fileStream == nullptr) failure = "cannot create " + job->localPath_ + ": " + std::strerror(errno);
    }
    // Byte count and digest cover one attempt, so both start afresh; bytes of a failed attempt
    // would spoil the size and MD5 checks.
    job->attemptBytes = 0;
    job->digest.emplace();
  }
  if (!failure.empty()) {
    PostError(job, failure);
  } else if (job->direct_) {
    Begin(job);
  } else {
    app::MainThreadDispatcher::RunAsync([job] { Begin(job); });
  }
}

// One attempt's request; its callbacks run on the web I/O thread.
void BackgroundJob::Begin(const std::shared_ptr<HttpRequestJob>& job) {
  try {
    engine::WebRequest request;
    request.url = job->url_;
    {
      std::lock_guard guard(Q().lock);
      request.stallTimeout = Q().stall;
    }
    // Carries the reason for a failed write from onData to onComplete, where it takes precedence
    // over the stream's own error.
    auto writeError = std::make_shared<std::string>();
    engine::WebStream::Handlers handlers;
    handlers.onData = [job, writeError](std::span<const uint8_t> bytes) {
      std::lock_guard guard(job->lock);
      if (job->closed) return false;
      while (!bytes.empty()) {
        const size_t n = std::min(bytes.size(), HttpRequestJob::kReceiveBufferSize);
        if (std::fwrite(bytes.data(), 1, n, job->fileStream) != n) {
          *writeError = "cannot write " + job->localPath_;
          return false;
        }
        // attemptBytes is checked against the listed size, while bytesReceived_ is the progress
        // that a retry takes back.
        job->attemptBytes += static_cast<int64_t>(n);
        job->digest->Update(bytes.first(n));
        bytes = bytes.subspan(n);
        if (job->direct_) {
          std::lock_guard queueGuard(Q().lock);
          Q().bytesReceived += static_cast<int64_t>(n);
        } else {
          // Counted on the main thread, in order of arrival.
          app::MainThreadDispatcher::QueueOnMainThread([job, n] {
            {
              std::lock_guard jobGuard(job->lock);
              // Tests abandoned rather than closed: a finished job is closed too, and its last
              // bytes must still be counted.
              if (job->abandoned) return;
            }
            job->bytesReceived_ += static_cast<int64_t>(n);
            std::lock_guard queueGuard(Q().lock);
            Q().bytesReceived += static_cast<int64_t>(n);
          });
        }
      }
      return true;
    };
    handlers.onComplete = [job, writeError](const std::optional<std::string>& error) {
      std::string failure;
      {
        std::lock_guard guard(job->lock);
        if (job->closed) return;
        job->request.reset();
        // The checks run from cause to symptom: write error, transfer error, flush, length, then
        // digest. A listed size of 1000 with 998 bytes received fails on length. A size of 0 or
        // less, or an empty MD5, skips its check.
        if (!writeError->empty()) {
          failure = *writeError;
        } else if (error) {
          failure = *error;
        } else if (std::fflush(job->fileStream) != 0) {
          failure = "cannot write " + job->localPath_;
        } else if (job->entry_.size > 0 && job->attemptBytes != job->entry_.size) {
          failure = "received " + std::to_string(job->attemptBytes) + " bytes of " + std::to_string(job->entry_.size);
        } else if (!job->entry_.md5.empty() &&
                   strcasecmp(core::Md5::ToHex(job->digest->Final()).c_str(), job->entry_.md5.c_str()) != 0) {
          failure = "the downloaded bytes do not match the listed MD5 digest";
        }
      }
      // Reported after the job's lock is released, since error handling takes that lock itself.
      if (!failure.empty()) {
        PostError(job, failure);
        return;
      }
      Debug::Log("Download complete: " + job->entry_.name);
      // Closes the file before post-processing opens it by path.
      job->Close();
      std::lock_guard queueGuard(Q().lock);
      auto& active = Q().active;
      // Leaving active and entering finished happen under one lock; otherwise Process could see
      // the job in neither list and declare the run over.
      active.erase(std::remove(active.begin(), active.end(), job), active.end());
      Q().itemsTotal += 1.0f;
      Q().finished.push_back(job);
    };
    std::shared_ptr<engine::WebStream> stream = engine::WebStream::Start(std::move(request), std::move(handlers));
    std::lock_guard guard(job->lock);
    if (job->closed) {
      stream->Abort();
    } else if (job->fileStream != nullptr) {
      // Kept so that Close can abort the running transfer.
      job->request = std::move(stream);
    }
  } catch (const std::exception& e) {
    PostError(job, e.what());
  }
}

// A direct job records its error at once and is not retried. Other jobs pass theirs to the main
// thread, where the retry count and the job's progress are changed.
void BackgroundJob::PostError(const std::shared_ptr<HttpRequestJob>& job, std::string message) {
  if (job->direct_) {
    Debug::LogError("Download failed: " + job->url_ + " | " + message);
    std::lock_guard guard(Q().lock);
    Q().lastError = message;
    return;
  }
  app::MainThreadDispatcher::QueueOnMainThread([job, message = std::move(message)] { OnError(job, message); });
}

void BackgroundJob::OnError(const std::shared_ptr<HttpRequestJob>& job, const std::string& message) {
  Debug::LogError("Download error: " + job->localPath_ + " | " + message);
  Debug::LogError("Download error at " + job->url_);
  {
    std::lock_guard guard(job->lock);
    if (job->abandoned) return;  // reset meanwhile
  }
  if (job->retryCount_ < DownloadJobQueue::kMaxRetries) {
    {
      std::lock_guard guard(Q().lock);
      // Takes back what the failed attempt added to the total. If 300 of 1000 bytes had arrived,
      // progress drops by 300 and the retry counts from zero.
      Q().bytesReceived -= job->bytesReceived_;
    }
    job->bytesReceived_ = 0;
    ++job->retryCount_;
    Debug::LogError("Download retry " + std::to_string(job->retryCount_) + ": " + job->localPath_);
    {
      // Every attempt starts from the first byte.
      std::lock_guard guard(job->lock);
      if (job->fileStream != nullptr) {
        // The order matters: flushing first keeps buffered bytes from landing after the cut, and
        // ftruncate leaves the file position alone, so without the rewind the next write would
        // leave a gap of zeros at the front.
        std::fflush(job->fileStream);
        if (ftruncate(fileno(job->fileStream), 0) != 0) {
          std::fclose(job->fileStream);
          job->fileStream = nullptr;  // Start makes it again
        } else {
          std::rewind(job->fileStream);
        }
      }
    }
    // Called with the job's lock released, because Start takes it again.
    Start(job);
    return;
  }
  Debug::LogError("Download failed for good: " + job->entry_.name);
  // The job stays in the active list, so the run cannot pass for done; the error is what ends it.
  std::lock_guard guard(Q().lock);
  Q().lastError = message;
}

// Cuts at the last separator. For "a/b/c.txt" and "/", a negative skip gives the part before it,
// "a/b"; skip 1 gives "c.txt" and skip 0 gives "/c.txt". A separator at position 0 counts as not
// found: a negative skip then gives empty text, any other the whole text.
std::string BackgroundJob::SplitAtLast(std::string_view text, std::string_view separator, int skip) {
  if (separator.empty()) throw core::ArgumentError("SplitAtLast needs a separator");
  const size_t at = text.rfind(separator);
  const bool found = at != std::string_view::npos && at >= 1;
  if (skip < 0) return found ? std::string(text.substr(0, at)) : std::string();
  if (!found) return std::string(text);
  if (at + static_cast<size_t>(skip) > text.size())
    throw core::ArgumentOutOfRangeError("SplitAtLast: skip " + std::to_string(skip) + " runs past the text");
  return std::string(text.substr(at + static_cast<size_t>(skip)));
}

void DownloadJobQueue::Add(const ResourceFileEntry& entry, const std::string& url, const std::string& localPath,
                           bool isArchive, HttpRequestJob::CompletionCallback callback, bool direct) {
  // Progress and errors come back through the dispatcher, made here on the main thread.
  if (!direct) app::MainThreadDispatcher::Initialize();
  Debug::Log("Download queued: " + entry.name);
  auto job = std::make_shared<HttpRequestJob>(entry, localPath, isArchive, std::move(callback));
  job->url_ = url;
  job->direct_ = direct;
  {
    std::lock_guard guard(Q().lock);
    // Negative sizes count as 0, so they cannot lower the expected total.
    Q().bytesExpected += std::max<int64_t>(entry.size, 0);
    // Listed before the start, because completion on the I/O thread removes the job; listing it
    // afterwards could leave a finished job in the list.
    Q().active.push_back(job);
  }
  BackgroundJob::Start(job);
}

void DownloadJobQueue::AddDownload(const ResourceFileEntry& entry, const std::string& url,
                                   const std::string& localPath, bool isArchive,
                                   HttpRequestJob::CompletionCallback callback) {
  Add(entry, url, localPath, isArchive, std::move(callback), false);
}

void DownloadJobQueue::AddDownloadDirect(const ResourceFileEntry& entry, const std::string& url,
                                         const std::string& localPath, bool isArchive,
                                         HttpRequestJob::CompletionCallback callback) {
  Add(entry, url, localPath, isArchive, std::move(callback), true);
}

// These URLs never join the active list and add nothing to the byte totals; Process fetches them
// once no finished download is waiting.
void DownloadJobQueue::EnqueueArchiveUrl(const std::string& url) {
  std::lock_guard guard(Q().lock);
  Q().itemsTotal += 1.0f;
  Q().pendingUrls.push_back(url);
}

void DownloadJobQueue::StartRoutine(engine::Routine routine, const std::string& what) {
  QueueState& q = Q();
  const uint64_t id = ++q.nextId;
  // Set before the start, since the routine may end inside it and its end handler must recognise
  // the id.
  q.currentId = id;
  std::shared_ptr<app::DelayedCall> record = app::CoroutineRunner::Start(
      std::move(routine), [id, what](const std::shared_ptr<app::DelayedCall>& ended, app::RoutineEndReason reason) {
        QueueState& state = Q();
        // A reset, or a newer routine, has taken over, so this ending must not touch the state or
        // report an error.
        if (state.currentId != id) return;
        state.currentId = 0;
        state.current.reset();
        if (reason == app::RoutineEndReason::Completed) return;
        const std::string message =
            what + " " + ReasonName(reason) + (ended->errorMessage() ? ": " + *ended->errorMessage() : "");
        Debug::LogError(message);
        std::lock_guard guard(state.lock);
        state.lastError = message;
      });
  // A routine that ended in its first step has cleared the id already.
  if (q.currentId == id) q.current = std::move(record);
}

// Returns true when the run is over, whether finished or failed, and false when it must be called
// again. Each call starts at most one routine.
bool DownloadJobQueue::Process() {
  QueueState& q = Q();
  bool done;
  std::string failure;
  {
    std::lock_guard guard(q.lock);
    // A running routine counts as work too: its job has already left the finished list.
    done = q.active.empty() && q.finished.empty() && q.pendingUrls.empty() && q.currentId == 0;
    failure = q.lastError;
  }
  if (done || !failure.empty()) {
    if (!failure.empty()) {
      Debug::LogError("Download queue stopped: " + failure);
      // Told before Reset and without the lock held, so the sink can still read LastError. A
      // successful end is not sent to it.
      if (q.sink) q.sink(kFailedState);
    }
    Reset();
    return true;
  }
  if (q.currentId != 0) return false;
  std::shared_ptr<HttpRequestJob> job;
  std::string url;
  {
    std::lock_guard guard(q.lock);
    if (!q.finished.empty()) {
      job = q.finished.front();
      q.finished.pop_front();
    } else if (!q.pendingUrls.empty()) {
      url = q.pendingUrls.front();
      q.pendingUrls.pop_front();
    }
  }
  const std::string name = job ? job->entry().name : url;
  try {
    if (job) {
      StartRoutine(FinishedDownloadRoutine(job), "Post-processing of " + name);
    } else if (!url.empty()) {
      StartRoutine(PersistentDownloadRoutine(url), "Packaged archive " + name);
    }
  } catch (const std::exception& e) {
    Debug::LogError("Cannot start the post-processing of " + name + ": " + e.what());
    // The error also clears up after a failed start: currentId may still be set, and the Reset in
    // the next Process call clears it.
    std::lock_guard guard(q.lock);
    q.lastError = e.what();
  }
  return false;
}

engine::Routine DownloadJobQueue::FinishedDownloadRoutine(std::shared_ptr<HttpRequestJob> job) {
  // Lives in the coroutine frame, so the file stays while the routine is suspended and goes when
  // the frame's locals are destroyed.
  RemoveOnExit temporary{job->localPath()};
  std::vector<uint8_t> bytes = core::ReadFileBytes(job->localPath(), "download");
  if (job->isArchive()) {
    co_yield FileCache::SharedUnpackRoutine(std::move(bytes));
  } else {
    const fs::path target = core::PathGuard::Join(engine::Application::persistentDataPath(),
                                                  job->entry().name + kDecompressedSuffix);
    fs::create_directories(target.parent_path());
    StagingFile staged(target);
    co_yield FileCache::SharedDecompressToFileRoutine(std::move(bytes), staged.str());
    // Reached only once decompression has come back, so a routine stopped earlier commits nothing.
    staged.Commit();
  }
  Debug::Log("Download installed: " + job->entry().name);
  {
    std::lock_guard guard(Q().lock);
    Q().itemsDone += 1.0f;
  }
  // Runs after the item is counted and the lock released, so the callback may call the queue's own
  // functions.
  if (job->callback_) job->callback_(job->entry());
}

engine::Routine DownloadJobQueue::PersistentDownloadRoutine(std::string url) {
  auto request = std::make_shared<engine::WWW>(url);
  co_yield request;
  if (std::optional<std::string> error = request->error()) {
    request->Dispose();
    // Packaged files left out would be reported as installed: the run fails.
    throw core::IoError("cannot fetch the packaged archive " + url + ": " + *error);
  }
  // The bytes are taken into the routine's own vector before the request is disposed of.
  std::vector<uint8_t> bytes = request->bytes();
  request->Dispose();
  Debug::LogWarning("Unpacking the packaged archive " + url);
  co_yield FileCache::SharedUnpackRoutine(std::move(bytes));
  Debug::Log("Packaged archive installed: " + url);
  std::lock_guard guard(Q().lock);
  Q().itemsDone += 1.0f;
}

void DownloadJobQueue::Reset() {
  QueueState& q = Q();
  std::vector<std::shared_ptr<HttpRequestJob>> jobs;
  {
    std::lock_guard guard(q.lock);
    // The list is taken out first because Abandon needs each job's lock, which must not be taken
    // while holding the queue's.
    jobs.swap(q.active);
  }
  for (const auto& job : jobs) job->Abandon();
  {
    std::lock_guard guard(q.lock);
    q.bytesReceived = q.bytesExpected = 0;
    q.finished.clear();
    q.pendingUrls.clear();
    q.itemsDone = q.itemsTotal = 0.0f;
    q.lastError.clear();
  }
  if (q.current) q.current->RequestStop();
  q.current.reset();
  // nextId keeps counting, so a routine from before the reset can never match a later one. The
  // sink and stall limit also survive.
  q.currentId = 0;
}

float DownloadJobQueue::ByteProgress() {
  std::lock_guard guard(Q().lock);
  if (Q().bytesExpected == 0) return 0.0f;
  return static_cast<float>(Q().bytesReceived) / static_cast<float>(Q().bytesExpected);
}

// The total grows as downloads complete, so the value can fall: 1 of 1 is 1.0, and a second
// completed download makes it 0.5.
float DownloadJobQueue::ItemProgress() {
  std::lock_guard guard(Q().lock);
  if (Q().itemsTotal == 0.0f) return 0.0f;
  return Q().itemsDone / Q().itemsTotal;
}

float DownloadJobQueue::ItemTotal() {
  std::lock_guard guard(Q().lock);
  return Q().itemsTotal;
}

// Looks at downloads only; finished jobs and packaged URLs may still await post-processing.
bool DownloadJobQueue::IsIdle() {
  std::lock_guard guard(Q().lock);
  return Q().active.empty();
}

std::string DownloadJobQueue::LastError() {
  std::lock_guard guard(Q().lock);
  return Q().lastError;
}

// Takes no lock, so it belongs on the main thread, where Process reads the sink.
void DownloadJobQueue::SetStateSink(StateSink sink) { Q().sink = std::move(sink); }

// Applies to attempts begun from now on, retries included; a running request keeps the limit it
// copied.
void DownloadJobQueue::SetStallTimeout(std::chrono::milliseconds limit) {
  std::lock_guard guard(Q().lock);
  Q().stall = limit;
}

}  // namespace moon::res
