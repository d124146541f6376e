/*
 * Runs web transfers on one I/O thread around a libcurl multi handle. Callers queue start and
 * abort commands under a mutex and wake the thread, which turns each start into an easy handle,
 * drives the transfers and checks their time limits. The libcurl callbacks record headers and
 * activity and pass body bytes to the sink. Transfers end in Finish, which releases the libcurl
 * objects, marks the handle finished and then calls the sink's OnComplete. Sinks are called on the
 * I/O thread without the mutex held, so they may start or abort other transfers.
 */
#include "WebTransport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <curl/curl.h>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>

#include "core/Exception.h"
#include "engine/web/ServicePointManager.h"
#include "engine/web/WWW.h"

namespace moon::engine {

namespace {

using Clock = std::chrono::steady_clock;

// The static keeps the result of a single curl_global_init, so a failed start throws again on
// later calls without a retry. It has to run before the first other libcurl call.
void GlobalInit() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK)
    throw core::InvalidOperationError(std::string("libcurl failed to start: ") + curl_easy_strerror(code));
}

// Loopback never goes through a proxy; other exceptions from the
// environment's no_proxy are kept.
std::string NoProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    const char* env = std::getenv(name);
    if (env != nullptr && *env != '\0') {
      // libcurl takes "*" as "no proxy for any host" only when it is the whole list, so it cannot
      // be appended to the loopback names.
      if (std::strcmp(env, "*") == 0) return "*";
      list += ',';
      list += env;
      // NO_PROXY wins over no_proxy when both are set and not empty; the two are not merged.
      break;
    }
  }
  return list;
}

// The CA bundle path, set by callers and read by the I/O thread, hence the mutex. The environment
// gives the initial value once; SetCaFile replaces it.
struct CaSetting {
  std::mutex mutex;
  std::string file;
  CaSetting() {
    if (const char* env = std::getenv("MOON_CA_FILE")) file = env;
  }
};

CaSetting& Ca() {
  static CaSetting setting;
  return setting;
}

// The casts to unsigned char matter: std::isspace is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace

void WWW::SetCaFile(std::string path) {
  std::lock_guard lock(Ca().mutex);
  Ca().file = std::move(path);
}

// Returns a copy made under the lock, so a later SetCaFile cannot change the string a caller is
// using.
std::string WWW::CaFile() {
  std::lock_guard lock(Ca().mutex);
  return Ca().file;
}

struct WebTransport::Impl {
  struct Start {
    std::shared_ptr<WebTransfer> handle;
    WebRequest request;
    std::shared_ptr<WebResponseSink> sink;
  };
  // Names its target by id, not by pointer, so an abort that arrives after the transfer has ended
  // finds nothing and does no harm.
  struct Abort {
    uint64_t id;
  };
  using Command = std::variant<Start, Abort>;

  // One transfer as the I/O thread keeps it.
  struct Active {
    // Held by unique_ptr so that its address stays fixed: libcurl keeps raw pointers to this
    // object, its error buffer and its request body until the easy handle is cleaned up.
    std::shared_ptr<WebTransfer> handle;
    std::shared_ptr<WebResponseSink> sink;
    WebRequest request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Status line, status and headers describe the latest response and are overwritten when
    // another one begins.
    std::string statusLine;
    long status = 0;
    WebHeaderList headers;
    bool headersDelivered = false;
    // The two refusal flags tell Run why a callback returned 0, since libcurl reports both cases
    // as the same write error.
    bool sinkRefused = false;
    bool certificateRefused = false;
    Clock::time_point lastActivity;
    Clock::time_point deadline = Clock::time_point::max();
    // Starting at -1 makes the first progress call, even one with zero bytes, count as a change.
    curl_off_t lastDown = -1;
    curl_off_t lastUp = -1;
  };

  std::mutex mutex;
  std::deque<Command> commands;  // guarded by mutex
  bool stopping = false;         // guarded by mutex
  // Counts transfers from Start until Finish, including those still waiting in the queue.
  size_t activeCount = 0;        // guarded by mutex
  uint64_t nextId = 1;           // guarded by mutex
  // While the thread runs, other threads use this handle only for curl_multi_wakeup, the one multi
  // call libcurl allows from any thread.
  CURLM* multi = nullptr;
  std::unordered_map<uint64_t, std::unique_ptr<Active>> active;  // I/O thread only
  std::string noProxy = NoProxyList();
  std::thread thread;

