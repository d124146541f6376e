// ResourceFileEntry: one file of the update manager's file list, as the
// download jobs see it: its name, its size in bytes (0 or less: unknown) and
// its MD5 digest in hexadecimal (empty: not listed). A download is checked
// against both before it replaces anything.
#pragma once

#include <cstdint>
#include <string>

namespace moon::res {

struct ResourceFileEntry {
  std::string name;
  int64_t size = 0;
  std::string md5;
};

}  // namespace moon::res
