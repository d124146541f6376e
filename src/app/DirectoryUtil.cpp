/*
 * Wraps std::filesystem for folder searches and creation. Searching and testing use error codes
 * and report failure as an empty or false result, while Create turns it into an exception.
 */
#include "app/DirectoryUtil.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "core/Exception.h"

namespace moon::app {

namespace {

// A star tries each possible length, shortest first: for "a*c" and "abbc" it skips 2 characters,
// then matches "c". Other characters must be equal, case included.
bool Matches(std::string_view pattern, std::string_view name) {
  if (pattern.empty()) return name.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= name.size(); ++skip)
      if (Matches(pattern.substr(1), name.substr(skip))) return true;
    return false;
  }
  return !name.empty() && pattern.front() == name.front() && Matches(pattern.substr(1), name.substr(1));
}

}  // namespace

std::vector<std::string> DirectoryUtil::GetSubfolders(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it(folder, error), end;
  // A folder that cannot be opened sets the error at construction, so the loop never starts.
  for (; !error && it != end; it.increment(error)) {
    if (it->is_directory(error) && Matches(kFolderPattern, it->path().filename().string()))
      found.push_back(it->path().string());
  }
  // Directory iteration has no specified order.
  std::sort(found.begin(), found.end());
  return found;
}

bool DirectoryUtil::Exists(const std::string& folder) {
  std::error_code error;
  return std::filesystem::is_directory(folder, error);
}

bool DirectoryUtil::Create(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !Exists(folder)) throw core::IoError("cannot create folder '" + folder + "': " + error.message());
  return true;
}

std::string DirectoryUtil::CurrentFolder() { return std::filesystem::current_path().string(); }

}  // namespace moon::app
