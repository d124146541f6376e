// ResourceListEntry: one file or asset bundle of a resource list: its name,
// a free attribute text, the content stamp and size, the assets it holds
// and the entries it depends on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace moon::res {

struct ResourceListEntry {
  std::string name;
  std::string attributeText;
  std::int64_t stamp = 0;
  std::int64_t size = 0;
  std::int32_t number = 0;
  std::vector<std::string> assetPaths;
  std::vector<std::string> dependencies;

  ResourceListEntry() = default;
  // Without asset paths the entry holds one asset: itself.
  ResourceListEntry(std::string name, std::string attributeText, std::int64_t stamp, std::int64_t size,
                    std::int32_t number, std::vector<std::string> assetPaths, std::vector<std::string> dependencies)
      : name(std::move(name)),
        attributeText(std::move(attributeText)),
        stamp(stamp),
        size(size),
        number(number),
        assetPaths(std::move(assetPaths)),
        dependencies(std::move(dependencies)) {
    if (this->assetPaths.empty()) this->assetPaths.push_back(this->name);
  }

  bool operator==(const ResourceListEntry&) const = default;
};

}  // namespace moon::res
