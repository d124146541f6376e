// IncludeLayout: the layer table of src/ and the check that every quoted
// include points down it and never into another layer's detail/ folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace moon::layout {

// One `#include "..."` as written: the including file (relative to src/),
// its line and the quoted path.
struct Include {
  std::string file;
  int line = 0;
  std::string path;
};

// The layer a path under src/ belongs to (its folder prefix, e.g.
// "lua/native/sproto"), or empty when it is in none of the table's layers.
std::string_view LayerOf(std::string_view path);
// Rank in the layer table; a layer may include only its own rank and below.
// -1 for a path in no layer.
int RankOf(std::string_view layer);

// Every refused include, one message each naming file, line and include.
std::vector<std::string> CheckIncludes(const std::vector<Include>& includes);

// Every quoted include of the .h/.hpp/.c/.cpp files under `srcRoot`.
std::vector<Include> ReadIncludes(const std::filesystem::path& srcRoot);

}  // namespace moon::layout
