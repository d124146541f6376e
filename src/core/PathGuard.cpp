/*
 * Joins a name to a folder in two stages: the name's text is checked first, then the joined path
 * is resolved on disk and compared with the resolved folder. Either stage refuses by throwing
 * ArgumentError, while a path that can't be resolved is an IoError.
 */
#include "core/PathGuard.h"

#include <string>

#include "core/Exception.h"

namespace moon::core {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(std::string_view name, const char* why) {
  throw ArgumentError("the name \"" + std::string(name) + "\" is refused: " + why);
}

// Compares whole components rather than characters, so "/data/mods2" is not within "/data/mods".
bool IsWithin(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

fs::path PathGuard::Join(const fs::path& root, std::string_view name) {
  if (name.empty()) Refuse(name, "it is empty");
  if (name.find('\0') != std::string_view::npos) Refuse(name, "it holds a NUL byte");
  const fs::path relative(name);
  // Must precede the join, because operator/ discards `root` when its right side is absolute.
  if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory())
    Refuse(name, "it is rooted");
  // Refuses every ".." segment, even in "a/../b", which would stay inside.
  for (const fs::path& segment : relative)
    if (segment == "..") Refuse(name, "it climbs out of its folder");
  const fs::path joined = root / relative;
  // Links: what exists of the path is resolved, and must stay inside.
  std::error_code ec;
  // The folder is resolved too, since it may itself be reached through a link and the comparison
  // needs both sides in the same form.
  const fs::path realRoot = fs::weakly_canonical(root, ec);
  if (ec) throw IoError("cannot resolve the folder " + root.string() + ": " + ec.message());
  const fs::path realJoined = fs::weakly_canonical(joined, ec);
  if (ec) throw IoError("cannot resolve " + joined.string() + ": " + ec.message());
  if (!IsWithin(realJoined, realRoot)) Refuse(name, "a link along it leads out of its folder");
  // Returns the path as joined, not its resolved form, so it keeps the caller's spelling of
  // `root`.
  return joined;
}

}  // namespace moon::core
