// FileBytes: a whole file read into memory; `what` names the kind of file
// in the IoError ("asset bundle", "script file").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moon::core {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const char* what);

}  // namespace moon::core
