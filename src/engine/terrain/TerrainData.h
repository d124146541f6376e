// TerrainData: a terrain's heightmap, splat (alpha) maps, detail layers and
// trees. Arrays are indexed [y][x] (rows along z), as the engine's are;
// heights are 0..1 of size.y; each alpha map sample holds one weight per
// splat layer.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/Color32.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/render/Texture2D.h"

namespace moon::engine {

class GameObject;

// rows x cols values, row-major.
template <typename T>
struct Grid {
  int rows = 0;
  int cols = 0;
  std::vector<T> data;

  Grid() = default;
  Grid(int r, int c, T fill = T()) : rows(r), cols(c), data(static_cast<size_t>(r) * c, fill) {}
  T& operator()(int r, int c) { return data[static_cast<size_t>(r) * cols + c]; }
  const T& operator()(int r, int c) const { return data[static_cast<size_t>(r) * cols + c]; }
};

// rows x cols x layers values.
struct AlphaGrid {
  int rows = 0;
  int cols = 0;
  int layers = 0;
  std::vector<float> data;

  AlphaGrid() = default;
  AlphaGrid(int r, int c, int l) : rows(r), cols(c), layers(l), data(static_cast<size_t>(r) * c * l, 0.0f) {}
  float& operator()(int r, int c, int l) { return data[(static_cast<size_t>(r) * cols + c) * layers + l]; }
  float operator()(int r, int c, int l) const { return data[(static_cast<size_t>(r) * cols + c) * layers + l]; }
};

struct SplatPrototype {
  std::shared_ptr<Texture2D> texture;
  std::shared_ptr<Texture2D> normalMap;
  Vector2 tileSize{15, 15};
  Vector2 tileOffset;
  float metallic = 0.0f;
  float smoothness = 0.0f;
};

enum class DetailRenderMode { GrassBillboard = 0, VertexLit = 1, Grass = 2 };

struct DetailPrototype {
  std::shared_ptr<GameObject> prototype;
  std::shared_ptr<Texture2D> prototypeTexture;
  float minWidth = 1, maxWidth = 2, minHeight = 1, maxHeight = 2;
  float noiseSpread = 0.1f;
  Color healthyColor{0.26f, 0.98f, 0.16f, 1};
  Color dryColor{0.8f, 0.73f, 0.1f, 1};
  DetailRenderMode renderMode = DetailRenderMode::Grass;
  bool usePrototypeMesh = false;
};

struct TreePrototype {
  std::shared_ptr<GameObject> prefab;
  float bendFactor = 0.0f;
};

struct TreeInstance {
  Vector3 position;  // normalised to the terrain's size
  float widthScale = 1.0f;
  float heightScale = 1.0f;
  float rotation = 0.0f;  // radians
  Color32 color{255, 255, 255, 255};
  Color32 lightmapColor{255, 255, 255, 255};
  int prototypeIndex = 0;
};

class TerrainData final : public EngineObject {
  MOON_OBJECT(TerrainData)

 public:
  TerrainData();

  // 2^n + 1 in 33..4097; other values are rounded to the next such size.
  // Changing it resets the heights to 0.
  int heightmapResolution() const { return heightRes_; }
  void SetHeightmapResolution(int resolution);
  const Vector3& size() const { return size_; }
  void SetSize(const Vector3& size);
  // size over the heightmap's cells: metres per sample along x and z, size.y along y.
  Vector3 heightmapScale() const;
  Bounds bounds() const;

  // Height in metres at a sample (clamped into the map).
  float GetHeight(int x, int y) const;
  // Bilinear, at normalised coordinates, in metres.
  float GetInterpolatedHeight(float x, float y) const;
  // The block's 0..1 heights; a block outside the map is an ArgumentError.
  Grid<float> GetHeights(int xBase, int yBase, int width, int height) const;
  // Values are clamped to 0..1.
  void SetHeights(int xBase, int yBase, const Grid<float>& heights);

  // Setting the prototypes resets the alpha maps: all weight on the first layer.
  const std::vector<SplatPrototype>& splatPrototypes() const { return splats_; }
  void SetSplatPrototypes(std::vector<SplatPrototype> prototypes);
  int alphamapLayers() const { return static_cast<int>(splats_.size()); }
  // 16..2048, a power of two; changing it resets the maps.
  int alphamapResolution() const { return alphaRes_; }
  void SetAlphamapResolution(int resolution);
  int alphamapWidth() const { return alphaRes_; }
  int alphamapHeight() const { return alphaRes_; }
  AlphaGrid GetAlphamaps(int x, int y, int width, int height) const;
  // The layers must match alphamapLayers.
  void SetAlphamaps(int x, int y, const AlphaGrid& maps);
  // The maps as textures of four layers each (RGBA), for drawing.
  std::vector<std::shared_ptr<Texture2D>> alphamapTextures() const;

  const std::vector<DetailPrototype>& detailPrototypes() const { return details_; }
  void SetDetailPrototypes(std::vector<DetailPrototype> prototypes);
  // resolution 0..4048, resolutionPerPatch 8..128; resets the detail layers.
  void SetDetailResolution(int resolution, int resolutionPerPatch);
  int detailResolution() const { return detailRes_; }
  int detailResolutionPerPatch() const { return detailPerPatch_; }
  int detailWidth() const { return detailRes_; }
  int detailHeight() const { return detailRes_; }
  Grid<int> GetDetailLayer(int xBase, int yBase, int width, int height, int layer) const;
  void SetDetailLayer(int xBase, int yBase, int layer, const Grid<int>& details);

  const std::vector<TreePrototype>& treePrototypes() const { return treePrototypes_; }
  void SetTreePrototypes(std::vector<TreePrototype> prototypes);
  const std::vector<TreeInstance>& treeInstances() const { return trees_; }
  // Each instance's prototypeIndex must name a tree prototype (ArgumentError).
  void SetTreeInstances(std::vector<TreeInstance> trees);
  void AddTreeInstance(const TreeInstance& tree);
  int treeInstanceCount() const { return static_cast<int>(trees_.size()); }
  TreeInstance GetTreeInstance(int index) const;
  void SetTreeInstance(int index, const TreeInstance& tree);

  float wavingGrassStrength() const { return grassStrength_; }
  void SetWavingGrassStrength(float v) { grassStrength_ = v; }
  float wavingGrassAmount() const { return grassAmount_; }
  void SetWavingGrassAmount(float v) { grassAmount_ = v; }
  float wavingGrassSpeed() const { return grassSpeed_; }
  void SetWavingGrassSpeed(float v) { grassSpeed_ = v; }
  const Color& wavingGrassTint() const { return grassTint_; }
  void SetWavingGrassTint(const Color& c) { grassTint_ = c; }

 private:
  void CheckBlock(int x, int y, int w, int h, int res, const char* what) const;
  void ResetAlphamaps();
  void CheckTree(const TreeInstance& tree) const;

  int heightRes_ = 513;
  Vector3 size_{1000, 600, 1000};
  Grid<float> heights_;
  std::vector<SplatPrototype> splats_;
  int alphaRes_ = 512;
  AlphaGrid alpha_;
  std::vector<DetailPrototype> details_;
  int detailRes_ = 1024;
  int detailPerPatch_ = 32;
  std::vector<Grid<int>> detailLayers_;
  std::vector<TreePrototype> treePrototypes_;
  std::vector<TreeInstance> trees_;
  float grassStrength_ = 0.5f;
  float grassAmount_ = 0.5f;
  float grassSpeed_ = 0.5f;
  Color grassTint_{0.7f, 0.6f, 0.5f, 1};
};

}  // namespace moon::engine
