/*
 * Builds asset bundles from a source folder and writes them together with the lists that describe
 * them. PackBundles reads the manifest first and settles bundle names, folders and dependencies
 * before the first write. It then turns each bundle's files into entries, encodes and compresses
 * them, writes the result and records its stamp and size in the asset list. A JSON prefab goes
 * through a temporary object tree, which Build fills recursively and the prefab encoder turns into
 * bytes. The lists are written after the bundles they name. Bad input ends the run with an
 * exception.
 */
#include "PackBundles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PackOutput.h"
#include "ServerTree.h"
#include "core/FileBytes.h"
#include "core/Md5.h"
#include "engine/assets/AssetBundleFormat.h"
#include "engine/assets/PrefabFormat.h"
#include "engine/scene/ComponentFactory.h"
#include "resources/Lz4ChunkStream.h"
#include "resources/ResourceListTable.h"

namespace fs = std::filesystem;

namespace moon::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;
using engine::AssetBundleFormat;

// Names both the file read from SRC and the copy published below the version path, which the
// script lists refer to.
constexpr const char* kManifestName = "bundles.json";
constexpr const char* kPrefabSuffix = ".prefab.json";

// Being noreturn lets a branch that only fails, as the last one in FieldFromJson, stand without a
// return value.
[[noreturn]] void Fail(const std::string& what) { throw BundlePackError(what); }

// Images and sounds are stored as the engine's own asset types, the rest as
// raw bytes (text assets).
AssetBundleFormat::Kind KindOfFile(std::string extension) {
  // The cast matters because tolower is undefined for negative char values, which bytes above 127
  // can be.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "png" || extension == "jpg" || extension == "jpeg") return AssetBundleFormat::Kind::Texture;
  if (extension == "wav" || extension == "ogg") return AssetBundleFormat::Kind::Audio;
  return AssetBundleFormat::Kind::Bytes;
}

// Accepts JSON integers as well as fractions, so 1 and 1.0 both work for a float field.
float Number(const Json& value, const std::string& where) {
  if (!value.is_number()) Fail(where + ": a number was expected");
  return value.get<float>();
}

// The length must match exactly: a Vector3 given two or four numbers is refused, not padded or
// cut.
std::vector<float> Numbers(const Json& value, std::size_t count, const std::string& where) {
  if (!value.is_array() || value.size() != count)
    Fail(where + ": an array of " + std::to_string(count) + " numbers was expected");
  std::vector<float> out;
  for (const Json& item : value) out.push_back(Number(item, where));
  return out;
}

// The value for a field whose current value shows its kind.
engine::FieldValue FieldFromJson(const engine::FieldValue& current, const Json& value, const std::string& where) {
  // Only the type of the current value matters; its content is ignored. The lambda is compiled
  // once per alternative of the variant, and the matching branch checks the JSON before converting
  // it.
  return std::visit(
      [&](const auto& v) -> engine::FieldValue {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          if (!value.is_boolean()) Fail(where + ": true or false was expected");
          return value.get<bool>();
        } else if constexpr (std::is_same_v<V, int>) {
          // A number written with a fraction, even 2.0, is not an integer to the JSON library and
          // is refused here.
          if (!value.is_number_integer()) Fail(where + ": an integer was expected");
          return value.get<int>();
        } else if constexpr (std::is_same_v<V, float>) {
          return Number(value, where);
        } else if constexpr (std::is_same_v<V, std::string>) {
          if (!value.is_string()) Fail(where + ": a string was expected");
          return value.get<std::string>();
        } else if constexpr (std::is_same_v<V, engine::Vector3>) {
          auto n = Numbers(value, 3, where);
          return engine::Vector3(n[0], n[1], n[2]);
        } else if constexpr (std::is_same_v<V, engine::Vector4>) {
          auto n = Numbers(value, 4, where);
          return engine::Vector4(n[0], n[1], n[2], n[3]);
        } else if constexpr (std::is_same_v<V, engine::Quaternion>) {
          auto n = Numbers(value, 4, where);
          return engine::Quaternion(n[0], n[1], n[2], n[3]);
        } else if constexpr (std::is_same_v<V, engine::Color>) {
          auto n = Numbers(value, 4, where);
          return engine::Color(n[0], n[1], n[2], n[3]);
        } else {
          // Reached by every field type not handled above, so a new alternative in FieldValue
          // fails here until it gets its own branch.
          Fail(where + ": references cannot be written in a prefab source");
        }
      },
      current);
}

// A null value, which the callers pass for a missing member, leaves the component as it was
// created. Fields are set in the sorted order of their names, since the JSON object does not keep
// the order of the source, so no field may rely on being written after another.
void SetFields(engine::Component& component, const Json& fields, const std::string& where) {
  if (fields.is_null()) return;
  if (!fields.is_object()) Fail(where + ": \"fields\" must be an object");
  const auto declared = engine::ComponentFactory::FieldsOf(component.GetType());
  for (const auto& [name, value] : fields.items()) {
    auto it = std::find_if(declared.begin(), declared.end(), [&](const auto& f) { return f->name == name; });
    if (it == declared.end()) Fail(where + ": " + component.GetType().FullName() + " has no field '" + name + "'");
    (*it)->set(component, FieldFromJson((*it)->get(component), value, where + "." + name));
  }
}

