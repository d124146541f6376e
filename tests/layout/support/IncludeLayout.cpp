#include "IncludeLayout.h"

#include <array>
#include <fstream>
#include <regex>

namespace moon::layout {
namespace {

struct Layer {
  std::string_view prefix;
  int rank;
};

// Lowest first. Layers of one rank may include each other's public headers;
// folders that don't exist yet keep their place so they are held on arrival.
// Within the system's own code app's framework services sit lowest, samples
// highest: resources < net < sdk < components (the utility table forwards to
// the SDK bridges, components call it) < diagnostics < startup (which
// switches the log file on) < samples.
constexpr std::array kLayers{
    Layer{"core", 0},
    Layer{"platform", 1},
    Layer{"engine", 2},
    Layer{"lua/native/sproto", 3},
    Layer{"lua/native", 4},
    Layer{"lua/interop", 5},
    Layer{"lua/runtime", 6},
    Layer{"bindings", 7},
    Layer{"app", 8},
    Layer{"resources", 9},
    Layer{"net", 10},
    Layer{"sdk", 11},
    Layer{"components", 12},
    Layer{"diagnostics", 13},
    Layer{"startup", 14},
    Layer{"samples", 15},
    Layer{"player", 16},
    Layer{"tools", 16},
};

bool StartsWithFolder(std::string_view path, std::string_view prefix) {
  return path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
         path[prefix.size()] == '/';
}

bool HasDetailFolder(std::string_view path) {
  return path.starts_with("detail/") || path.find("/detail/") != std::string_view::npos;
}

std::string Describe(const Include& inc, std::string_view why) {
  return inc.file + ":" + std::to_string(inc.line) + ": #include \"" + inc.path + "\" " +
         std::string(why);
}

}  // namespace

std::string_view LayerOf(std::string_view path) {
  // The table lists nested layers before their parents, so the first match
  // is the longest prefix.
  for (const Layer& layer : kLayers) {
    if (StartsWithFolder(path, layer.prefix)) return layer.prefix;
  }
  return {};
}

int RankOf(std::string_view layer) {
  for (const Layer& entry : kLayers) {
    if (entry.prefix == layer) return entry.rank;
  }
  return -1;
}

std::vector<std::string> CheckIncludes(const std::vector<Include>& includes) {
  std::vector<std::string> refused;
  for (const Include& inc : includes) {
    const std::string_view from = LayerOf(inc.file);
    if (from.empty()) {
      refused.push_back(Describe(inc, "is in a file outside every layer"));
      continue;
    }
    if (inc.path.find("..") != std::string::npos) {
      refused.push_back(Describe(inc, "climbs out of its folder"));
      continue;
    }
    const std::string_view to = LayerOf(inc.path);
    // A path without a layer prefix is found beside the including file or
    // on its own layer's private path: it stays inside the layer.
    if (to.empty()) continue;
    if (RankOf(to) > RankOf(from)) {
      refused.push_back(Describe(inc, "points up from " + std::string(from) + " to " +
                                          std::string(to)));
    } else if (to != from && HasDetailFolder(inc.path.substr(to.size() + 1))) {
      refused.push_back(Describe(inc, "reaches into the private detail/ of " + std::string(to)));
    }
  }
  return refused;
}

std::vector<Include> ReadIncludes(const std::filesystem::path& srcRoot) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Include> includes;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(srcRoot)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".hpp" && ext != ".c" && ext != ".cpp") continue;
    const std::string file = entry.path().lexically_relative(srcRoot).generic_string();
    std::ifstream in(entry.path());
    std::string text;
    int line = 0;
    std::smatch match;
    while (std::getline(in, text)) {
      ++line;
      if (std::regex_search(text, match, kInclude)) includes.push_back({file, line, match[1]});
    }
  }
  return includes;
}

}  // namespace moon::layout
