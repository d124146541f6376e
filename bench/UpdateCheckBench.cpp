// The update check over 2,000 unchanged local files (4 KB to 1 MB, sizes
// spread evenly on a log scale): CheckAndDownload driven by the frame loop
// against a loopback server's file list, beside hashing the same files with
// EVP MD5 in a plain loop. Nothing is downloaded in either.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "resources/ResourceUpdateManager.h"

namespace {

namespace fs = std::filesystem;
using moon::res::ResourceUpdateManager;

// Both benchmarks share one tree of pseudo-random files, built on first use and removed at process
// exit. Building it hashes each file, gathers the names and checksums into the list the loopback
// server returns, and points the application's data path and the update manager at the tree. One
// benchmark steps a player until the check's callback fires; the other rehashes the files and
// compares them with the stored checksums. Either stops with an error when a file is not current,
// so its timings cover the unchanged case.
constexpr int kFiles = 2000;
constexpr double kSmallest = 4 * 1024.0;
constexpr double kLargest = 1024 * 1024.0;

// Reads exactly 16 bytes, the length of an MD5 digest, high half first: 0x3F becomes "3F", and the
// result has 32 digits.
std::string Hex(const unsigned char* digest) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += kDigits[digest[i] >> 4];
    text += kDigits[digest[i] & 15];
  }
  return text;
}

// The plain loop: read each file in 64 KB blocks into EVP MD5.
std::string HashFile(const std::string& path, EVP_MD_CTX* ctx, std::vector<unsigned char>& buffer) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return {};
  // Initialising again restarts the digest, so one context serves file after file.
  EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
  std::size_t got;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) EVP_DigestUpdate(ctx, buffer.data(), got);
  std::fclose(file);
  unsigned char digest[16];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx, digest, &length);
  return Hex(digest);
}

struct Tree {
  fs::path root;
  std::vector<std::string> names;
  std::vector<std::string> checksums;
  std::string list;
  std::int64_t bytes = 0;
  // Declared after list and so destroyed before it, because the handler reads list through the
  // captured this. That capture also means a Tree must stay at one address.
  moon::test::LoopbackHttpServer server;

  Tree() {
    root = fs::temp_directory_path() / ("moon-update-bench-" + std::to_string(::getpid()));
    const fs::path data = root / "data";
    std::mt19937_64 random(17);
    // Drawing the logarithm evenly spreads the sizes over the scale: the midpoint is the square
    // root of 4 KB times 1 MB, so about half the files are under 64 KB.
    std::uniform_real_distribution<double> exponent(std::log(kSmallest), std::log(kLargest));
    std::vector<unsigned char> buffer(64 * 1024);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (int i = 0; i < kFiles; ++i) {
      const std::string name = "scripts/part" + std::to_string(i % 20) + "/file" + std::to_string(i) + ".lua";
      const auto size = static_cast<std::size_t>(std::exp(exponent(random)));
      std::string content(size, '\0');
      for (char& c : content) c = static_cast<char>(random());
      fs::create_directories((data / name).parent_path());
      // The temporary stream closes at the end of this statement, so the bytes are on file before
      // HashFile reads them back below.
      std::ofstream(data / name, std::ios::binary).write(content.data(), static_cast<std::streamsize>(size));
      names.push_back(name);
      checksums.push_back(HashFile((data / name).string(), ctx, buffer));
      list += name + "|" + checksums.back() + "\n";
      bytes += static_cast<std::int64_t>(size);
    }
    EVP_MD_CTX_free(ctx);
    server.Handle("/v1/files/files.txt", [this](const moon::test::HttpRequest&) {
      moon::test::HttpResponse response;
      response.body = list;
      return response;
    });
    const std::string persistent = "--persistent-data-path=" + data.string();
    const char* argv[] = {"bench", persistent.c_str()};
    moon::engine::Application::Configure(2, argv);
    ResourceUpdateManager::SetServerBase(server.Url("/"));
    ResourceUpdateManager::SetVersionPath("v1");
    moon::engine::Debug::SetConsoleOutput(false);
  }
  ~Tree() {
    // The error_code overload reports a failed removal without throwing, which would end the
    // process from a destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Tree& Files() {
  static Tree tree;
  return tree;
}

void BM_UpdateCheck(benchmark::State& state) {
  Tree& tree = Files();
  moon::engine::ManualClock clock;
  moon::engine::Player player(clock);
  for (auto _ : state) {
    bool done = false;
    ResourceUpdateManager::Instance()->StartCoroutine(ResourceUpdateManager::CheckAndDownload([&] { done = true; }));
    // The manual clock moves a thirtieth of a second per step without waiting. The frame cap ends
    // a check that never calls back, which the test below then reports.
    for (int frame = 0; !done && frame < 1000000; ++frame) {
      clock.Advance(1.0 / 30);
      player.Step();
    }
    if (!done || ResourceUpdateManager::GetUpdateFigures().filesTotal != 0 ||
        !ResourceUpdateManager::FailedFiles().empty()) {
      state.SkipWithError("the check did not end with every file current");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * tree.bytes);
}
BENCHMARK(BM_UpdateCheck)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_UpdateCheck_Baseline(benchmark::State& state) {
  Tree& tree = Files();
  std::vector<unsigned char> buffer(64 * 1024);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const std::string data = (tree.root / "data").string() + "/";
  for (auto _ : state) {
    int current = 0;
    // Each comparison adds 0 or 1, so current reaches kFiles only when every checksum matches.
    for (std::size_t i = 0; i < tree.names.size(); ++i)
      current += HashFile(data + tree.names[i], ctx, buffer) == tree.checksums[i];
    if (current != kFiles) {
      state.SkipWithError("a file changed");
      break;
    }
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(state.iterations() * tree.bytes);
}
BENCHMARK(BM_UpdateCheck_Baseline)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
