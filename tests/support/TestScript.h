// Reads a Lua test body from a layer's scripts folder, so long bodies live in
// .lua files of their own instead of raw strings inside the test source.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace moon::test {

// The text of tests/<layer>/scripts/<name>.lua, for example
// ReadScript("lua/runtime", "coroutine_waits"). A missing file throws, so
// the test fails instead of running an empty chunk that passes.
inline std::string ReadScript(std::string_view layer, std::string_view name) {
  std::string path = MOON_SOURCE_DIR "/tests/";
  path.append(layer).append("/scripts/").append(name).append(".lua");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test script " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace moon::test
