// Unpacking a 50 MB archive of 500 files of 100 KB into a folder (index,
// chunk stream reads, one written and renamed file per entry), beside the
// lz4 frame API decompressing the same content, compressed as one frame,
// into one buffer. The index limit of 10240 bytes caps an archive near 900
// entries, so 50 MB means entries of about 100 KB. BM_ArchiveDecode is the
// same archive read into memory (index and chunk streams, no files), which
// separates the format's cost from the file system's.
#include <benchmark/benchmark.h>
#include <lz4frame.h>
#include <lz4hc.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "resources/BundleArchive.h"
#include "resources/Lz4ChunkStream.h"
#include "resources/ResourceBootstrap.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kFiles = 500;
constexpr size_t kFileSize = 100 * 1024;

struct Data {
  Bytes content;  // all files back to back
  Bytes archive;
  Bytes frame;
  fs::path folder;
};

// Text-like content (words from a small vocabulary) that compresses about
// as well as scripts and tables do.
const Data& Fixture() {
  static const Data data = [] {
    Data d;
    std::mt19937 random(42);
    const char* words[] = {"local ", "function ", "return ", "end\n", "if ", "then ", "self.", "value", "= ", "1, ",
                           "nil", "table.insert(", ")", "for i = 1, #", "do\n", "\"moonport\"", "-- note\n"};
    std::vector<moon::res::BundleEntrySource> sources;
    for (int f = 0; f < kFiles; ++f) {
      moon::res::BundleEntrySource source;
      source.name = "s/" + std::to_string(f);
      while (source.content.size() < kFileSize) {
        const std::string w = words[random() % std::size(words)];
        source.content.insert(source.content.end(), w.begin(), w.end());
      }
      source.content.resize(kFileSize);
      d.content.insert(d.content.end(), source.content.begin(), source.content.end());
      source.Compress();
      sources.push_back(std::move(source));
    }
    d.archive = moon::res::BundleArchiveIo::Build(sources);
    LZ4F_preferences_t prefs = LZ4F_INIT_PREFERENCES;
    prefs.compressionLevel = LZ4HC_CLEVEL_DEFAULT;
    prefs.frameInfo.blockSizeID = LZ4F_max1MB;
    d.frame.resize(LZ4F_compressFrameBound(d.content.size(), &prefs));
    d.frame.resize(LZ4F_compressFrame(d.frame.data(), d.frame.size(), d.content.data(), d.content.size(), &prefs));
    d.folder = fs::temp_directory_path() / ("moon-archive-bench-" + std::to_string(::getpid()));
    fs::create_directories(d.folder);
    return d;
  }();
  return data;
}

void BM_ArchiveUnpack(benchmark::State& state) {
  const Data& d = Fixture();
  moon::res::ResourceBootstrap cache;
  for (auto _ : state) cache.Unpack(d.archive, d.folder.string() + "/");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.content.size()));
  std::error_code ignored;
  fs::remove_all(d.folder, ignored);
  fs::create_directories(d.folder);
}
BENCHMARK(BM_ArchiveUnpack)->Unit(benchmark::kMillisecond);

void BM_ArchiveDecode(benchmark::State& state) {
  const Data& d = Fixture();
  Bytes out(kFileSize);
  for (auto _ : state) {
    moon::res::BundleIndex index;
    const auto entries = index.ParseIndex(d.archive, 0, static_cast<int>(d.archive.size()));
    size_t at = static_cast<size_t>(index.indexSize);
    for (const moon::res::BundleIndexEntry& entry : *entries) {
      moon::res::MemorySource source(std::span(d.archive).subspan(at, static_cast<size_t>(entry.storedSize)));
      moon::res::Lz4ChunkReader reader(source);
      while (reader.Read(out.data(), out.size()) > 0) benchmark::DoNotOptimize(out.data());
      at += static_cast<size_t>(entry.storedSize);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.content.size()));
}
BENCHMARK(BM_ArchiveDecode)->Unit(benchmark::kMillisecond);

void FrameBaseline(benchmark::State& state) {
  const Data& d = Fixture();
  Bytes out(d.content.size());
  LZ4F_dctx* context = nullptr;
  LZ4F_createDecompressionContext(&context, LZ4F_VERSION);
  for (auto _ : state) {
    LZ4F_resetDecompressionContext(context);
    size_t outSize = out.size();
    size_t inSize = d.frame.size();
    const size_t rest = LZ4F_decompress(context, out.data(), &outSize, d.frame.data(), &inSize, nullptr);
    if (LZ4F_isError(rest) || outSize != d.content.size()) state.SkipWithError("frame did not decode");
    benchmark::DoNotOptimize(out.data());
  }
  LZ4F_freeDecompressionContext(context);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.content.size()));
}
BENCHMARK(FrameBaseline)->Name("BM_ArchiveUnpack_Baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(FrameBaseline)->Name("BM_ArchiveDecode_Baseline")->Unit(benchmark::kMillisecond);

}  // namespace
