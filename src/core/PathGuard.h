// PathGuard: joins a name that comes from outside (a server list, a script)
// under its folder, and refuses any name that would leave that folder.
#pragma once

#include <filesystem>
#include <string_view>

namespace moon::core {

class PathGuard {
 public:
  PathGuard() = delete;
  // `root` / `name`. ArgumentError for an empty name, a rooted one, a ".."
  // segment, a NUL byte, or a name that, once the links along it that
  // already exist are followed, ends outside `root`.
  static std::filesystem::path Join(const std::filesystem::path& root, std::string_view name);
};

}  // namespace moon::core