  void Post(Command command) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(command));
    }
    curl_multi_wakeup(multi);
  }

  void Run();
  void Begin(Start start);
  void Finish(uint64_t id, WebTransferResult result);
  static void DeliverHeaders(Active& a);

  static size_t OnHeaderLine(char* data, size_t size, size_t count, void* user);
  static size_t OnBody(char* data, size_t size, size_t count, void* user);
  static int OnXfer(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);
};

WebTransport& WebTransport::Instance() {
  static WebTransport transport;
  return transport;
}

// The multi handle must exist before the thread starts, as Run uses it at once. The thread gets
// the Impl pointer, which stays valid because the destructor joins before Impl is freed.
WebTransport::WebTransport() : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  impl_->multi = curl_multi_init();
  if (impl_->multi == nullptr) throw core::InvalidOperationError("libcurl could not create a multi handle");
  impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
}

// Sinks of transfers still active get their OnComplete with "Aborted" during the join. The multi
// handle may go only after the thread has stopped using it.
WebTransport::~WebTransport() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  curl_multi_wakeup(impl_->multi);
  impl_->thread.join();
  curl_multi_cleanup(impl_->multi);
}

std::shared_ptr<WebTransfer> WebTransport::Start(WebRequest request, std::shared_ptr<WebResponseSink> sink) {
  if (!sink) throw core::ArgumentError("A web transfer needs a response sink");
  std::shared_ptr<WebTransfer> handle;
  {
    // Id, count and queue entry change under one lock, so ids enter the queue in rising order and
    // a transfer is counted before the I/O thread can finish it.
    std::lock_guard lock(impl_->mutex);
    handle = std::shared_ptr<WebTransfer>(new WebTransfer(this, impl_->nextId++));
    ++impl_->activeCount;
    impl_->commands.push_back(Impl::Start{handle, std::move(request), std::move(sink)});
  }
  curl_multi_wakeup(impl_->multi);
  return handle;
}

size_t WebTransport::ActiveCount() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->activeCount;
}

void WebTransport::RequestAbort(uint64_t id) { impl_->Post(Impl::Abort{id}); }

// The transfer may still end between this test and the handling of the command; Run ignores ids
// that are no longer active.
void WebTransfer::Abort() {
  if (!IsFinished()) transport_->RequestAbort(id_);
}

