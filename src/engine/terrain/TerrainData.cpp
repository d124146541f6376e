/*
 * Stores and edits the sampled maps of a terrain: heights, splat weights, detail densities and
 * trees. Block reads and writes pass one bounds check before touching a map, and reads hand back
 * copies, so edits must go through the setters. Heights stay normalised in storage and are scaled
 * by the terrain size only when read in metres. Changing a resolution, or the splat or detail
 * prototypes, rebuilds the matching maps and discards their contents, so set those first and fill
 * in samples afterwards. Trees refer to their prototypes by index, so prototypes must be set
 * before trees are added.
 */
#include "engine/terrain/TerrainData.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Exception.h"
#include "engine/math/Mathf.h"

namespace moon::engine {

MOON_DEFINE_TYPE(TerrainData, "UnityEngine", EngineObject, Sealed)

namespace {
// Formats a block for error text, for example "3,4 10x20" for x 3, y 4, width 10 and height 20.
std::string Block(int x, int y, int w, int h) {
  return std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h);
}
}  // namespace

// heightRes_ is declared before heights_, so it already holds its default when the grid is sized.
// With no splat prototypes yet, the alpha grid starts with zero layers and no data.
TerrainData::TerrainData() : heights_(heightRes_, heightRes_, 0.0f) { ResetAlphamaps(); }

void TerrainData::SetHeightmapResolution(int resolution) {
  // Doubling the cell count keeps the 2^n + 1 form: a request for 100 steps through 33 and 65 to
  // 129. Requests below 33 give 33, and those above 4097 give 4097.
  int r = 33;
  while (r < 4097 && r < resolution) r = (r - 1) * 2 + 1;
  heightRes_ = r;
  // The grid is replaced even when the resolution comes out unchanged, so the heights are lost in
  // that case too.
  heights_ = Grid<float>(r, r, 0.0f);
}

void TerrainData::SetSize(const Vector3& size) {
  if (size.x <= 0 || size.y <= 0 || size.z <= 0) throw core::ArgumentError("Terrain size must be positive");
  size_ = size;
}

Vector3 TerrainData::heightmapScale() const {
  // There is one cell fewer than samples: 513 samples over 1000 metres give 1000 / 512 = 1.953125
  // metres per cell.
  float cells = static_cast<float>(heightRes_ - 1);
  return {size_.x / cells, size_.y, size_.z / cells};
}

Bounds TerrainData::bounds() const {
  // The limits start inverted so that the first samples replace them; this relies on stored
  // heights lying in 0..1. Every call scans the whole heightmap.
  float lo = 1.0f, hi = 0.0f;
  for (float h : heights_.data) {
    lo = std::min(lo, h);
    hi = std::max(hi, h);
  }
  Bounds b;
  // The box is in the terrain's own space with its corner at the origin. Its y range follows the
  // actual heights, so a flat map gives a box of no thickness.
  b.SetMinMax({0, lo * size_.y, 0}, {size_.x, hi * size_.y, size_.z});
  return b;
}

void TerrainData::CheckBlock(int x, int y, int w, int h, int res, const char* what) const {
  // An empty block passes, even at the far edge where x equals res. With res 513, x 500 and w 20
  // end at 520 and are rejected.
  if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > res || y + h > res)
    throw core::ArgumentError(std::string(what) + ": block " + Block(x, y, w, h) + " is outside the " +
                              std::to_string(res) + "x" + std::to_string(res) + " map");
}

float TerrainData::GetHeight(int x, int y) const {
  x = std::clamp(x, 0, heightRes_ - 1);
  y = std::clamp(y, 0, heightRes_ - 1);
  // The grid takes the row first, so y, which runs along z, comes before x.
  return heights_(y, x) * size_.y;
}

float TerrainData::GetInterpolatedHeight(float x, float y) const {
  float fx = Mathf::Clamp01(x) * (heightRes_ - 1), fy = Mathf::Clamp01(y) * (heightRes_ - 1);
  // The cell index stops at heightRes_ - 2 so that the +1 neighbour exists. At x = 1 with 513
  // samples, fx is 512, x0 is 511 and tx is 1, which lands exactly on the last sample.
  int x0 = std::min(static_cast<int>(fx), heightRes_ - 2), y0 = std::min(static_cast<int>(fy), heightRes_ - 2);
  float tx = fx - x0, ty = fy - y0;
  float a = Mathf::LerpUnclamped(heights_(y0, x0), heights_(y0, x0 + 1), tx);
  float b = Mathf::LerpUnclamped(heights_(y0 + 1, x0), heights_(y0 + 1, x0 + 1), tx);
  return Mathf::LerpUnclamped(a, b, ty) * size_.y;
}

