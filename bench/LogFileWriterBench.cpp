// Log lines appended by the writer (each line opened, appended and closed,
// plain or encrypted) beside one kept-open std::ofstream writing the same
// bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/DateTime.h"
#include "diagnostics/LogFileWriter.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/runtime/Player.h"
#include "engine/time/ManualClock.h"
#include "resources/ConvertUtil.h"

namespace {

namespace fs = std::filesystem;
using moon::diag::LogFileWriter;

// Append times the log writer and AppendBaseline a bare stream write, each once plain and once
// with the key. Both first make a Folder, which configures the application with a fresh temporary
// directory as its persistent data path, so it has to come before the writer is subscribed. Each
// iteration counts as one item, so the results compare as lines per second.
const std::string kRecord = "Log: [12:00:00.123|042] player 1042 entered the dungeon at (12.5, 0.0, -3.25)";
constexpr const char* kKey = "MoonLog1";

struct Folder {
  Folder() {
    root = fs::temp_directory_path() / ("moon-logbench-" + std::to_string(std::random_device{}()));
    fs::create_directories(root);
    const std::string arg = "--persistent-data-path=" + root.string();
    const char* argv[] = {"bench", arg.c_str()};
    moon::engine::Application::Configure(2, argv);
  }
  ~Folder() {
    moon::engine::Application::Configure(0, nullptr);
    fs::remove_all(root);
  }
  fs::path root;
};

void Append(benchmark::State& state, const char* key) {
  // Declared first so that it is destroyed last: the writer pointer, player and clock are gone
  // before the directory is deleted.
  Folder folder;
  moon::engine::Debug::SetConsoleOutput(false);
  moon::engine::ManualClock clock;
  moon::engine::Player player(clock);
  LogFileWriter::Subscribe(nullptr, "bench.log", key);
  auto writer = LogFileWriter::Instance();
  for (auto _ : state) writer->WriteLine(kRecord);
  state.SetItemsProcessed(state.iterations());
}

// The line the writer would write, written through one open stream.
void AppendBaseline(benchmark::State& state, bool encrypted) {
  Folder folder;
  // The line is stamped, encrypted and ended once, ahead of the loop, so the baseline leaves those
  // costs out, while Append times whatever WriteLine does with the bare record.
  std::string line = moon::core::DateTime::Now().ToString() + " " + kRecord;
  if (encrypted) line = moon::res::ConvertUtil::DesEncryptToBase64(line, kKey);
  line += '\n';
  std::ofstream out(folder.root / "bench.log", std::ios::binary | std::ios::app);
  for (auto _ : state) out.write(line.data(), static_cast<std::streamsize>(line.size()));
  // Full stream buffers are written out inside the loop; only the remainder is flushed here,
  // untimed.
  out.flush();
  state.SetItemsProcessed(state.iterations());
}

void BM_LogAppendPlain(benchmark::State& state) { Append(state, ""); }
void BM_LogAppendPlain_Baseline(benchmark::State& state) { AppendBaseline(state, false); }
void BM_LogAppendEncrypted(benchmark::State& state) { Append(state, kKey); }
void BM_LogAppendEncrypted_Baseline(benchmark::State& state) { AppendBaseline(state, true); }
BENCHMARK(BM_LogAppendPlain);
BENCHMARK(BM_LogAppendPlain_Baseline);
BENCHMARK(BM_LogAppendEncrypted);
BENCHMARK(BM_LogAppendEncrypted_Baseline);

}  // namespace
