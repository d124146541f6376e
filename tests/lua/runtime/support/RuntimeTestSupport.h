// Helpers shared by the runtime tests: a temporary folder, a log receiver
// that keeps every line, and a fixture with a started VM.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Object.h"
#include "lua/runtime/LuaLog.h"
#include "lua/runtime/LuaVm.h"
#include "lua/runtime/ScriptLoader.h"

namespace moon::lua::test {

// A unique folder under the system temp folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    std::random_device random;
    root_ = std::filesystem::temp_directory_path() /
            ("moon-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(root_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string Path() const { return root_.string(); }
  std::string Path(const std::string& relative) const { return (root_ / relative).string(); }
  // Writes the file (making its folders) and returns its full path.
  std::string Write(const std::string& relative, std::string_view content) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path.string();
  }

 private:
  std::filesystem::path root_;
};

// Collects every line the logger hands it, with its log type.
class CapturingSink final : public core::Object, public LuaLogSink {
 public:
  void Receive(const std::string& line, const std::string&, int logType) override {
    lines.push_back({line, logType});
  }
  bool Contains(const std::string& text) const {
    for (const auto& [line, type] : lines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::vector<std::pair<std::string, int>> lines;
};

// A started VM over the shipped base script, with the console off. A
// receiver set before SetUp (in the derived constructor) gets the log lines.
class StartedVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LuaVm::SetLualibFolder(MOON_LUALIB_DIR);
    ScriptLoader::Create<ScriptLoader>();
    console_ = LuaLogger::GetConsole();
    LuaLogger::SetConsole(false);
    if (receiver_) LuaLogger::SetReceiver(receiver_);
    vm_ = std::make_unique<LuaVm>();
    vm_->Start();
  }
  void TearDown() override {
    vm_.reset();
    if (receiver_) LuaLogger::SetReceiver(nullptr);
    LuaLogger::SetConsole(console_);
    ScriptLoader::SetInstance(nullptr);
  }

  std::unique_ptr<LuaVm> vm_;
  std::shared_ptr<core::Object> receiver_;
  bool console_ = true;
};

}  // namespace moon::lua::test