// `made` keeps the children alive until the tree is encoded.
void Build(engine::GameObject& go, const Json& source, const std::string& where,
           std::vector<std::shared_ptr<engine::GameObject>>& made) {
  if (!source.is_object()) Fail(where + ": an object was expected");
  // A missing member takes the default given here; a tag that is not a string makes value() throw
  // instead.
  go.SetTag(source.value("tag", std::string("Untagged")));
  const int layer = source.value("layer", 0);
  // Layers run from 0 to 31, so 31 passes and 32 fails.
  if (layer < 0 || layer > 31) Fail(where + ": layer " + std::to_string(layer) + " is out of range");
  go.SetLayer(layer);
  go.SetActiveSelfQuietly(source.value("active", true));
  SetFields(go.transformRef(), source.value("transform", Json()), where + ".transform");
  for (const Json& c : source.value("components", Json::array())) {
    const std::string type = c.value("type", std::string());
    const core::TypeInfo* info = engine::ComponentFactory::Find(type);
    if (!info) Fail(where + ": unknown component type '" + type + "'");
    // The component must exist before its fields are read, because SetFields learns each field's
    // type from the live component.
    auto component = engine::ComponentFactory::Add(go, *info);
    SetFields(*component, c.value("fields", Json()), where + "." + type);
  }
  // Counts only for error texts, giving places such as
  // "ui/lamp.prefab.json.children[0].children[2]".
  int index = 0;
  for (const Json& child : source.value("children", Json::array())) {
    const std::string childWhere = where + ".children[" + std::to_string(index++) + "]";
    if (!child.is_object() || !child.contains("name") || !child["name"].is_string()) Fail(childWhere + ": needs a name");
    auto object = engine::GameObject::CreateAsset(child["name"].get<std::string>());
    object->transform()->SetParent(go.transform(), false);
    made.push_back(object);
    Build(*object, child, childWhere, made);
  }
}

Bytes PrefabFromJson(const Bytes& text, const std::string& where) {
  // With exceptions switched off, a syntax error yields a discarded value, which the next line
  // reports with the file's path.
  const Json source = Json::parse(text.begin(), text.end(), nullptr, false);
  if (source.is_discarded() || !source.is_object()) Fail(where + ": not a JSON object");
  auto root = engine::GameObject::CreateAsset(source.value("name", std::string()));
  if (root->name().empty()) Fail(where + ": the prefab needs a name");
  std::vector<std::shared_ptr<engine::GameObject>> made;
  Build(*root, source, where, made);
  return engine::PrefabFormat::Encode(*root);
}

// Positive and stable: the client compares stamps to find changed bundles.
std::int64_t Stamp(const Bytes& body) {
  // Takes the first 7 of the 16 digest bytes, highest first. That is 56 bits, so the sign bit of
  // the 64-bit result stays clear. A digest starting 00 00 00 00 00 01 02 gives 1 * 256 + 2 = 258.
  const core::Md5::Digest digest = core::Md5::Hash(body);
  std::int64_t stamp = 0;
  for (int i = 0; i < 7; ++i) stamp = (stamp << 8) | digest[i];
  return stamp;
}

// Depth-first walk in which path holds the names from the start down to the current one. Meeting a
// name already on it is a cycle: a needing b and b needing a reports "a -> b -> a". Every
// dependency must be a key of deps, or at() throws.
void CheckNoCycle(const std::map<std::string, std::vector<std::string>>& deps, const std::string& name,
                  std::vector<std::string>& path) {
  if (std::find(path.begin(), path.end(), name) != path.end()) {
    std::string text;
    for (const auto& n : path) text += n + " -> ";
    Fail("bundle dependency cycle: " + text + name);
  }
  path.push_back(name);
  for (const auto& d : deps.at(name)) CheckNoCycle(deps, d, path);
  // Leaving the name off again lets two bundles share a dependency without it counting as a cycle.
  path.pop_back();
}

}  // namespace

