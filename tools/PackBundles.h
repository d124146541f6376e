// The asset bundles moonport-pack builds from a folder (moonport-pack
// --bundles SRC OUT). SRC holds the manifest bundles.json,
//   {"bundles": {"<name>": {"dependencies": ["<name>", ...]}, ...}}
// and one folder per bundle named there; each file in a bundle's folder is
// one asset, named by its file name without its last extension. A file
// ending in ".prefab.json" is a prefab described as JSON,
//   {"name": ..., "tag": ..., "layer": ..., "active": ...,
//    "transform": {<field>: <value>}, "components": [{"type": "UnityEngine.Light",
//    "fields": {<field>: <value>}}], "children": [<the same>, ...]}
// with the components' declared fields (a vector or colour as an array of
// numbers; references cannot be written); every other file is raw bytes.
//
// Written below OUT/<version path>/: assets/<name>.bundle, each bundle's
// image as an LZ4 chunk stream as the client's asset list sync fetches it;
// assets/assetlist.json, the asset list with every bundle's stamp, size,
// asset paths and dependencies (the client's manifest of its bundles); and
// the script lists the client's preparation reads before it (both listing
// bundles.json, kept under the same name).
#pragma once

#include <filesystem>
#include <stdexcept>

namespace moon::tools {

struct BundlePackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns the number of bundles written.
int PackBundles(const std::filesystem::path& src, const std::filesystem::path& out);

}  // namespace moon::tools
