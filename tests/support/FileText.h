// The whole content of a file as bytes in a string; "" when the file is
// missing or unreadable, which the tests that check for absence rely on.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace moon::test {

inline std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace moon::test
