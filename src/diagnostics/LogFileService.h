// LogFileService: small time-stamped text files that scripts keep under the
// persistent data folder, one per name. A name stays inside that folder:
// a rooted name, "..", or a link leading out is refused.
#pragma once

#include <filesystem>
#include <string>

namespace moon::diag {

class LogFileService {
 public:
  LogFileService() = delete;

  static constexpr const char* kSuffix = ".log";
  static constexpr const char* kSeparator = " | ";

  // Appends "<date and time> | <text>\n" (UTF-8, no byte-order mark) to the
  // file of `name`, creating it when missing.
  static void Append(const std::string& text, const std::string& name);
  // The file of a name; ArgumentError for a name that would leave the folder.
  static std::filesystem::path PathOf(const std::string& name);
};

}  // namespace moon::diag
