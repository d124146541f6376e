#include "lua/runtime/ScriptLoader.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/Exception.h"
#include "core/FileBytes.h"
#include "engine/assets/AssetBundle.h"
#include "engine/assets/TextAsset.h"
#include "lua/runtime/LuaOptions.h"
#include "lua/runtime/StringBuilderCache.h"

namespace moon::lua {
namespace {

// Suffix tests are ordinal: script names are byte strings, and a
// culture-aware comparison would make lookups depend on the device locale.
bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string_view WithoutScriptSuffix(std::string_view name) {
  static_assert(ScriptLoader::kScriptSuffix.size() == 4, "the suffix is a four-character text");
  if (EndsWith(name, ScriptLoader::kScriptSuffix)) name.remove_suffix(ScriptLoader::kScriptSuffix.size());
  return name;
}

bool IsRooted(const std::string& name) { return std::filesystem::path(name).is_absolute(); }

// A file, not a folder; a path that cannot be examined counts as absent.
bool FileExists(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

// Appends `text` to `out` with every `placeholder` replaced by `value`, in one
// pass, so a value that itself contains the placeholder is left alone.
void AppendReplacing(std::string& out, std::string_view text, std::string_view placeholder, std::string_view value) {
  std::size_t start = 0;
  for (std::size_t hit = text.find(placeholder); hit != std::string_view::npos;
       hit = text.find(placeholder, start)) {
    out.append(text, start, hit - start).append(value);
    start = hit + placeholder.size();
  }
  out.append(text, start);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

ScriptLoader::ScriptLoader(Passkey) {}

ScriptLoader::~ScriptLoader() = default;

std::shared_ptr<ScriptLoader>& ScriptLoader::InstanceSlot() {
  // Main thread only, as every use of the loader.
  static std::shared_ptr<ScriptLoader> instance;
  return instance;
}

std::shared_ptr<ScriptLoader> ScriptLoader::Instance() {
  auto& slot = InstanceSlot();
  if (!slot) Create<ScriptLoader>();
  return slot;
}

void ScriptLoader::SetInstance(std::shared_ptr<ScriptLoader> loader) { InstanceSlot() = std::move(loader); }

const std::string& ScriptLoader::ConfiguredText() { return LuaOptions::platformFolder; }

bool ScriptLoader::AddSearchPath(const std::string& path, bool front) {
  if (std::find(searchPaths_.begin(), searchPaths_.end(), path) != searchPaths_.end()) return false;
  searchPaths_.insert(front ? searchPaths_.begin() : searchPaths_.end(), path);
  return true;
}

bool ScriptLoader::RemoveSearchPath(const std::string& path) {
  auto it = std::find(searchPaths_.begin(), searchPaths_.end(), path);
  if (it == searchPaths_.end()) return false;
  searchPaths_.erase(it);
  return true;
}

std::string ScriptLoader::GetPackagePath() const {
  std::string text = StringBuilderCache::Acquire(256);
  text.append(kPackagePathPrefix);
  for (const auto& path : searchPaths_) text.append(path).push_back(';');
  return StringBuilderCache::GetStringAndRelease(std::move(text));
}

void ScriptLoader::AddBundle(const std::string& name, std::shared_ptr<engine::AssetBundle> bundle) {
  bundles_[name] = std::move(bundle);
}

std::optional<std::string> ScriptLoader::FindFile(const std::string& name) const {
  if (name.empty()) return std::string();
  if (IsRooted(name)) return EndsWith(name, kScriptSuffix) ? name : name + std::string(kScriptSuffix);
  std::string_view stem = WithoutScriptSuffix(name);
  std::string candidate = StringBuilderCache::Acquire(256);
  for (const auto& pattern : searchPaths_) {
    candidate.clear();
    AppendReplacing(candidate, pattern, kNamePlaceholder, stem);
    if (FileExists(candidate)) return StringBuilderCache::GetStringAndRelease(std::move(candidate));
  }
  StringBuilderCache::Release(std::move(candidate));
  return std::nullopt;
}

std::optional<ScriptLoader::Bytes> ScriptLoader::ReadFile(const std::string& name) {
  if (bundleMode_) return ReadFromBundle(name);
  auto path = FindFile(name);
  if (!path || path->empty() || !FileExists(*path)) return std::nullopt;
  return core::ReadFileBytes(*path, "script file");
}

std::pair<std::string, std::string> ScriptLoader::BundleLocation(std::string_view name) {
  std::string key(kBundlePrefix);
  std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos && slash > 0) {
    key.append(kBundleSeparator);
    for (char c : name.substr(0, slash)) key.push_back(AsciiLower(c));
    std::replace(key.begin(), key.end(), '/', '_');
    name.remove_prefix(slash + 1);
  }
  std::string asset(name);
  if (!EndsWith(asset, kScriptSuffix)) asset.append(kScriptSuffix);
  asset.append(kAssetSuffix);
  return {std::move(key), std::move(asset)};
}

std::optional<ScriptLoader::Bytes> ScriptLoader::ReadFromBundle(const std::string& name) {
  auto [key, assetName] = BundleLocation(name);
  auto it = bundles_.find(key);
  if (it == bundles_.end() || it->second == nullptr || it->second->IsNullEquivalent()) return std::nullopt;
  auto asset = it->second->LoadTextAsset(assetName);
  if (asset == nullptr) return std::nullopt;
  Bytes bytes = asset->bytes();
  // The bundle keeps loaded assets only weakly: dropping the one reference
  // unloads the asset, so script sources do not stay in memory.
  asset.reset();
  return bytes;
}

std::string ScriptLoader::FindFileError(const std::string& name) {
  if (IsRooted(name)) return name;
  std::string_view stem = WithoutScriptSuffix(name);
  std::string text = StringBuilderCache::Acquire(256);
  // The line text itself holds no placeholder, so replacing inside each path
  // is replacing in the whole text.
  for (const auto& path : searchPaths_) {
    text.append("\n\tno file '");
    AppendReplacing(text, path, kNamePlaceholder, stem);
    text.push_back('\'');
  }
  if (bundleMode_) {
    // The bundle named after the directory as the script wrote it.
    std::string bundleText(kBundlePrefix);
    if (stem.find('/', 1) != std::string_view::npos) {
      std::string directory(stem.substr(0, stem.rfind('/')));
      std::replace(directory.begin(), directory.end(), '/', '_');
      bundleText.append(kBundleSeparator).append(directory);
    }
    text.append("\n\tno asset '").append(stem).append("' in bundle '").append(bundleText).push_back('\'');
  }
  return StringBuilderCache::GetStringAndRelease(std::move(text));
}

void ScriptLoader::Dispose() {
  auto& slot = InstanceSlot();
  if (!slot) return;
  // Keeps this loader alive to the end of the call when the slot held the
  // last reference. Another loader that is the instance stays the instance.
  std::shared_ptr<ScriptLoader> self;
  if (slot.get() == this) self = std::move(slot);
  searchPaths_.clear();
  for (auto& [key, bundle] : bundles_) {
    if (bundle != nullptr && !bundle->IsNullEquivalent()) bundle->Unload(true);
  }
  bundles_.clear();
}

}  // namespace moon::lua
