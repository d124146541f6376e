// The layout of the tree the client fetches from its server, as the packer
// writes it; the names are the client's own (ResourceUpdateManager), so the
// two cannot drift apart:
//
//   versions.json                    [{"key": build key, "value": version path}]
//   assetprefix.json                 [{"key": platform name, "value": asset prefix}]
//   <version path>/files/files.txt   one "name|MD5\n" line per file, MD5 upper case
//   <version path>/files/<name>      the files; scripts AES-encrypted
#pragma once

#include "resources/ResourceUpdateManager.h"

namespace moon::tools {

using Client = res::ResourceUpdateManager;

inline constexpr const char* kVersionMapName = Client::kVersionMap;
inline constexpr const char* kAssetPrefixMapName = Client::kAssetPrefixMap;
inline constexpr const char* kMapKeyMember = Client::kMapKey;
inline constexpr const char* kMapValueMember = Client::kMapValue;
// Server folder of this build's resources.
inline constexpr const char* kVersionPath = "1.0";
// Folder of the checked files below the version path, with its slash.
inline constexpr const char* kFileFolder = Client::kFileFolder;
inline constexpr const char* kFileListName = Client::kListName;
inline constexpr const char* kPlatformName = Client::kPlatformName;
inline constexpr const char* kScriptSuffix = ".lua";

}  // namespace moon::tools
