// TerrainSnapshot: a terrain's heights, splat maps, detail layers and trees
// in a little-endian file of its own, and the operation that puts them on a
// terrain. The file, in order: R, heights (R x R float32, row by row), L,
// A, the splat maps (layer by layer, each A x A float32 row by row), D, S,
// the detail layers (D x S x S int32), the tree count T and T records of
// 36 bytes (position xyz, width and height scale, rotation as float32;
// colour and lightmap colour as RGBA bytes; prototype index as int32).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "engine/terrain/Terrain.h"
#include "engine/terrain/TerrainData.h"

namespace moon::app {

class TerrainSnapshot {
 public:
  static constexpr std::size_t kTreeRecordSize = 36;

  // Empty: every count zero, no trees.
  TerrainSnapshot() = default;
  // Reads a file image. A truncated image is an IoError (end of stream), a
  // negative count a FormatError; counts are checked against the bytes left
  // before anything is allocated.
  explicit TerrainSnapshot(std::span<const std::uint8_t> bytes);

  // The file image.
  std::vector<std::uint8_t> Encode() const;
  // Writes the image to a new file; an existing file is an IoError and is
  // left as it was.
  void Save(const std::filesystem::path& path) const;
  // Gives `target` the look of `source` (prototypes, drawing settings and
  // size) with this snapshot's data. The engine's checks apply: splat maps
  // whose layer count differs from the copied splat prototypes, or a
  // resolution the terrain rejects, fail with its error. Both terrains need
  // data (NullReferenceError).
  void ApplyTo(engine::Terrain& target, const engine::Terrain& source) const;

  int heightmapResolution = 0;
  engine::Grid<float> heights;  // R x R
  int alphamapLayers = 0;
  int alphamapResolution = 0;
  engine::AlphaGrid alphamaps;  // (row, column, layer)
  int detailResolution = 0;
  std::vector<engine::Grid<int>> detailLayers;  // D of S x S
  std::vector<engine::TreeInstance> trees;
};

}  // namespace moon::app
