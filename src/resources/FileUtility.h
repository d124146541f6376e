// FileUtility: file helpers kept beside the downloads: checksums of files,
// zlib compression of whole files, a stream copy, batch renaming of
// extensions and two small text helpers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace moon::res {

class FileUtility {
 public:
  FileUtility() = delete;

  // The file's MD5 as 32 lowercase hexadecimal digits (two per byte).
  static std::string FileMd5(const std::filesystem::path& path);
  // The file's CRC-32; 0 for an empty file.
  static std::uint32_t FileCrc32(const std::filesystem::path& path);
  // The decimal text of `value` left-padded with "0" to `width` characters
  // (the sign counts as one of them). A negative width is an ArgumentError.
  static std::string PadNumber(std::int32_t value, std::int32_t width);
  // Every file directly in `folder` whose name matches `pattern` ("*" and
  // "?" wildcards) gets `extension` in place of its own; backslashes in the
  // new name become "/".
  static void ChangeExtensions(const std::filesystem::path& folder, std::string_view pattern,
                               std::string_view extension);
  // Copies in chunks of 2048 bytes until the source ends, then flushes.
  static void CopyStream(std::istream& source, std::ostream& destination);
  // zlib format at level 9 (15-bit window, memory level 8), and back. A
  // failure while copying is logged, leaves no destination file and gives
  // false; a file that cannot be opened throws IoError.
  static bool CompressFile(const std::filesystem::path& source, const std::filesystem::path& destination);
  static bool DecompressFile(const std::filesystem::path& source, const std::filesystem::path& destination);

  static std::string FormattedRoot();
  static std::string FormattedRootWithSuffix();

 private:
  static const std::string kRoot;
};

}  // namespace moon::res
