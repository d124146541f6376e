/*
 * Turns a resource list into indented JSON text and back, and moves that text to and from disk.
 * Save goes through ToJson and Load through FromJson, so the two conversions must keep the same
 * member names. Reading tolerates absent members but is strict about shapes: an empty or null text
 * gives none, while other text that is not such a list ends in a FormatError.
 */
#include "resources/ResourceListTable.h"

#include <nlohmann/json.hpp>

#include "core/Exception.h"
#include "core/FileBytes.h"
#include "core/PathGuard.h"
#include "engine/log/Debug.h"

namespace moon::res {

namespace {

using Json = nlohmann::ordered_json;
using engine::Debug;

// Beside the list until it is complete; never a list name.
constexpr const char* kPartSuffix = ".part~";

Json EntryJson(const ResourceListEntry& entry) {
  return Json{{"name", entry.name},
              {"attributeText", entry.attributeText},
              {"stamp", entry.stamp},
              {"size", entry.size},
              {"number", entry.number},
              {"assetPaths", entry.assetPaths},
              {"dependencies", entry.dependencies}};
}

// Members that are missing keep their defaults, as a lenient reader does.
template <class T>
void ReadMember(const Json& object, const char* name, T& field) {
  // A JSON null counts as missing. A value of the wrong type makes get_to throw a Json exception,
  // which FromJson turns into a FormatError.
  auto it = object.find(name);
  if (it != object.end() && !it->is_null()) it->get_to(field);
}

ResourceListEntry EntryFrom(const Json& object) {
  if (!object.is_object()) throw core::FormatError("a resource list entry is not an object");
  // Default construction skips the rule that an entry without asset paths holds itself, so an
  // entry read without assetPaths keeps an empty list.
  ResourceListEntry entry;
  ReadMember(object, "name", entry.name);
  ReadMember(object, "attributeText", entry.attributeText);
  ReadMember(object, "stamp", entry.stamp);
  ReadMember(object, "size", entry.size);
  ReadMember(object, "number", entry.number);
  ReadMember(object, "assetPaths", entry.assetPaths);
  ReadMember(object, "dependencies", entry.dependencies);
  return entry;
}

}  // namespace

void ResourceListTable::Add(const std::string& name, ResourceListEntry entry) {
  try {
    if (entries.contains(name)) {
      Debug::LogError("Resource list entry already present: " + entry.attributeText + " | " + name);
      return;
    }
    // The name is known to be free here, so this inserts. The entry is moved only now because the
    // message above still reads it.
    entries.emplace(name, std::move(entry));
  } catch (const std::exception& error) {
    Debug::LogError("Resource list entry not added: " + name + " (" + error.what() + ")");
  }
}

void ResourceListTable::Clear() {
  versionText.clear();
  entries.clear();
}

std::string ResourceListTable::ToJson() const {
  Json list = Json::object();
  // The map iterates in name order and ordered_json keeps insertion order, so equal tables give
  // identical text.
  for (const auto& [name, entry] : entries) list[name] = EntryJson(entry);
  return Json{{"versionText", versionText}, {"entries", std::move(list)}}.dump(2);
}

std::optional<ResourceListTable> ResourceListTable::FromJson(std::string_view text) {
  if (text.empty()) return std::nullopt;
  try {
    const Json json = Json::parse(text);
    if (json.is_null()) return std::nullopt;
    if (!json.is_object()) throw core::FormatError("a resource list is not an object");
    ResourceListTable table;
    ReadMember(json, "versionText", table.versionText);
    auto entries = json.find("entries");
    if (entries != json.end() && !entries->is_null()) {
      if (!entries->is_object()) throw core::FormatError("the entries of a resource list are not an object");
      for (const auto& [name, value] : entries->items()) table.entries.insert_or_assign(name, EntryFrom(value));
    }
    return table;
  } catch (const Json::exception& error) {
    // Only the library's errors are wrapped; the FormatErrors thrown above pass through with their
    // own text.
    throw core::FormatError(std::string("not a resource list: ") + error.what());
  }
}

std::optional<ResourceListTable> ResourceListTable::Load(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = core::ReadFileBytes(path.string(), "resource list");
  return FromJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void ResourceListTable::Save(const ResourceListTable& table, const std::filesystem::path& folder,
                             std::string_view name) {
  // The join comes first, so a refused name throws before a folder is created. The name "list"
  // becomes list.json.
  const std::filesystem::path path = core::PathGuard::Join(folder, std::string(name) + kFileSuffix);
  std::filesystem::create_directories(path.parent_path());
  const std::string text = table.ToJson();
  core::ReplaceFileBytes(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, kPartSuffix);
}

}  // namespace moon::res