// Each round takes the queued commands, lets libcurl work, finishes what is done or out of time,
// then sleeps until there is socket activity, a wakeup or the next limit.
void WebTransport::Impl::Run() {
  std::deque<Command> batch;
  for (;;) {
    bool stop;
    {
      std::lock_guard lock(mutex);
      // Swapping the queue out lets the commands run without the mutex, which Finish locks itself
      // and would deadlock on.
      batch.swap(commands);
      stop = stopping;
    }
    for (Command& command : batch) {
      if (auto* start = std::get_if<Start>(&command)) {
        Begin(std::move(*start));
      } else {
        uint64_t id = std::get<Abort>(command).id;
        if (active.count(id)) Finish(id, {0, "Aborted", true, false});
      }
    }
    batch.clear();
    // Tested after the batch, so starts taken in this last round are begun and then aborted, and
    // their sinks still hear of the end.
    if (stop) {
      while (!active.empty()) Finish(active.begin()->first, {0, "Aborted", true, false});
      return;
    }

    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      char* priv = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
      Active* a = reinterpret_cast<Active*>(priv);
      WebTransferResult result;
      curl_easy_getinfo(a->easy, CURLINFO_RESPONSE_CODE, &result.status);
      // Copied now because the message is no longer valid once Finish removes the handle from the
      // multi handle.
      CURLcode code = msg->data.result;
      // Must precede the general error branch, which would otherwise report the refusal as a write
      // error.
      if (a->certificateRefused) {
        result.error = "Server certificate refused by the validation callback";
      } else if (code == CURLE_WRITE_ERROR && a->sinkRefused) {
        result.aborted = true;
        result.error = "Aborted";
      } else if (code == CURLE_OPERATION_TIMEDOUT) {
        result.timedOut = true;
        result.error = a->errorBuffer[0] ? a->errorBuffer : curl_easy_strerror(code);
      } else if (code != CURLE_OK) {
        result.error = a->errorBuffer[0] ? a->errorBuffer : curl_easy_strerror(code);
      }
      Finish(a->handle->id(), std::move(result));
    }

    // Stall and deadline checks, at millisecond precision.
    auto now = Clock::now();
    auto wait = std::chrono::milliseconds(1000);
    // Collected first and finished after the loop, since Finish erases from the map being walked.
    std::vector<std::pair<uint64_t, WebTransferResult>> expired;
    for (auto& [id, a] : active) {
      auto stallAt = a->lastActivity + a->request.stallTimeout;
      if (now >= stallAt) {
        expired.push_back({id, {0, "Request timed out: no data for " +
                                       std::to_string(a->request.stallTimeout.count()) + " ms",
                                false, true}});
        continue;
      }
      if (now >= a->deadline) {
        expired.push_back({id, {0, "Request timed out after " +
                                       std::to_string(a->request.totalTimeout.count()) + " ms",
                                false, true}});
        continue;
      }
      auto next = std::min(stallAt, a->deadline);
      // The cast rounds down, so one millisecond is added: with 250.4 ms left the wait is 251 ms,
      // not 250, and the loop does not wake just short of the limit and spin. No sleep is longer
      // than 1000 ms.
      wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(next - now) +
                                std::chrono::milliseconds(1));
    }
    for (auto& [id, result] : expired) Finish(id, std::move(result));

    {
      std::lock_guard lock(mutex);
      // Commands posted during this round, for example by a sink, are handled at once instead of
      // after a sleep.
      if (!commands.empty() || stopping) continue;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

// Failures before the transfer runs still put the entry into the map and go through Finish,
// because Finish ignores unknown ids and the sink would never get its OnComplete.
void WebTransport::Impl::Begin(Start start) {
  auto a = std::make_unique<Active>();
  a->handle = std::move(start.handle);
  a->sink = std::move(start.sink);
  a->request = std::move(start.request);
  a->lastActivity = Clock::now();
  if (a->request.totalTimeout.count() > 0) a->deadline = a->lastActivity + a->request.totalTimeout;
  uint64_t id = a->handle->id();

  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    active.emplace(id, std::move(a));
    Finish(id, {0, "Out of memory", false, false});
    return;
  }
  a->easy = easy;
  const WebRequest& r = a->request;
  curl_easy_setopt(easy, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,file");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  // Read for each transfer, so a changed CA file applies to transfers begun afterwards.
  const std::string caFile = WWW::CaFile();
  if (!caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
  // Keeps libcurl from using signals for timeouts, which is needed when it runs in a multithreaded
  // program.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeout.count()));
  if (r.totalTimeout.count() > 0) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(r.totalTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, "moonport");
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, a->errorBuffer);
  // Lets Run get from a finished easy handle back to its Active.
  curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(a.get()));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::OnHeaderLine);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, a.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, a.get());
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::OnXfer);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, a.get());
  // Progress calls are off by default in libcurl; without them OnXfer would not run and sent bytes
  // would not count as activity.
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);

  std::string method = r.method;
  if (method.empty()) method = r.body ? "POST" : "GET";
  if (r.body) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes; libcurl would otherwise measure it as a
    // C string. The bytes are not copied, so the request must outlive the handle.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, r.body->empty() ? "" : reinterpret_cast<const char*>(r.body->data()));
    // No waiting for "100 Continue" before sending the body.
    a->headerList = curl_slist_append(a->headerList, "Expect:");
  }
  if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" && method != "POST") {
    // Changes only the method word: a PUT with a body is sent by the POST setup above under the
    // name PUT. A body with method "GET" matches no branch and goes out as POST.
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method == "POST" && !r.body) {
    // A POST without a body is given an explicit length of 0, so libcurl does not try to read one
    // from its read callback.
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
  }
  for (const auto& [name, value] : r.headers) {
    // Header names and values with line breaks would smuggle extra headers.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos) {
      active.emplace(id, std::move(a));
      Finish(id, {0, "Invalid header: " + name, false, false});
      return;
    }
    std::string line = name + ": " + value;
    a->headerList = curl_slist_append(a->headerList, line.c_str());
  }
  if (a->headerList) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, a->headerList);

  Active* raw = a.get();
  active.emplace(id, std::move(a));
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    // The handle never joined the multi handle, so it is cleaned up here and cleared to keep
    // Finish from removing it.
    raw->easy = nullptr;
    curl_easy_cleanup(easy);
    Finish(id, {0, "Could not start the transfer", false, false});
  }
}

