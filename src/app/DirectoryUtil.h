// DirectoryUtil: folder helpers for scripts and the update code.
#pragma once

#include <string>
#include <vector>

namespace moon::app {

class DirectoryUtil {
 public:
  DirectoryUtil() = delete;

  // Names of subfolders the search keeps; '*' stands for any run of
  // characters.
  static constexpr const char* kFolderPattern = "*";

  // Every subfolder of `folder`, at every depth, whose name matches the
  // pattern, sorted. A missing folder gives none.
  static std::vector<std::string> GetSubfolders(const std::string& folder);
  static bool Exists(const std::string& folder);
  // Creates the folder and its parents; true (also when it already exists).
  // IoError when it cannot be made.
  static bool Create(const std::string& folder);
  static std::string CurrentFolder();
};

}  // namespace moon::app
