/*
 * Reads a file whole by appending chunks, and replaces one by writing a sibling file and renaming
 * it into place. Failures of either kind leave as IoError.
 */
#include "core/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/Exception.h"

namespace moon::core {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const char* what) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw IoError(std::string("cannot open ") + what + " '" + path + "': " + std::strerror(errno));
  }
  // Grown as data arrives, so no file size is needed beforehand; an empty file gives an empty
  // vector.
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  int readErrno = errno;
  std::fclose(file);
  if (failed) throw IoError(std::string("cannot read ") + what + " '" + path + "': " + std::strerror(readErrno));
  return bytes;
}

void ReplaceFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      std::string_view partSuffix) {
  std::filesystem::path part = path;
  // Appends to the file name itself, so the part file sits in the same directory, where a rename
  // needs no copy. The suffix must not be empty, or the part would be `path` itself.
  part += std::string(partSuffix);
  std::error_code ec;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error shows up in the test below.
    out.close();
    if (!out) {
      std::filesystem::remove(part, ec);
      throw IoError("cannot write '" + part.string() + "'");
    }
  }
  std::filesystem::rename(part, path, ec);
  if (ec) {
    // A second error code keeps the rename's own error for the message.
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    throw IoError("cannot replace '" + path.string() + "': " + ec.message());
  }
}

}  // namespace moon::core
