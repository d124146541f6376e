// ResourceListTable: a resource list (version text and entries by name) and
// its file form, indented JSON in UTF-8:
//   {"versionText": "...", "entries": {"<name>": {"name": ..., "attributeText": ...,
//    "stamp": ..., "size": ..., "number": ..., "assetPaths": [...], "dependencies": [...]}}}
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "resources/ResourceListEntry.h"

namespace moon::res {

struct ResourceListTable {
  // File name of a saved list: the name and this suffix.
  static constexpr const char* kFileSuffix = ".json";

  std::string versionText;
  std::map<std::string, ResourceListEntry> entries;

  // Adds the entry unless the name is present; a present name is logged as
  // an error and the first entry kept. Never throws.
  void Add(const std::string& name, ResourceListEntry entry);
  void Clear();

  // Two spaces per level.
  std::string ToJson() const;
  // None for an empty text; FormatError for text that is not such a list.
  static std::optional<ResourceListTable> FromJson(std::string_view text);

  // The list in the file at `path`; none when the file is empty. IoError when
  // it cannot be read, FormatError when it is not a list.
  static std::optional<ResourceListTable> Load(const std::filesystem::path& path);
  // Writes `table` to folder/(name + suffix), creating the folder. The file
  // is replaced whole: a crash mid-write leaves the old list. ArgumentError
  // for a name that would leave the folder.
  static void Save(const ResourceListTable& table, const std::filesystem::path& folder, std::string_view name);
};

}  // namespace moon::res
