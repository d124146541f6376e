// moon-log-decrypt: writes the readable form of a log file whose lines were
// encrypted with a log-line key. Lines that do not decrypt with the key
// (a trim's number lines, plain lines) are copied as they are.
//
//   moon-log-decrypt --key KEY INPUT OUTPUT
//   moon-log-decrypt --key-stdin INPUT OUTPUT   (the key is the first line read)
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "diagnostics/LogFileWriter.h"
#include "engine/log/Debug.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: moon-log-decrypt (--key KEY | --key-stdin) INPUT OUTPUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string key;
  bool haveKey = false;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--key" && i + 1 < argc) {
      key = argv[++i];
      haveKey = true;
    } else if (arg == "--key-stdin") {
      if (!std::getline(std::cin, key)) return Usage();
      haveKey = true;
    } else if (arg.starts_with("--")) {
      return Usage();
    } else {
      paths.emplace_back(arg);
    }
  }
  if (!haveKey || key.empty() || paths.size() != 2) return Usage();
  moon::engine::Debug::SetConsoleOutput(false);
  try {
    moon::diag::LogFileWriter::DecryptFile(paths[0], paths[1], key);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "moon-log-decrypt: %s\n", e.what());
    return 1;
  }
  return 0;
}
