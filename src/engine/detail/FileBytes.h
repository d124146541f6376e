// Whole-file reads for the asset loaders; `what` names the kind of file in
// the IoError ("asset bundle", "resource").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moon::engine::detail {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const char* what);

}  // namespace moon::engine::detail
