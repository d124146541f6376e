// moonport-pack: turns a folder of Lua scripts and data files into the tree
// the client's update check fetches (layout in ServerTree.h).
//
//   moonport-pack SRC OUT
//   moonport-pack --archive SRC OUT.bundle
//   moonport-pack --bundles SRC OUT
//
// The second form packs the same files into one bundle-of-entries archive
// (each entry an LZ4 chunk stream, named by its path below SRC), which the
// development server serves as any other file. The third adds asset
// bundles built from SRC, with their asset list, to the tree in OUT
// (PackBundles.h).
//
// Scripts are encrypted with the script cipher settings the client reads
// (its settings.json in MOON_STREAMING_ASSETS_PATH, the MOON_ environment
// overrides); data files are copied as they are. Every file is written to a
// temporary name beside its target and renamed over it, so an interrupted
// run never leaves a half-written file under a listed name.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "PackBundles.h"
#include "PackOutput.h"
#include "ServerTree.h"
#include "app/StringConstants.h"
#include "core/FileBytes.h"
#include "core/TextEncoding.h"
#include "engine/log/Debug.h"
#include "resources/AesCrypto.h"
#include "resources/BundleArchive.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;
using moon::tools::WriteFile;
using moon::tools::WriteText;

struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

bool Contains(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return true;
}

// The list keeps a name as it stands up to "|" and the client trims the
// local path, so a name must survive both unchanged.
void CheckName(const std::string& name) {
  if (name.find_first_of("|\r\n") != std::string::npos)
    throw PackError("file name \"" + name + "\" holds a \"|\" or a line break, which the file list cannot carry");
  if (std::isspace(static_cast<unsigned char>(name.front())) || std::isspace(static_cast<unsigned char>(name.back())))
    throw PackError("file name \"" + name + "\" starts or ends with white space, which the client trims");
  if (moon::core::TextEncoding::SanitizeUtf8(name) != name)
    throw PackError("file name \"" + name + "\" is not valid UTF-8");
  if (name == moon::tools::kFileListName)
    throw PackError(std::string("a source file may not be named ") + moon::tools::kFileListName +
                    ": that name is the file list's");
}

std::vector<std::string> CollectNames(const fs::path& src) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(src); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path relative = it->path().lexically_relative(src);
    if (it->is_symlink()) throw PackError("links are not packed: " + relative.string());
    if (it->is_directory()) continue;
    if (!it->is_regular_file()) throw PackError("not a regular file: " + relative.string());
    names.push_back(relative.generic_string());
    CheckName(names.back());
  }
  std::sort(names.begin(), names.end());
  return names;
}

Bytes ReadAll(const fs::path& path) { return moon::core::ReadFileBytes(path.string(), "source file"); }

// The cipher reads its input as UTF-8 and would replace bad bytes.
void CheckScript(const std::string& name, const Bytes& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (moon::core::TextEncoding::SanitizeUtf8(text) != text)
    throw PackError("script " + name + " is not valid UTF-8 text");
}

std::string KeyValueMap(const std::string& key, const std::string& value) {
  nlohmann::json map = nlohmann::json::array();
  map.push_back({{moon::tools::kMapKeyMember, key}, {moon::tools::kMapValueMember, value}});
  return map.dump(2) + "\n";
}

// The bytes the client gets for a source file: scripts encrypted.
Bytes ClientBytes(const fs::path& src, const std::string& name, const Bytes& key, const Bytes& iv,
                  std::size_t& scripts) {
  Bytes bytes = ReadAll(src / name);
  if (name.ends_with(moon::tools::kScriptSuffix)) {
    CheckScript(name, bytes);  // again: the file may have changed since
    std::optional<Bytes> cipher = moon::res::AesCrypto::Encrypt(bytes, key, iv);
    if (!cipher) throw PackError("cannot encrypt " + name);
    bytes = std::move(*cipher);
    ++scripts;
  }
  return bytes;
}

