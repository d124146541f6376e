// FileBytes: a whole file read into memory, and a whole file replaced;
// `what` names the kind of file in the IoError ("asset bundle", "script file").
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moon::core {

std::vector<std::uint8_t> ReadFileBytes(const std::string& path, const char* what);

// Writes the bytes to `path` + `partSuffix`, then renames that over `path`,
// so `path` holds either its old bytes or all of the new ones. On failure
// the partial file is removed and IoError thrown.
void ReplaceFileBytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                      std::string_view partSuffix);

}  // namespace moon::core
