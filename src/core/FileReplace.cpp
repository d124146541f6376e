/*
 * Writes the bytes to a sibling of the target and renames it over the target once the stream has
 * closed without error.
 */
#include "core/FileReplace.h"

#include <fstream>
#include <system_error>

#include "core/Exception.h"

namespace moon::core {

void ReplaceFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                 const char* temporarySuffix) {
  std::filesystem::path temporary = target;
  // Extends the file name rather than adding a directory level, which keeps both names in one
  // directory.
  temporary += temporarySuffix;
  std::error_code ec;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Must come before the test: buffered bytes may fail to reach the file only now.
    out.close();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      throw IoError("cannot write " + target.string());
    }
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    throw IoError("cannot replace " + target.string());
  }
}

}  // namespace moon::core