void PackArchive(const fs::path& srcArg, const fs::path& outArg) {
  if (!fs::is_directory(srcArg)) throw PackError("source is not a folder: " + srcArg.string());
  if (fs::is_directory(outArg)) throw PackError("output is a folder: " + outArg.string());
  const fs::path src = fs::canonical(srcArg);
  const std::vector<std::string> names = CollectNames(src);
  const Bytes& key = moon::app::StringConstants::cipherKey();
  const Bytes& iv = moon::app::StringConstants::cipherIv();
  for (const std::string& name : names)
    if (name.ends_with(moon::tools::kScriptSuffix)) CheckScript(name, ReadAll(src / name));
  std::vector<moon::res::BundleEntrySource> sources;
  std::size_t scripts = 0;
  for (const std::string& name : names) sources.push_back({name, ClientBytes(src, name, key, iv, scripts), {}});
  const std::int64_t length = moon::res::BundleArchiveIo::Pack(outArg.string(), sources);
  std::printf("packed %zu files (%zu scripts) into %s (%lld bytes)\n", names.size(), scripts,
              outArg.string().c_str(), static_cast<long long>(length));
}

void Pack(const fs::path& srcArg, const fs::path& outArg) {
  if (!fs::is_directory(srcArg)) throw PackError("source is not a folder: " + srcArg.string());
  if (fs::exists(outArg) && !fs::is_directory(outArg))
    throw PackError("output exists and is not a folder: " + outArg.string());
  const fs::path src = fs::canonical(srcArg);
  const fs::path out = fs::weakly_canonical(outArg);
  if (Contains(src, out) || Contains(out, src))
    throw PackError("source and output folders must not lie inside each other");

  const std::vector<std::string> names = CollectNames(src);
  if (names.empty()) throw PackError("source folder holds no files: " + src.string());
  // Fails here, before anything is written, when the settings are bad.
  const Bytes& key = moon::app::StringConstants::cipherKey();
  const Bytes& iv = moon::app::StringConstants::cipherIv();

  const std::string files = std::string(moon::tools::kVersionPath) + "/" + moon::tools::kFileFolder;
  std::string list;
  std::size_t scripts = 0;
  // Every script is checked before the first write, so bad input leaves OUT as it was.
  for (const std::string& name : names)
    if (name.ends_with(moon::tools::kScriptSuffix)) CheckScript(name, ReadAll(src / name));
  for (const std::string& name : names) {
    const Bytes bytes = ClientBytes(src, name, key, iv, scripts);
    WriteFile(out, files + name, bytes);
    list += name + "|" + moon::tools::Client::Md5Hex(bytes) + "\n";
  }
  WriteText(out, files + moon::tools::kFileListName, list);
  WriteText(out, moon::tools::kVersionMapName,
            KeyValueMap(moon::app::StringConstants::GetA(), moon::tools::kVersionPath));
  WriteText(out, moon::tools::kAssetPrefixMapName, KeyValueMap(moon::tools::kPlatformName, ""));
  std::printf("packed %zu files (%zu scripts) into %s\n", names.size(), scripts, out.string().c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const bool archive = argc == 4 && std::string_view(argv[1]) == "--archive";
  const bool bundles = argc == 4 && std::string_view(argv[1]) == "--bundles";
  if (!archive && !bundles && (argc != 3 || std::string_view(argv[1]).starts_with("-"))) {
    std::fprintf(stderr,
                 "usage: moonport-pack SRC OUT\n       moonport-pack --archive SRC OUT.bundle\n"
                 "       moonport-pack --bundles SRC OUT\n");
    return 2;
  }
  // Cipher failures are reported here, not as engine log lines.
  moon::engine::Debug::SetConsoleOutput(false);
  try {
    if (archive) {
      PackArchive(argv[2], argv[3]);
    } else if (bundles) {
      const int count = moon::tools::PackBundles(argv[2], argv[3]);
      std::printf("packed %d asset bundles into %s\n", count, argv[3]);
    } else {
      Pack(argv[1], argv[2]);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "moonport-pack: %s\n", e.what());
    return 1;
  }
  return 0;
}
