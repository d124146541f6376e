// The layout of the tree the client fetches from its server, as the packer
// writes it and the client's update manager builds its URLs:
//
//   version.json              [{"Key": build key, "Value": version path}]
//   assetprefix.json          [{"Key": platform name, "Value": asset prefix}]
//   <version path>/res/files.txt   one "name|MD5\n" line per file, MD5 upper case
//   <version path>/res/<name>      the files; scripts AES-encrypted
#pragma once

namespace moon::tools {

inline constexpr const char* kVersionMapName = "version.json";
inline constexpr const char* kAssetPrefixMapName = "assetprefix.json";
inline constexpr const char* kMapKeyMember = "Key";
inline constexpr const char* kMapValueMember = "Value";
// Server folder of this build's resources.
inline constexpr const char* kVersionPath = "1.0";
// Folder of the checked files below the version path.
inline constexpr const char* kFileFolder = "res";
inline constexpr const char* kFileListName = "files.txt";
// First member of the game's platform enumeration.
inline constexpr const char* kPlatformName = "Android";
inline constexpr const char* kScriptSuffix = ".lua";

}  // namespace moon::tools
