/*
 * Checks terrain data through its public calls: heights, splat weights, detail densities and trees
 * are written in blocks and read back. Blocks are addressed by x then y, but the grids that carry
 * them are indexed by row then column. Resolutions and prototype lists are set first, since they
 * fix which coordinates, layers and indexes the later calls accept. One test also puts the data on
 * a Terrain component and samples it in world space.
 */
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/terrain/Terrain.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;
using moon::core::ArgumentError;
using moon::core::ArgumentOutOfRangeError;

namespace {

TEST(TerrainTest, HeightsRoundTripAndSample) {
  TerrainData d;
  d.SetHeightmapResolution(40);  // rounded up to 2^n + 1
  EXPECT_EQ(d.heightmapResolution(), 65);
  d.SetSize({640, 100, 320});
  // 65 samples span 64 steps, so x is 640 / 64 = 10 and z is 320 / 64 = 5. The y scale is the full
  // height, as heights are stored from 0 to 1.
  EXPECT_EQ(d.heightmapScale(), Vector3(10, 100, 5));

  Grid<float> block(2, 3);  // 2 rows (y), 3 columns (x)
  block(0, 0) = 0.1f, block(0, 1) = 0.2f, block(0, 2) = 0.3f;
  block(1, 0) = 0.4f, block(1, 1) = 1.7f, block(1, 2) = -1.0f;
  // Covers x 4 to 6 and y 10 to 11, so block(0, 1) lands on sample (5, 10) and reads as 0.2 * 100
  // = 20.
  d.SetHeights(4, 10, block);
  Grid<float> back = d.GetHeights(4, 10, 3, 2);
  EXPECT_FLOAT_EQ(back(0, 2), 0.3f);
  EXPECT_FLOAT_EQ(back(1, 1), 1.0f);  // clamped
  EXPECT_FLOAT_EQ(back(1, 2), 0.0f);
  EXPECT_FLOAT_EQ(d.GetHeight(5, 10), 20.0f);
  EXPECT_FLOAT_EQ(d.GetHeight(6, 10), 30.0f);
  // Half-way between samples (5,10) and (6,10): x = 5.5 / 64, y = 10 / 64.
  EXPECT_NEAR(d.GetInterpolatedHeight(5.5f / 64, 10.0f / 64), 25.0f, 1e-3f);
  // Columns 63 to 65 are asked for, but the last one is 64.
  EXPECT_THROW(d.GetHeights(63, 0, 3, 1), ArgumentError);
  EXPECT_THROW(d.SetHeights(-1, 0, block), ArgumentError);

  ManualClock clock;
  Player player(clock);
  auto go = GameObject::Create("t");
  go->transformRef().SetLocalPosition({1000, 7, 0});
  auto terrain = go->AddComponent<Terrain>();
  EXPECT_EQ(terrain->SampleHeight({1050, 0, 50}), 0.0f);  // no data yet
  terrain->SetTerrainData(std::make_shared<TerrainData>());
  terrain->terrainData()->SetSize({640, 100, 320});
  terrain->terrainData()->SetHeightmapResolution(65);
  terrain->terrainData()->SetHeights(4, 10, block);
  // The terrain starts at x 1000, so 55 / 10 is sample 5.5, and z 50 / 5 is sample 10: half-way
  // between 20 and 30. The object's own height of 7 is not added.
  EXPECT_NEAR(terrain->SampleHeight({1055, 0, 50}), 25.0f, 1e-3f);
  EXPECT_EQ(Terrain::activeTerrain(), terrain);
  terrain->SetLightmapIndex(2);
  terrain->SetLightmapScaleOffset({0.5f, 0.5f, 0, 0.5f});
  EXPECT_EQ(terrain->lightmapIndex(), 2);
  EXPECT_EQ(terrain->lightmapScaleOffset(), Vector4(0.5f, 0.5f, 0, 0.5f));
}

TEST(TerrainTest, AlphaMapsFollowTheSplatLayers) {
  TerrainData d;
  d.SetAlphamapResolution(20);
  // Rounded up to a power of two, without the extra sample a heightmap has.
  EXPECT_EQ(d.alphamapResolution(), 32);
  d.SetSplatPrototypes(std::vector<SplatPrototype>(5));
  AlphaGrid start = d.GetAlphamaps(0, 0, 1, 1);
  EXPECT_EQ(start.layers, 5);
  EXPECT_EQ(start(0, 0, 0), 1.0f);  // all weight on the first layer
  AlphaGrid block(1, 2, 5);
  block(0, 1, 4) = 0.75f;
  block(0, 1, 0) = 0.25f;
  // Column 1 of the block lands on x 31. The cells are replaced whole, so the untouched column 0
  // wipes the starting weight of 1 at x 30.
  d.SetAlphamaps(30, 31, block);
  AlphaGrid back = d.GetAlphamaps(30, 31, 2, 1);
  EXPECT_EQ(back(0, 1, 4), 0.75f);
  EXPECT_EQ(back(0, 0, 0), 0.0f);
  EXPECT_THROW(d.SetAlphamaps(0, 0, AlphaGrid(1, 1, 4)), ArgumentError);
  EXPECT_THROW(d.GetAlphamaps(31, 31, 2, 1), ArgumentError);

  // Four layers per texture: layer 4 is the red channel of the second one.
  auto textures = d.alphamapTextures();
  ASSERT_EQ(textures.size(), 2u);
  EXPECT_NEAR(textures[1]->GetPixel(31, 31).r, 0.75f, 0.01f);
  EXPECT_NEAR(textures[0]->GetPixel(31, 31).r, 0.25f, 0.01f);
}

TEST(TerrainTest, DetailLayersAndTrees) {
  TerrainData d;
  d.SetDetailPrototypes(std::vector<DetailPrototype>(2));
  d.SetDetailResolution(64, 16);
  // The third argument fills the patch, so cells not set below hold 3.
  Grid<int> patch(2, 2, 3);
  patch(1, 1) = 40;
  d.SetDetailLayer(10, 20, 1, patch);
  Grid<int> back = d.GetDetailLayer(10, 20, 2, 2, 1);
  EXPECT_EQ(back(0, 0), 3);
  EXPECT_EQ(back(1, 1), 16);  // densities stop at 16
  EXPECT_EQ(d.GetDetailLayer(10, 20, 2, 2, 0)(0, 0), 0);
  // Two prototypes make layers 0 and 1 the valid ones.
  EXPECT_THROW(d.GetDetailLayer(0, 0, 1, 1, 2), ArgumentOutOfRangeError);
  EXPECT_THROW(d.SetDetailResolution(64, 4), ArgumentOutOfRangeError);

  d.SetTreePrototypes(std::vector<TreePrototype>(2));
  TreeInstance a;
  a.position = {0.5f, 0, 0.25f};
  a.prototypeIndex = 1;
  a.color = Color32(10, 20, 30, 255);
  TreeInstance b = a;
  b.prototypeIndex = 0;
  d.SetTreeInstances({a, b});
  EXPECT_EQ(d.treeInstanceCount(), 2);
  EXPECT_EQ(d.GetTreeInstance(0).color, Color32(10, 20, 30, 255));
  // Index 2 is one past the two prototypes. Both refused calls must leave the stored trees as they
  // were, which the check of tree 0 confirms.
  a.prototypeIndex = 2;
  EXPECT_THROW(d.SetTreeInstances({a}), ArgumentError);
  EXPECT_THROW(d.SetTreeInstance(0, a), ArgumentError);
  EXPECT_EQ(d.GetTreeInstance(0).prototypeIndex, 1);
  // Removing a prototype removes its trees.
  d.SetTreePrototypes(std::vector<TreePrototype>(1));
  // The tree with index 1 goes with its prototype, and the one with index 0 moves up into slot 0.
  ASSERT_EQ(d.treeInstanceCount(), 1);
  EXPECT_EQ(d.GetTreeInstance(0).prototypeIndex, 0);
}

}  // namespace
