// Bodies in the forms the download jobs install: an LZ4 chunk stream of a
// file, and a bundle archive of several.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "resources/BundleArchive.h"
#include "resources/Lz4ChunkStream.h"

namespace moon::test {

inline std::string Compressed(const std::string& content) {
  const std::vector<uint8_t> bytes = res::Lz4ChunkCompress(std::vector<uint8_t>(content.begin(), content.end()));
  return std::string(bytes.begin(), bytes.end());
}

inline std::string ArchiveOf(const std::map<std::string, std::string>& files) {
  std::vector<res::BundleEntrySource> sources;
  for (const auto& [name, content] : files) {
    res::BundleEntrySource s{name, std::vector<uint8_t>(content.begin(), content.end()), {}};
    s.Compress();
    sources.push_back(std::move(s));
  }
  const std::vector<uint8_t> bytes = res::BundleArchiveIo::Build(sources);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace moon::test
