/*
 * Works on whole files and streams in fixed-size chunks, so memory use does not grow with file
 * size. The checksum and zlib helpers open their input through OpenForReading, which throws if
 * that fails. Compression and decompression are one loop, ZlibFile, differing in the zlib calls
 * and in how the end of input is treated. No state is kept between calls.
 */
#include "resources/FileUtility.h"

#include <zlib.h>

#include <fstream>
#include <vector>

#include "core/Exception.h"
#include "core/Md5.h"
#include "engine/log/Debug.h"
#include "resources/Crc32.h"

namespace moon::res {

namespace fs = std::filesystem;

const std::string FileUtility::kRoot;

namespace {

std::ifstream OpenForReading(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw core::IoError("cannot open " + path.string() + " for reading");
  return in;
}

// The whole name must match, case-sensitively. For "*.txt" and "a.b.txt", the first "." matches
// but "b" does not match "t", so the star takes one more character and matching restarts after it
// until the second "." fits.
bool Matches(std::string_view pattern, std::string_view name) {
  // Iterative wildcard match with one backtrack point for the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++, resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1, n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Streams the source through zlib into the destination.
bool ZlibFile(bool compress, const fs::path& source, const fs::path& destination) {
  std::ifstream in = OpenForReading(source);
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) throw core::IoError("cannot create " + destination.string());
  z_stream z{};
  // Window bits of 15 select the zlib wrapper in both directions; gzip or raw deflate data is
  // refused.
  const int init = compress ? deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) : inflateInit2(&z, 15);
  if (init != Z_OK) throw core::IoError("zlib cannot start");
  bool ok = true;
  try {
    std::vector<char> input(2048), output(16384);
    int status = Z_OK;
    bool ended = false;
    while (!ended) {
      in.read(input.data(), static_cast<std::streamsize>(input.size()));
      if (in.bad()) throw core::IoError("cannot read " + source.string());
      // A source of exactly 2048 bytes reaches its end only on a second read, of 0 bytes; that
      // empty round still has to run so deflate gets Z_FINISH.
      const bool last = in.eof();
      z.next_in = reinterpret_cast<Bytef*>(input.data());
      z.avail_in = static_cast<uInt>(in.gcount());
      // A full output buffer may mean more is pending, so the call repeats until space is left
      // over. If nothing was pending, zlib answers Z_BUF_ERROR, which is harmless and not in the
      // error list below.
      do {
        z.next_out = reinterpret_cast<Bytef*>(output.data());
        z.avail_out = static_cast<uInt>(output.size());
        status = compress ? deflate(&z, last ? Z_FINISH : Z_NO_FLUSH) : inflate(&z, Z_NO_FLUSH);
        if (status == Z_STREAM_ERROR || status == Z_DATA_ERROR || status == Z_MEM_ERROR || status == Z_NEED_DICT)
          throw core::FormatError(std::string("zlib: ") + (z.msg ? z.msg : "the data is not valid"));
        out.write(output.data(), static_cast<std::streamsize>(output.size() - z.avail_out));
        if (status == Z_STREAM_END) ended = true;
      } while (z.avail_out == 0 && !ended);
      // Input ended before the stream's own end mark. An empty source fails here when
      // decompressing, while compressing one gives a valid empty stream.
      if (last && !ended) {
        if (compress) continue;  // deflate still has output for Z_FINISH
        throw core::FormatError("zlib: the compressed data stops short");
      }
    }
    // Closing flushes the last buffered bytes, so a full disk may show only now; the check must
    // follow it.
    out.close();
    if (!out) throw core::IoError("cannot write " + destination.string());
  } catch (const std::exception& e) {
    engine::Debug::LogException(e);
    ok = false;
  }
  compress ? deflateEnd(&z) : inflateEnd(&z);
  if (!ok) {
    // Closed before removal because Windows does not delete an open file.
    out.close();
    std::error_code ec;
    fs::remove(destination, ec);
  }
  return ok;
}

}  // namespace

std::string FileUtility::FileMd5(const fs::path& path) {
  std::ifstream in = OpenForReading(path);
  return core::Md5::ToHex(core::Md5::Hash(in));
}

std::uint32_t FileUtility::FileCrc32(const fs::path& path) {
  std::ifstream in = OpenForReading(path);
  Crc32 crc;
  std::vector<char> buffer(65536);
  // The last block is usually short, which makes read fail while gcount is positive: 70000 bytes
  // come as 65536, then 4464.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    crc.Update({reinterpret_cast<const std::uint8_t*>(buffer.data()), static_cast<std::size_t>(in.gcount())});
    if (in.eof()) break;
  }
  if (in.bad()) throw core::IoError("cannot read " + path.string());
  return crc.GetValue();
}

std::string FileUtility::PadNumber(std::int32_t value, std::int32_t width) {
  // A negative width would turn into a huge size in the cast below. Longer text is never cut: 7 at
  // width 3 gives "007", 1234 stays "1234".
  if (width < 0) throw core::ArgumentError("the width must not be negative");
  std::string text = std::to_string(value);
  if (text.size() < static_cast<std::size_t>(width)) text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
  return text;
}

void FileUtility::ChangeExtensions(const fs::path& folder, std::string_view pattern, std::string_view extension) {
  // Collected first, because renaming during the iteration could make it skip files or meet them
  // again.
  std::vector<fs::path> matching;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && Matches(pattern, entry.path().filename().string())) matching.push_back(entry.path());
  for (const fs::path& path : matching) {
    std::string normalized = path.string();
    for (char& c : normalized)
      if (c == '\\') c = '/';
    fs::path target(normalized);
    // Only the last extension changes, and the dot is optional: "a.tar.gz" with "txt" becomes
    // "a.tar.txt". An existing file of that name is replaced by the rename.
    target.replace_extension(extension);
    // The file is moved from where it is, whatever the normalising changed.
    fs::rename(path, target);
  }
}

void FileUtility::CopyStream(std::istream& source, std::ostream& destination) {
  char chunk[2048];
  for (;;) {
    source.read(chunk, sizeof chunk);
    // The count decides, not the stream state: 5000 bytes arrive as 2048, 2048 and 904, the last
    // with the stream already failed. Write errors stay in `destination` for the caller to check.
    const std::streamsize got = source.gcount();
    if (got < 1) break;
    destination.write(chunk, got);
  }
  destination.flush();
}

bool FileUtility::CompressFile(const fs::path& source, const fs::path& destination) {
  return ZlibFile(true, source, destination);
}

bool FileUtility::DecompressFile(const fs::path& source, const fs::path& destination) {
  return ZlibFile(false, source, destination);
}

std::string FileUtility::FormattedRoot() { return "file://" + kRoot; }

std::string FileUtility::FormattedRootWithSuffix() { return FormattedRoot() + "/"; }

}  // namespace moon::res
