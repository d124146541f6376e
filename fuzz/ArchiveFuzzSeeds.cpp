// Writes starting corpora for the archive fuzz targets into
// <root>/archive_index_fuzz (whole small archives) and <root>/lz4_chunk_fuzz
// (chunk streams: compressed, stored, several chunks).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resources/BundleArchive.h"
#include "resources/Lz4ChunkStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each seed is one numbered file, built in memory and written whole. The chunk corpus comes from
// compressed contents, one stream spelled out by hand and the pieces a small-block writer emits.
// The archive corpus starts with an empty archive and grows by one entry per file.
void Write(const std::filesystem::path& dir, int n, const Bytes& bytes) {
  std::ofstream(dir / ("seed-" + std::to_string(n)), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: archive_fuzz_seeds CORPUS_ROOT\n");
    return 2;
  }
  using namespace moon::res;
  const std::filesystem::path root(argv[1]);
  const auto index = root / "archive_index_fuzz";
  const auto chunks = root / "lz4_chunk_fuzz";
  std::filesystem::create_directories(index);
  std::filesystem::create_directories(chunks);

  const std::vector<Bytes> contents = {{}, Text("hello"), Text(std::string(3000, 'a') + "tail"),
                                       Text("caf\xC3\xA9 \x01\x02\x03 local x = 1\n")};
  int n = 0;
  for (const Bytes& content : contents) Write(chunks, n++, Lz4ChunkCompress(content));
  Write(chunks, n++, {0x02, 0x05, 'h', 'e', 'l', 'l', 'o', 0x00, 0x00, 0x02, 0x01, 'x'});
  // The callback shares n by reference, so numbering continues: the four contents take 0 to 3, the
  // handmade stream 4, and these chunks start at 5.
  Lz4ChunkWriter small([&](std::span<const uint8_t> c) { Write(chunks, n++, Bytes(c.begin(), c.end())); }, true, 64);
  small.Write(Text(std::string(200, 'q')));
  small.Flush();

  std::vector<BundleEntrySource> sources;
  Write(index, 0, BundleArchiveIo::Build(sources));
  for (size_t i = 0; i < contents.size(); ++i) {
    // Sources accumulate, so seed i + 1 holds i + 1 entries; only the newest needs compressing, as
    // earlier ones already were.
    sources.push_back({i == 2 ? "version" : "dir/file" + std::to_string(i), contents[i], {}});
    sources.back().Compress();
    Write(index, static_cast<int>(i + 1), BundleArchiveIo::Build(sources));
  }
  return 0;
}
