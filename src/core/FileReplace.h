// FileReplace: writes a whole file beside its target under a temporary name
// and renames it over the target, so a reader or a crash sees the old file
// or the new one, never a part. IoError when it cannot; the temporary file
// is gone then.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace moon::core {

void ReplaceFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                 const char* temporarySuffix);

}  // namespace moon::core
