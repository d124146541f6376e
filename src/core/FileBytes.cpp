#include "core/FileBytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/Exception.h"

namespace moon::core {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const char* what) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw IoError(std::string("cannot open ") + what + " '" + path + "': " + std::strerror(errno));
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
  bool failed = std::ferror(file) != 0;
  int readErrno = errno;
  std::fclose(file);
  if (failed) throw IoError(std::string("cannot read ") + what + " '" + path + "': " + std::strerror(readErrno));
  return bytes;
}

}  // namespace moon::core