int PackBundles(const fs::path& srcArg, const fs::path& outArg) {
  if (!fs::is_directory(srcArg)) Fail("source is not a folder: " + srcArg.string());
  if (fs::exists(outArg) && !fs::is_directory(outArg)) Fail("output exists and is not a folder: " + outArg.string());
  const fs::path src = fs::canonical(srcArg);
  // The weak form is needed because OUT may not exist yet.
  const fs::path out = fs::weakly_canonical(outArg);
  const Bytes manifestBytes = core::ReadFileBytes((src / kManifestName).string(), "bundle manifest");
  const Json manifest = Json::parse(manifestBytes.begin(), manifestBytes.end(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object() || !manifest.contains("bundles") ||
      !manifest["bundles"].is_object() || manifest["bundles"].empty())
    Fail(std::string(kManifestName) + " must hold a non-empty \"bundles\" object");

  // Being sorted by name, the map fixes the order in which bundles are built and listed, whatever
  // the order in the manifest.
  std::map<std::string, std::vector<std::string>> deps;
  for (const auto& [name, bundle] : manifest["bundles"].items()) {
    // The name serves as a folder below SRC and as part of an output file name, so separators are
    // refused; the leading dot rule also shuts out "." and "..".
    if (name.empty() || name.find_first_of("/\\|") != std::string::npos || name.starts_with("."))
      Fail("bundle name \"" + name + "\" is not a plain file name");
    if (!fs::is_directory(src / name)) Fail("bundle " + name + " has no folder");
    std::vector<std::string> list;
    for (const Json& d : bundle.value("dependencies", Json::array())) {
      if (!d.is_string()) Fail("bundle " + name + ": a dependency must be a bundle name");
      list.push_back(d.get<std::string>());
    }
    deps.emplace(name, std::move(list));
  }
  // Runs once the map is complete, so a bundle may depend on one listed later, and before the
  // cycle check, which looks up every dependency.
  for (const auto& [name, list] : deps)
    for (const auto& d : list)
      if (!deps.contains(d)) Fail("bundle " + name + " depends on " + d + ", which the manifest does not list");
  for (const auto& [name, list] : deps) {
    std::vector<std::string> path;
    CheckNoCycle(deps, name, path);
  }

  const std::string version = std::string(kVersionPath) + "/";
  res::ResourceListTable assets;
  assets.versionText = "1";
  // Shared by all bundles, so asset names must be unique across the whole run: star.png in one
  // bundle and star.wav in another collide.
  std::set<std::string> shortNames;
  for (const auto& [name, list] : deps) {
    std::vector<AssetBundleFormat::Entry> entries;
    std::vector<std::string> paths;
    std::vector<fs::path> files;
    for (const auto& item : fs::recursive_directory_iterator(src / name)) {
      // Tested first because is_regular_file follows links and would accept a link to a file.
      if (item.is_symlink()) Fail("links are not packed: " + item.path().string());
      if (item.is_regular_file()) files.push_back(item.path());
    }
    // Directory iteration has no fixed order; sorting keeps it from changing the image and with it
    // the stamp.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::string relative = file.lexically_relative(src).generic_string();
      std::string fileName = file.filename().string();
      const bool prefab = fileName.ends_with(kPrefabSuffix);
      // Only ".json" is cut, so lamp.prefab.json becomes lamp.prefab, is listed under that path
      // and yields the asset name lamp.
      if (prefab) fileName.resize(fileName.size() - std::string_view(".json").size());
      const std::size_t dot = fileName.rfind('.');
      // A dot in first place would leave an empty asset name, as in ".prefab.json" or ".hidden".
      if (dot == std::string::npos || dot == 0) Fail(relative + ": an asset file needs an extension");
      AssetBundleFormat::Entry entry;
      entry.name = fileName.substr(0, dot);
      if (!shortNames.insert(entry.name).second) Fail(relative + ": the asset name " + entry.name + " is taken");
      const Bytes bytes = core::ReadFileBytes(file.string(), "asset");
      entry.kind = prefab ? AssetBundleFormat::Kind::Prefab : KindOfFile(fileName.substr(dot + 1));
      entry.bytes = prefab ? PrefabFromJson(bytes, relative) : bytes;
      entries.push_back(std::move(entry));
      // The path the client's short-name index reads the asset name from.
      paths.push_back(fs::path(relative).parent_path().generic_string() + "/" + fileName);
    }
    if (entries.empty()) Fail("bundle " + name + " holds no file");
    const Bytes image = AssetBundleFormat::Encode(entries);
    const Bytes body = res::Lz4ChunkCompress(image);
    WriteFile(out, version + Client::kAssetFolder + name + Client::kRemoteSuffix, body);
    // Stamp and size describe the compressed body, the bytes the client downloads, not the image
    // inside it.
    assets.Add(name, res::ResourceListEntry(name, "", Stamp(body), static_cast<std::int64_t>(body.size()), 0,
                                            std::move(paths), list));
  }
  WriteText(out, version + Client::kAssetFolder + Client::kAssetListName, assets.ToJson());

  // The preparation reads a script list before the asset list; it carries
  // the manifest, so it is never empty.
  const Bytes manifestBody = res::Lz4ChunkCompress(manifestBytes);
  // Holds the manifest's bytes as read from SRC, compressed but not rewritten from the parsed
  // JSON.
  WriteFile(out, version + kManifestName, manifestBody);
  res::ResourceListTable scripts;
  scripts.versionText = "1";
  scripts.Add(kManifestName, res::ResourceListEntry(kManifestName, "", Stamp(manifestBody),
                                                    static_cast<std::int64_t>(manifestBody.size()), 0, {}, {}));
  // Both script lists get the same content, so either one names the same single file and stamp.
  WriteText(out, version + Client::kFolderC + Client::kScriptListFirstInstall, scripts.ToJson());
  WriteText(out, version + Client::kFolderB + Client::kScriptListUpdate, scripts.ToJson());
  // Equals the number written, as each listed bundle is either written or ends the run with an
  // exception.
  return static_cast<int>(deps.size());
}

}  // namespace moon::tools