Grid<float> TerrainData::GetHeights(int xBase, int yBase, int width, int height) const {
  CheckBlock(xBase, yBase, width, height, heightRes_, "GetHeights");
  Grid<float> out(height, width);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) out(r, c) = heights_(yBase + r, xBase + c);
  return out;
}

void TerrainData::SetHeights(int xBase, int yBase, const Grid<float>& h) {
  // Checking before the first write means a rejected block leaves the map untouched.
  CheckBlock(xBase, yBase, h.cols, h.rows, heightRes_, "SetHeights");
  for (int r = 0; r < h.rows; ++r)
    for (int c = 0; c < h.cols; ++c) heights_(yBase + r, xBase + c) = Mathf::Clamp01(h(r, c));
}

void TerrainData::ResetAlphamaps() {
  alpha_ = AlphaGrid(alphaRes_, alphaRes_, alphamapLayers());
  // With no layers there is no layer 0 to write to.
  if (alphamapLayers() > 0)
    for (int r = 0; r < alphaRes_; ++r)
      for (int c = 0; c < alphaRes_; ++c) alpha_(r, c, 0) = 1.0f;
}

void TerrainData::SetSplatPrototypes(std::vector<SplatPrototype> prototypes) {
  // The prototypes must be stored first, since ResetAlphamaps takes the layer count from them.
  splats_ = std::move(prototypes);
  ResetAlphamaps();
}

void TerrainData::SetAlphamapResolution(int resolution) {
  // A request for 100 steps through 16, 32 and 64 to 128; anything above 2048 gives 2048.
  int r = 16;
  while (r < 2048 && r < resolution) r *= 2;
  alphaRes_ = r;
  ResetAlphamaps();
}

AlphaGrid TerrainData::GetAlphamaps(int x, int y, int width, int height) const {
  CheckBlock(x, y, width, height, alphaRes_, "GetAlphamaps");
  AlphaGrid out(height, width, alphamapLayers());
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c)
      for (int l = 0; l < out.layers; ++l) out(r, c, l) = alpha_(y + r, x + c, l);
  return out;
}

void TerrainData::SetAlphamaps(int x, int y, const AlphaGrid& maps) {
  CheckBlock(x, y, maps.cols, maps.rows, alphaRes_, "SetAlphamaps");
  // A differing layer count would index past the samples of one of the two grids. The weights
  // themselves are copied as given, without clamping or normalising.
  if (maps.layers != alphamapLayers())
    throw core::ArgumentError("SetAlphamaps: " + std::to_string(maps.layers) + " layers given, the terrain has " +
                              std::to_string(alphamapLayers()));
  for (int r = 0; r < maps.rows; ++r)
    for (int c = 0; c < maps.cols; ++c)
      for (int l = 0; l < maps.layers; ++l) alpha_(y + r, x + c, l) = maps(r, c, l);
}

// Builds new textures on each call, so ones returned earlier don't follow later weight changes.
// Five layers give two textures, the second holding layer 4 in red and zeros elsewhere; no layers
// give an empty list.
std::vector<std::shared_ptr<Texture2D>> TerrainData::alphamapTextures() const {
  std::vector<std::shared_ptr<Texture2D>> out;
  for (int first = 0; first < alphamapLayers(); first += 4) {
    auto t = std::make_shared<Texture2D>(alphaRes_, alphaRes_, TextureFormat::RGBA32, false);
    t->SetName("SplatAlpha " + std::to_string(first / 4));
    std::vector<Color> px(static_cast<size_t>(alphaRes_) * alphaRes_);
    for (int r = 0; r < alphaRes_; ++r)
      for (int c = 0; c < alphaRes_; ++c) {
        float v[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4 && first + k < alphamapLayers(); ++k) v[k] = alpha_(r, c, first + k);
        px[static_cast<size_t>(r) * alphaRes_ + c] = Color(v[0], v[1], v[2], v[3]);
      }
    t->SetPixels(px);
    t->Apply();
    out.push_back(std::move(t));
  }
  return out;
}

void TerrainData::SetDetailPrototypes(std::vector<DetailPrototype> prototypes) {
  details_ = std::move(prototypes);
  // Keeps one density grid per prototype at the same index. All densities return to 0, even for
  // prototypes that were in the old list as well.
  detailLayers_.assign(details_.size(), Grid<int>(detailRes_, detailRes_, 0));
}

