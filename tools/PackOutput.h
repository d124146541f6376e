// Writes into the packer's output folder, shared by its modes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "core/FileReplace.h"
#include "core/PathGuard.h"

namespace moon::tools {

// `name` below OUT; a link already standing in OUT may not carry the write outside.
inline void WriteFile(const std::filesystem::path& out, const std::string& name, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path target = core::PathGuard::Join(out, name);
  std::filesystem::create_directories(target.parent_path());
  core::ReplaceFile(target, bytes, ".pack-tmp");
}

inline void WriteText(const std::filesystem::path& out, const std::string& name, const std::string& text) {
  WriteFile(out, name, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace moon::tools
