// FileSystemAccess: a stateless object over the platform's file functions,
// plus the MD5 digest of a file. Paths are used as given. Every platform
// failure (missing file or folder, no access) is an IoError naming the
// path, and a stream opened inside an operation is closed before it leaves.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Md5.h"
#include "core/TextEncoding.h"

namespace moon::diag {

class FileSystemAccess {
 public:
  using Path = std::filesystem::path;
  using TextEncoding = core::TextEncoding;

  // A stream on an existing file, for reading.
  std::unique_ptr<std::ifstream> OpenRead(const Path& path) const;
  // Moves (or renames) the file.
  void Move(const Path& source, const Path& destination) const;
  // True when the path names an existing file; false for an empty path.
  bool Exists(const Path& path) const;
  // Watching a file for changes: not implemented; throws NotImplementedError.
  void Watch(const Path& path) const;
  // A stream on a new or truncated file, for reading and writing.
  std::unique_ptr<std::fstream> Create(const Path& path) const;
  // A text writer on a new or truncated file: UTF-8 without byte-order mark.
  std::unique_ptr<std::ofstream> CreateText(const Path& path) const;
  core::Md5::Digest ComputeFileMd5(const Path& path) const;

  // The file's text; a byte-order mark, when present, decides the encoding.
  std::string ReadAllText(const Path& path, TextEncoding encoding) const;
  // Its lines without their ends ("\n", "\r\n" or "\r").
  std::vector<std::string> ReadAllLines(const Path& path, TextEncoding encoding) const;
  std::vector<std::uint8_t> ReadAllBytes(const Path& path) const;
  // The file is created or truncated; the encoding's byte-order mark, if it
  // has one, comes first.
  void WriteAllText(const Path& path, std::string_view text, TextEncoding encoding) const;
  void WriteAllBytes(const Path& path, std::span<const std::uint8_t> bytes) const;
  // Each line followed by "\n".
  void WriteAllLines(const Path& path, const std::vector<std::string>& lines, TextEncoding encoding) const;
  // Appended; a new or empty file gets the encoding's byte-order mark first.
  void AppendAllText(const Path& path, std::string_view text, TextEncoding encoding) const;
};

}  // namespace moon::diag