void TerrainData::SetDetailResolution(int resolution, int resolutionPerPatch) {
  // Both arguments are checked before either is stored, so an error leaves the resolution and the
  // layers as they were.
  if (resolution < 0 || resolution > 4048)
    throw core::ArgumentOutOfRangeError("Detail resolution " + std::to_string(resolution) + " is outside 0..4048");
  if (resolutionPerPatch < 8 || resolutionPerPatch > 128)
    throw core::ArgumentOutOfRangeError("Detail resolution per patch " + std::to_string(resolutionPerPatch) +
                                        " is outside 8..128");
  detailRes_ = resolution;
  detailPerPatch_ = resolutionPerPatch;
  detailLayers_.assign(details_.size(), Grid<int>(detailRes_, detailRes_, 0));
}

Grid<int> TerrainData::GetDetailLayer(int xBase, int yBase, int width, int height, int layer) const {
  // The layer is checked before it is used as an index; the block check covers only x and y.
  if (layer < 0 || layer >= static_cast<int>(detailLayers_.size()))
    throw core::ArgumentOutOfRangeError("Terrain has no detail layer " + std::to_string(layer));
  CheckBlock(xBase, yBase, width, height, detailRes_, "GetDetailLayer");
  const Grid<int>& g = detailLayers_[static_cast<size_t>(layer)];
  Grid<int> out(height, width);
  for (int r = 0; r < height; ++r)
    for (int c = 0; c < width; ++c) out(r, c) = g(yBase + r, xBase + c);
  return out;
}

void TerrainData::SetDetailLayer(int xBase, int yBase, int layer, const Grid<int>& details) {
  if (layer < 0 || layer >= static_cast<int>(detailLayers_.size()))
    throw core::ArgumentOutOfRangeError("Terrain has no detail layer " + std::to_string(layer));
  CheckBlock(xBase, yBase, details.cols, details.rows, detailRes_, "SetDetailLayer");
  Grid<int>& g = detailLayers_[static_cast<size_t>(layer)];
  // Densities are 0..16 per sample.
  for (int r = 0; r < details.rows; ++r)
    for (int c = 0; c < details.cols; ++c) g(yBase + r, xBase + c) = std::clamp(details(r, c), 0, 16);
}

void TerrainData::SetTreePrototypes(std::vector<TreePrototype> prototypes) {
  treePrototypes_ = std::move(prototypes);
  // Trees of prototypes that are gone go with them.
  int n = static_cast<int>(treePrototypes_.size());
  // Only the index is compared: going from three prototypes to two drops trees with index 2, while
  // the others now use whatever sits at their index. The remaining trees keep their order but may
  // move to lower positions in the list.
  trees_.erase(std::remove_if(trees_.begin(), trees_.end(),
                              [n](const TreeInstance& t) { return t.prototypeIndex >= n; }),
               trees_.end());
}

void TerrainData::CheckTree(const TreeInstance& tree) const {
  if (tree.prototypeIndex < 0 || tree.prototypeIndex >= static_cast<int>(treePrototypes_.size()))
    throw core::ArgumentError("Tree prototype " + std::to_string(tree.prototypeIndex) + " does not exist");
}

void TerrainData::SetTreeInstances(std::vector<TreeInstance> trees) {
  // Every tree is checked before the list is replaced, so one bad index keeps the old trees.
  for (const TreeInstance& t : trees) CheckTree(t);
  trees_ = std::move(trees);
}

void TerrainData::AddTreeInstance(const TreeInstance& tree) {
  CheckTree(tree);
  trees_.push_back(tree);
}

TreeInstance TerrainData::GetTreeInstance(int index) const {
  if (index < 0 || index >= treeInstanceCount())
    throw core::ArgumentOutOfRangeError("Terrain has no tree " + std::to_string(index));
  // Returns a copy; a changed tree has to be written back with SetTreeInstance.
  return trees_[static_cast<size_t>(index)];
}

void TerrainData::SetTreeInstance(int index, const TreeInstance& tree) {
  if (index < 0 || index >= treeInstanceCount())
    throw core::ArgumentOutOfRangeError("Terrain has no tree " + std::to_string(index));
  CheckTree(tree);
  trees_[static_cast<size_t>(index)] = tree;
}

}  // namespace moon::engine
