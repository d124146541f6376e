/*
 * Moves files and text to and from an FTP server through libcurl, and lists, makes and renames
 * entries there. A public operation copies the shared account under its mutex, builds an address
 * from it, logs that address and runs a short-lived FtpRequest, which is set up first and then
 * performed. Failed exchanges surface as FtpError, which the operations log and turn into an
 * empty, false or partial result. Bad paths and local file errors still reach the caller.
 * Transfers and listings use escaped URLs, while making and renaming send raw server paths as
 * commands.
 */
#include "net/web/FtpFileClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <utility>

#include "app/AppConfig.h"
#include "app/StringConstants.h"
#include "core/FileBytes.h"
#include "core/TextEncoding.h"
#include "engine/log/Debug.h"
#include "resources/AesCrypto.h"
#include "resources/ResourceUpdateManager.h"

namespace moon::net {

namespace {

struct Account {
  // Remote paths are appended with nothing in between, so this has to end in its own separator, as
  // the default does.
  std::string base;
  std::string user;
  std::string password;
};

std::mutex& AccountMutex() {
  static std::mutex mutex;
  return mutex;
}

// Callers must hold AccountMutex, since this hands out the shared object itself. The configuration
// is read once, on the first call; later changes come only through the setters.
Account& TheAccount() {
  static Account account = [] {
    const app::AppConfig& config = app::AppConfig::Shared();
    return Account{std::string(FtpFileClient::kAddressPrefix) + res::ResourceUpdateManager::kPlatformName +
                       FtpFileClient::kSeparator,
                   config.Get(app::AppConfig::kFtpUser), config.Get(app::AppConfig::kFtpPassword)};
  }();
  return account;
}

// Returns a copy, so one operation sees a matching base, user and password throughout and the lock
// is not held during network traffic.
Account CurrentAccount() {
  std::lock_guard lock(AccountMutex());
  return TheAccount();
}

void Log(const char* label, const std::string& address) { engine::Debug::Log(std::string(label) + address); }

// A path that goes into an FTP command line may not end that line early.
void CheckPath(const std::string& path) {
  // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
  // would stop after the line feed.
  if (path.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    throw core::ArgumentError("an FTP path may not hold a line break or a NUL character");
}

// Percent-encodes what a URL path cannot hold as it stands.
std::string EscapePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    // The strchr search also matches a terminating NUL, which is why Address runs CheckPath before
    // escaping. A percent sign is not in the list, so an already escaped path is escaped again:
    // %20 becomes %2520.
    const bool plain = std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", ch) != nullptr;
    // The range test keeps bytes of 0x80 and above escaped even where the locale's isalnum accepts
    // them.
    if (plain && c < 0x80) {
      out += ch;
    } else {
      // The high half of the byte comes first: 0xE9 gives 14 and 9, written as %E9.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// One deleter serves three libcurl types; the pointer type picks the matching cleanup call.
struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::once_flag curlInit;

// One FTP request: a fresh connection (no keep-alive, passive data
// connection), logged in with the account, limited in time.
class FtpRequest {
 public:
  // `address` names the request in errors (the URL unless given).
  FtpRequest(const Account& account, const std::string& url, std::chrono::milliseconds timeout,
             std::string address = {})
      : url_(address.empty() ? url : std::move(address)) {
    // Global setup must come before the first easy handle, and call_once keeps concurrent first
    // requests from running it twice.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl_.reset(curl_easy_init());
    if (!curl_) throw FtpError("no FTP request could be created");
    // libcurl copies string options, so the URL and the account need not outlive this constructor.
    curl_easy_setopt(curl_.get(), CURLOPT_URL, url.c_str());
    // A base address with another scheme fails here instead of being fetched over that protocol.
    curl_easy_setopt(curl_.get(), CURLOPT_PROTOCOLS_STR, "ftp,ftps");
    curl_easy_setopt(curl_.get(), CURLOPT_USERNAME, account.user.c_str());
    curl_easy_setopt(curl_.get(), CURLOPT_PASSWORD, account.password.c_str());
    // The handle keeps a pointer into this object, as the data callbacks do, so a request must
    // stay where it was built.
    curl_easy_setopt(curl_.get(), CURLOPT_ERRORBUFFER, error_);
    // Keeps libcurl from using signals for its timeouts, which matters when requests run on
    // several threads.
    curl_easy_setopt(curl_.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    // Connecting gets at most 30 seconds of the whole limit: 100000 ms leaves 30000 for it, 5000
    // ms leaves 5000.
    curl_easy_setopt(curl_.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min<std::int64_t>(timeout.count(), 30000)));
  }

  CURL* handle() const { return curl_.get(); }

  // Received bytes go to `sink`; an error it throws aborts the transfer and
  // is raised by Perform.
  void OnData(std::function<void(std::span<const char>)> sink) {
    // Must be set before Perform, because libcurl writes received data to standard output when no
    // write function is given.
    sink_ = std::move(sink);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEFUNCTION, &FtpRequest::Write);
    curl_easy_setopt(curl_.get(), CURLOPT_WRITEDATA, this);
  }

  // Received bytes are appended to `out`.
  void CollectInto(std::string& out) {
    // The string is held by reference and must outlive Perform; after a failure it keeps what
    // arrived before it.
    OnData([&out](std::span<const char> data) { out.append(data.data(), data.size()); });
  }

  void Upload(const std::vector<std::uint8_t>& bytes) {
    // Only a view is kept, so the caller's vector must stay alive and unchanged until Perform
    // returns.
    upload_ = std::span<const std::uint8_t>(bytes);
    curl_easy_setopt(curl_.get(), CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl_.get(), CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(bytes.size()));
    curl_easy_setopt(curl_.get(), CURLOPT_READFUNCTION, &FtpRequest::Read);
    curl_easy_setopt(curl_.get(), CURLOPT_READDATA, this);
  }

  // Commands sent after the login, with no transfer after them.
  void Commands(const std::vector<std::string>& commands) {
    for (const std::string& command : commands) {
      curl_slist* next = curl_slist_append(commands_.get(), command.c_str());
      if (!next) throw FtpError("no FTP command list could be made");
      // Append returns the head of the same list, so ownership is let go before reset, which would
      // otherwise free the list just extended. On failure the old list is untouched and still
      // owned, hence the null check first.
      commands_.release();
      commands_.reset(next);
    }
    // libcurl does not copy this list, so it lives in a member until the request ends.
    curl_easy_setopt(curl_.get(), CURLOPT_QUOTE, commands_.get());
    curl_easy_setopt(curl_.get(), CURLOPT_NOBODY, 1L);
  }

  // FtpError when the exchange failed; the sink's own error first.
  void Perform() {
    const CURLcode code = curl_easy_perform(curl_.get());
    // When the sink throws, libcurl reports just a general write error; rethrowing the stored
    // exception keeps its type and message.
    if (localError_) std::rethrow_exception(localError_);
    if (code != CURLE_OK) {
      // The buffer is not filled for every failure, so the general text for the code stands in
      // when it is empty.
      std::string detail = error_[0] ? error_ : curl_easy_strerror(code);
      throw FtpError(detail + " (" + url_ + ")");
    }
  }

 private:
  static size_t Write(char* data, size_t size, size_t count, void* self) {
    auto* request = static_cast<FtpRequest*>(self);
    const size_t length = size * count;
    // An exception must not pass through libcurl's C frames, so it is stored here and raised again
    // by Perform.
    try {
      request->sink_({data, length});
    } catch (...) {
      request->localError_ = std::current_exception();
      // Accepting fewer bytes than were offered tells libcurl to abort the transfer.
      return 0;
    }
    return length;
  }
  static size_t Read(char* buffer, size_t size, size_t count, void* self) {
    auto* request = static_cast<FtpRequest*>(self);
    // Takes whichever is smaller, the buffer or the rest. With 40000 bytes and a 16384-byte buffer
    // the calls return 16384, 16384, 7232 and then 0, which means the end of the upload.
    const size_t length = std::min(size * count, request->upload_.size());
    std::memcpy(buffer, request->upload_.data(), length);
    request->upload_ = request->upload_.subspan(length);
    return length;
  }

  std::string url_;
  std::unique_ptr<CURL, CurlDeleter> curl_;
  std::unique_ptr<curl_slist, CurlDeleter> commands_;
  std::function<void(std::span<const char>)> sink_;
  std::span<const std::uint8_t> upload_;
  std::exception_ptr localError_;
  char error_[CURL_ERROR_SIZE] = {};
};

std::string Address(const Account& account, const std::string& remote) {
  CheckPath(remote);
  // Only the remote part is escaped; the base is taken as a ready URL.
  return account.base + EscapePath(remote);
}

// The server's root URL and the base address's path on the server, for
// commands that name paths themselves.
struct ServerPaths {
  std::string root;
  std::string basePath;
};

ServerPaths SplitBase(const std::string& base) {
  std::unique_ptr<CURLU, CurlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK)
    throw FtpError("the FTP base address is not a URL: " + base);
  char* path = nullptr;
  // The path is decoded because FTP commands carry plain names, not URL escapes. A base path of
  // /my%20files/ becomes "/my files/".
  if (curl_url_get(url.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK)
    throw FtpError("the FTP base address has no path: " + base);
  ServerPaths out;
  out.basePath = path;
  curl_free(path);
  char* root = nullptr;
  // Overwrites the path in the same URL object, so the base path has to be read before this.
  curl_url_set(url.get(), CURLUPART_PATH, "/", 0);
  if (curl_url_get(url.get(), CURLUPART_URL, &root, 0) != CURLUE_OK)
    throw FtpError("the FTP base address has no server: " + base);
  out.root = root;
  curl_free(root);
  return out;
}

// Lines of a listing, without their line ends.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line feed adds no empty line, but blank lines in the middle are kept: "a\r\n\r\nb\r\n"
  // gives "a", "" and "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Whether a line of the LIST of `directoryUrl` ends in " " + name.
bool ListingNames(const Account& account, const std::string& directoryUrl, const std::string& name) {
  FtpRequest request(account, directoryUrl, FtpFileClient::kTimeout);
  std::string text;
  request.CollectInto(text);
  request.Perform();
  for (const std::string& line : Lines(text)) {
    // Only the text after the last space is compared, exactly and with case; a line without a
    // space is compared whole.
    const std::size_t space = line.rfind(' ');
    const std::string_view last = space == std::string::npos ? std::string_view(line) : std::string_view(line).substr(space + 1);
    if (last == name) return true;
  }
  return false;
}

std::string DirectoryUrl(const Account& account, const std::string& remote) {
  std::string url = Address(account, remote);
  // The trailing slash makes libcurl list the directory; without it the last part would be fetched
  // as a file.
  if (url.back() != '/') url += '/';
  return url;
}

// Looks for the last part in its parent's listing: "a/b/c" searches "a/b/" for "c", and "c" alone
// searches the base directory. FtpError is left to the callers.
bool DirectoryExistsWith(const Account& account, const std::string& remotePath) {
  const std::size_t slash = remotePath.rfind('/');
  const std::string parent = slash == std::string::npos ? std::string() : remotePath.substr(0, slash + 1);
  const std::string last = slash == std::string::npos ? remotePath : remotePath.substr(slash + 1);
  const std::string url = DirectoryUrl(account, parent);
  Log(FtpFileClient::kExistsLabel, url);
  return ListingNames(account, url, last);
}

}  // namespace

std::string FtpFileClient::BaseAddress() {
  std::lock_guard lock(AccountMutex());
  return TheAccount().base;
}

// Operations already under way keep the copy they took; the new address counts from the next one.
void FtpFileClient::SetBaseAddress(std::string address) {
  std::lock_guard lock(AccountMutex());
  TheAccount().base = std::move(address);
}

// Both fields change under one lock, so no operation pairs a new user with an old password.
void FtpFileClient::SetCredentials(std::string user, std::string password) {
  std::lock_guard lock(AccountMutex());
  TheAccount().user = std::move(user);
  TheAccount().password = std::move(password);
}

std::string FtpFileClient::User() {
  std::lock_guard lock(AccountMutex());
  return TheAccount().user;
}

// Directory and file name are joined as they stand on both sides, so both directories must bring
// their own trailing separator, unlike in Download.
void FtpFileClient::Upload(const std::string& localDirectory, const std::string& fileName,
                           const std::string& remoteDirectory, bool encrypt) {
  const Account account = CurrentAccount();
  const std::string url = Address(account, remoteDirectory + fileName);
  Log(kUploadLabel, url);
  std::vector<std::uint8_t> bytes = core::ReadFileBytes(localDirectory + fileName, "upload file");
  if (encrypt) {
    auto sealed = res::AesCrypto::Encrypt(bytes, app::StringConstants::cipherKey(), app::StringConstants::cipherIv());
    // Stops before any connection is made, so the file is not sent in plain form when encryption
    // was asked for.
    if (!sealed) throw core::CryptographicError("the upload of " + fileName + " could not be encrypted");
    bytes = std::move(*sealed);
  }
  try {
    FtpRequest request(account, url, kTimeout);
    request.Upload(bytes);
    request.Perform();
  } catch (const FtpError& e) {
    engine::Debug::LogException(e);
  }
}

void FtpFileClient::Download(const std::string& remoteDirectory, const std::string& fileName,
                             const std::string& localDirectory) {
  const Account account = CurrentAccount();
  const std::string url = Address(account, remoteDirectory + kSeparator + fileName);
  Log(kDownloadLabel, url);
  const std::string localPath = localDirectory + "/" + fileName;
  std::ofstream file;
  // The file is made once the server sends (or finishes an empty file), so
  // a refused download creates nothing.
  auto open = [&] {
    if (file.is_open()) return;
    // An older local file is truncated only from this point on.
    file.open(localPath, std::ios::binary | std::ios::trunc);
    if (!file) throw core::IoError("the download could not create " + localPath);
  };
  try {
    FtpRequest request(account, url, kTimeout);
    curl_easy_setopt(request.handle(), CURLOPT_BUFFERSIZE, kChunkSize);
    request.OnData([&](std::span<const char> data) {
      open();
      file.write(data.data(), static_cast<std::streamsize>(data.size()));
      if (!file) throw core::IoError("the download could not write " + localPath);
    });
    // The sink's IoError comes back out of here with its own type, while a failed exchange arrives
    // as FtpError and is logged below.
    request.Perform();
    open();
  } catch (const FtpError& e) {
    engine::Debug::LogException(e);
  }
}

std::optional<std::string> FtpFileClient::DownloadText(const std::string& remotePath) {
  const Account account = CurrentAccount();
  const std::string url = Address(account, remotePath);
  Log(kDownloadLabel, url);
  std::string bytes;
  try {
    FtpRequest request(account, url, kTimeout);
    request.CollectInto(bytes);
    request.Perform();
  } catch (const FtpError& e) {
    engine::Debug::LogException(e);
    // Tells a failed transfer apart from an empty file, which still goes through Decode.
    return std::nullopt;
  }
  // Decoding waits for the whole text, since a character's bytes may be split between two received
  // chunks.
  return core::TextEncoding::Decode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::vector<std::string> FtpFileClient::ListDirectory(const std::string& remoteDirectory) {
  const Account account = CurrentAccount();
  const std::string url = Address(account, remoteDirectory + kSeparator);
  Log(kListLabel, url);
  std::string text;
  try {
    FtpRequest request(account, url, kShortTimeout);
    // Asks for bare names, so each line is an entry and needs no parsing, unlike the full listing
    // in ListingNames.
    curl_easy_setopt(request.handle(), CURLOPT_DIRLISTONLY, 1L);
    request.CollectInto(text);
    request.Perform();
  } catch (const FtpError& e) {
    engine::Debug::LogException(e);
  }
  // After a logged failure this returns whatever lines had arrived, possibly none.
  return Lines(text);
}

bool FtpFileClient::FileExists(const std::string& remoteDirectory, const std::string& name) {
  const Account account = CurrentAccount();
  const std::string url = DirectoryUrl(account, remoteDirectory);
  Log(kExistsLabel, url);
  try {
    return ListingNames(account, url, name);
  } catch (const FtpError& e) {
    engine::Debug::LogException(e);
    // False therefore means either not listed or not reachable; the log tells which.
    return false;
  }
}

bool FtpFileClient::DirectoryExists(const std::string& remotePath) {
  const Account account = CurrentAccount();
  try {
    return DirectoryExistsWith(account, remotePath);
  } catch (const FtpError& e) {
    engine::Debug::LogException(e);
    return false;
  }
}

void FtpFileClient::MakeDirectory(const std::string& remotePath) {
  const Account account = CurrentAccount();
  CheckPath(remotePath);
  try {
    // If this check itself fails, its FtpError skips the creation too.
    if (DirectoryExistsWith(account, remotePath)) return;
    Log(kMakeDirectoryLabel, Address(account, remotePath));
    const ServerPaths server = SplitBase(account.base);
    // The request goes to the server root because the command names the full path itself. The last
    // argument puts the real target into error messages.
    FtpRequest request(account, server.root, kShortTimeout, Address(account, remotePath));
    request.Commands({"MKD " + server.basePath + remotePath});
    request.Perform();
  } catch (const FtpError& e) {
    engine::Debug::LogException(e);
  }
}

void FtpFileClient::Rename(const std::string& remotePath, const std::string& newName) {
  const Account account = CurrentAccount();
  // The old path is checked inside Address, so the new name needs its own check before it goes
  // into a command.
  CheckPath(newName);
  Log(kRenameLabel, Address(account, remotePath));
  try {
    const ServerPaths server = SplitBase(account.base);
    const std::string from = server.basePath + remotePath;
    // A name starting with a slash is a full server path. Otherwise it replaces the last part:
    // from "/a/b/old.txt", "new.txt" gives "/a/b/new.txt".
    const std::string to = newName.starts_with('/') ? newName : from.substr(0, from.rfind('/') + 1) + newName;
    FtpRequest request(account, server.root, kShortTimeout, Address(account, remotePath));
    // The protocol needs RNTO directly after RNFR on the same connection; libcurl sends them in
    // order and stops if the first is refused.
    request.Commands({"RNFR " + from, "RNTO " + to});
    request.Perform();
  } catch (const FtpError& e) {
    engine::Debug::LogException(e);
  }
}

}  // namespace moon::net
