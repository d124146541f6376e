// Points the application's persistent data folder (and, when given, its
// streaming-assets folder) at folders of a test.
#pragma once

#include <string>
#include <vector>

#include "engine/runtime/Application.h"

namespace moon::test {

inline void UseAppFolders(const std::string& persistent, const std::string& streaming = {}) {
  std::vector<std::string> args{"moonport", "--persistent-data-path=" + persistent};
  if (!streaming.empty()) args.push_back("--streaming-assets-path=" + streaming);
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  engine::Application::Configure(static_cast<int>(argv.size()), argv.data());
}

}  // namespace moon::test
