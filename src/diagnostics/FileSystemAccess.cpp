/*
 * Wraps file reads, writes and moves, turning the failures it checks for into IoError. Streams are
 * opened through Open, which adds binary mode, so line ends pass through unchanged. Whole-file
 * reads build on one another, from OpenRead through ReadAllBytes and ReadAllText to ReadAllLines,
 * while truncating writes end in WriteBytes. AppendAllText uses a raw descriptor instead and
 * decides from the size of the open file whether a byte-order mark is due.
 */
#include "diagnostics/FileSystemAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "core/Exception.h"

namespace moon::diag {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Fail(const char* what, const fs::path& path) {
  // Saved first, since building the message can change errno; zero means no known cause, and the
  // message then ends at the path.
  const int error = errno;
  throw core::IoError(std::string("cannot ") + what + " " + path.string() +
                      (error ? std::string(": ") + std::strerror(error) : std::string()));
}

template <class Stream>
std::unique_ptr<Stream> Open(const fs::path& path, std::ios::openmode mode, const char* what) {
  // Cleared so that Fail cannot report a stale error from an earlier call.
  errno = 0;
  auto stream = std::make_unique<Stream>(path, mode | std::ios::binary);
  if (!*stream) Fail(what, path);
  return stream;
}

void WriteBytes(const fs::path& path, std::ios::openmode mode, std::span<const std::uint8_t> preamble,
                std::span<const std::uint8_t> bytes) {
  auto out = Open<std::ofstream>(path, std::ios::out | mode, "write");
  out->write(reinterpret_cast<const char*>(preamble.data()), static_cast<std::streamsize>(preamble.size()));
  out->write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so a full disk may show only here; the stream is therefore
  // tested after it.
  out->close();
  if (!*out) Fail("write", path);
}

}  // namespace

std::unique_ptr<std::ifstream> FileSystemAccess::OpenRead(const Path& path) const {
  return Open<std::ifstream>(path, std::ios::in, "open");
}

void FileSystemAccess::Move(const Path& source, const Path& destination) const {
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) throw core::IoError("cannot move " + source.string() + ": no such file");
  // On POSIX an existing destination file is replaced, and a move to another file system fails.
  fs::rename(source, destination, ec);
  if (ec) throw core::IoError("cannot move " + source.string() + " to " + destination.string() + ": " + ec.message());
}

bool FileSystemAccess::Exists(const Path& path) const {
  std::error_code ec;
  // With the error code overload, a path that cannot be examined reads as false instead of
  // throwing.
  return !path.empty() && fs::is_regular_file(path, ec);
}

void FileSystemAccess::Watch(const Path&) const {
  throw core::NotImplementedError("FileSystemAccess.Watch is not implemented");
}

std::unique_ptr<std::fstream> FileSystemAccess::Create(const Path& path) const {
  // Without trunc, in and out together would fail on a missing file instead of creating it.
  return Open<std::fstream>(path, std::ios::in | std::ios::out | std::ios::trunc, "create");
}

std::unique_ptr<std::ofstream> FileSystemAccess::CreateText(const Path& path) const {
  return Open<std::ofstream>(path, std::ios::out | std::ios::trunc, "create");
}

core::Md5::Digest FileSystemAccess::ComputeFileMd5(const Path& path) const {
  auto in = OpenRead(path);
  return core::Md5::Hash(*in);
}

std::vector<std::uint8_t> FileSystemAccess::ReadAllBytes(const Path& path) const {
  auto in = OpenRead(path);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(*in), std::istreambuf_iterator<char>()};
  if (in->bad()) Fail("read", path);
  return bytes;
}

std::string FileSystemAccess::ReadAllText(const Path& path, TextEncoding encoding) const {
  return TextEncoding::Decode(ReadAllBytes(path), encoding);
}

std::vector<std::string> FileSystemAccess::ReadAllLines(const Path& path, TextEncoding encoding) const {
  const std::string text = ReadAllText(path, encoding);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text, start, i - start);
    // Skips the second half of "\r\n" so that it adds no empty line: "a\r\nb" gives "a" at index
    // 1, then start becomes 3.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end is still a line, but a final line end adds no empty one.
  if (start < text.size()) lines.emplace_back(text, start);
  return lines;
}

void FileSystemAccess::WriteAllText(const Path& path, std::string_view text, TextEncoding encoding) const {
  WriteBytes(path, std::ios::trunc, encoding.Preamble(), encoding.GetBytes(text));
}

void FileSystemAccess::WriteAllBytes(const Path& path, std::span<const std::uint8_t> bytes) const {
  WriteBytes(path, std::ios::trunc, {}, bytes);
}

void FileSystemAccess::WriteAllLines(const Path& path, const std::vector<std::string>& lines,
                                     TextEncoding encoding) const {
  std::string text;
  for (const std::string& line : lines) (text += line) += '\n';
  WriteAllText(path, text, encoding);
}

void FileSystemAccess::AppendAllText(const Path& path, std::string_view text, TextEncoding encoding) const {
  // The log writer appends this way once per line: one open, one stat of
  // the open file, one write, one close.
  errno = 0;
  // O_APPEND makes each write land at the current end of the file, even if another writer has
  // extended it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) Fail("append to", path);
  struct stat info {};
  std::vector<std::uint8_t> bytes;
  // A failed fstat only leaves out the byte-order mark; the text is still appended.
  if (::fstat(fd, &info) == 0 && info.st_size == 0) bytes.assign(encoding.Preamble().begin(), encoding.Preamble().end());
  const auto body = encoding.GetBytes(text);
  bytes.insert(bytes.end(), body.begin(), body.end());
  // One write may take only part of the data: if 60 of 100 bytes go out, the next call starts at
  // offset 60. An interrupted call is repeated.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Closing may overwrite errno, so the write's error is kept and restored for Fail.
      const int error = errno;
      ::close(fd);
      errno = error;
      Fail("append to", path);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) Fail("append to", path);
}

}  // namespace moon::diag