// The entry leaves the map before any sink call, so a second finish for the same id returns early
// and OnComplete runs once.
void WebTransport::Impl::Finish(uint64_t id, WebTransferResult result) {
  auto it = active.find(id);
  if (it == active.end()) return;
  std::unique_ptr<Active> a = std::move(it->second);
  active.erase(it);
  if (a->easy) {
    // libcurl requires removal from the multi handle before cleanup; the header list is freed last
    // because the easy handle refers to it.
    curl_multi_remove_handle(multi, a->easy);
    curl_easy_cleanup(a->easy);
  }
  if (a->headerList) curl_slist_free_all(a->headerList);
  // A successful response without a body never reaches OnBody, so its headers are delivered here,
  // still ahead of OnComplete.
  if (!a->headersDelivered && !result.aborted && result.error.empty()) DeliverHeaders(*a);
  // Aborts and time limits pass 0; the status of the last response seen, if there was one, is
  // filled in.
  if (result.status == 0) result.status = a->status;
  // Set before OnComplete, so a sink that asks there already sees the transfer as finished and an
  // Abort does nothing.
  a->handle->finished_.store(true, std::memory_order_release);
  {
    std::lock_guard lock(mutex);
    --activeCount;
  }
  a->sink->OnComplete(result);
}

void WebTransport::Impl::DeliverHeaders(Active& a) {
  a.headersDelivered = true;
  a.sink->OnHeaders(a.status, a.statusLine, a.headers);
}

size_t WebTransport::Impl::OnHeaderLine(char* data, size_t size, size_t count, void* user) {
  Active* a = static_cast<Active*>(user);
  size_t n = size * count;
  a->lastActivity = Clock::now();
  std::string_view line(data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A response over TLS arrives only after the peer verified; an installed
    // validation callback may still refuse it, before any of its body.
    const char* scheme = nullptr;
    curl_easy_getinfo(a->easy, CURLINFO_SCHEME, &scheme);
    if (scheme != nullptr && ::strcasecmp(scheme, "https") == 0) {
      char* url = nullptr;
      curl_easy_getinfo(a->easy, CURLINFO_EFFECTIVE_URL, &url);
      if (!ServicePointManager::Accept(url != nullptr ? url : a->request.url, SslPolicyErrors::None)) {
        a->certificateRefused = true;
        // Fewer bytes than were given makes libcurl end the transfer.
        return 0;
      }
    }
    // A new response (after a redirect or an interim 1xx) replaces the last.
    a->statusLine = Trim(line);
    a->headers.clear();
    size_t space = a->statusLine.find(' ');
    // In "HTTP/1.1 404 Not Found" the space is at 8, so parsing starts at 9 and stops after 404.
    a->status = space == std::string::npos ? 0 : std::strtol(a->statusLine.c_str() + space + 1, nullptr, 10);
    return n;
  }
  // Splits at the first colon, so "A: b:c" gives "A" and "b:c". The blank line that ends the
  // headers has no colon and is skipped.
  size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    a->headers.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
  return n;
}

size_t WebTransport::Impl::OnBody(char* data, size_t size, size_t count, void* user) {
  Active* a = static_cast<Active*>(user);
  size_t n = size * count;
  a->lastActivity = Clock::now();
  // Waiting for the first body bytes means that headers of redirects and interim responses have
  // been replaced by then.
  if (!a->headersDelivered) DeliverHeaders(*a);
  if (!a->sink->OnData({reinterpret_cast<const uint8_t*>(data), n})) {
    a->sinkRefused = true;
    return 0;  // makes libcurl stop with a write error
  }
  return n;
}

// Refreshes the activity time only when a byte count has moved, since libcurl also calls this on
// idle transfers. Returning anything but 0 would stop the transfer.
int WebTransport::Impl::OnXfer(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
  Active* a = static_cast<Active*>(user);
  if (dlNow != a->lastDown || ulNow != a->lastUp) {
    if (dlNow != a->lastDown && dlNow > 0)
      a->sink->OnProgress(static_cast<uint64_t>(dlNow), static_cast<uint64_t>(dlTotal));
    a->lastDown = dlNow;
    a->lastUp = ulNow;
    a->lastActivity = Clock::now();
  }
  return 0;
}

}  // namespace moon::engine
