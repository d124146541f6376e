// ResourceBootstrap: the file cache's stream operations over the LZ4 chunk
// stream (high compression, 1 MiB blocks): compression of bytes or a file
// into a file, decompression of bytes into bytes, of bytes into a file and
// of a file into a file, the last two also as routines that move one chunk
// of the cache's copy buffer per frame. A false result or a failed routine
// removes what it had written of the destination.
#pragma once

#include "resources/FileCache.h"

namespace moon::res {

class ResourceBootstrap final : public FileCache {
 public:
  bool CompressToFile(std::span<const uint8_t> bytes, const std::string& path) override;
  bool CompressFile(const std::string& source, const std::string& destination) override;
  // Lets its failure through (EndOfStreamError, FormatError, ...).
  std::vector<uint8_t> Decompress(std::span<const uint8_t> bytes) override;
  bool DecompressToFile(std::span<const uint8_t> bytes, const std::string& path) override;
  // A routine stopped part-way keeps the chunks written so far.
  engine::Routine DecompressToFileRoutine(std::vector<uint8_t> bytes, std::string path) override;
  engine::Routine DecompressFileRoutine(std::string source, std::string destination) override;
};

}  // namespace moon::res
