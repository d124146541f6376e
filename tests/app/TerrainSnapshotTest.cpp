// The terrain snapshot's file: a hand-built image read and written back byte
// for byte, the empty file, create-new saves, hostile images, and the
// snapshot put onto a terrain.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/TerrainSnapshot.h"
#include "core/Exception.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"
#include "lua/runtime/support/RuntimeTestSupport.h"

namespace moon::app {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes values little-endian, one call per value, as the format table lists them.
struct Image {
  // Each method appends here and returns the image, so a whole file can be written as one chain of
  // calls.
  Bytes bytes;
  // The cast to unsigned makes the shifts well defined for negative values: -3 is 0xFFFFFFFD and
  // is written FD FF FF FF.
  Image& I(std::int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return *this;
  }
  // Writes the float's bit pattern, not its value rounded to an integer: 0.5 is 0x3F000000 and is
  // written 00 00 00 3F.
  Image& F(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return I(static_cast<std::int32_t>(bits));
  }
  Image& B(std::uint8_t v) {
    bytes.push_back(v);
    return *this;
  }
};

// R = 2, L = 2, A = 2, D = 2, S = 1, two trees. Each value says where it is:
// height 10*i + j, alpha 100*layer + 10*row + column, detail 7 + layer.
Bytes SampleImage() {
  // The whole image is 152 bytes: 20 for R and the heights, 40 for the alpha block, 16 for the
  // detail block, 4 for the tree count and 36 for each of the two trees.
  Image im;
  im.I(2);
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) im.F(static_cast<float>(10 * i + j));
  im.I(2).I(2);
  // The layer is the outermost loop, so the file holds 0, 1, 10, 11 and then 100, 101, 110, 111.
  for (int layer = 0; layer < 2; ++layer)
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) im.F(static_cast<float>(100 * layer + 10 * r + c));
  // D and S, then one detail cell for each layer.
  im.I(2).I(1).I(7).I(8);
  im.I(2);
  // A tree is position x, y, z, width scale, height scale, rotation, four colour bytes, four
  // lightmap colour bytes and the prototype index.
  im.F(0.25f).F(0.5f).F(0.75f).F(1.5f).F(2.5f).F(3.25f).B(1).B(2).B(3).B(4).B(5).B(6).B(7).B(8).I(0);
  // The negative index and the high colour bytes show that signs are kept and that bytes above 127
  // stay unsigned.
  im.F(-1).F(-2).F(-3).F(4).F(5).F(6).B(250).B(251).B(252).B(253).B(9).B(10).B(11).B(12).I(-3);
  return im.bytes;
}

// Stream buffer iterators take raw bytes and skip no whitespace. A file that cannot be opened
// gives an empty result, which the comparisons then catch.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(TerrainSnapshotTest, ReadsEveryFieldInFileOrderAndWritesTheSameBytes) {
  const Bytes image = SampleImage();
  const TerrainSnapshot s(image);
  EXPECT_EQ(s.heightmapResolution, 2);
  // The row comes first: 10 * 1 + 0. Together with the next check this would show a swapped row
  // and column.
  EXPECT_EQ(s.heights(1, 0), 10.0f);
  EXPECT_EQ(s.heights(0, 1), 1.0f);
  ASSERT_EQ(s.alphamapLayers, 2);
  // Indexed by row, column and layer, although the file stores the layer outermost: 100 * 1 + 10 *
  // 1 + 0 is 110.
  EXPECT_EQ(s.alphamaps(1, 0, 1), 110.0f);
  EXPECT_EQ(s.alphamaps(0, 1, 0), 1.0f);
  EXPECT_EQ(s.alphamaps(1, 1, 0), 11.0f);
  ASSERT_EQ(s.detailLayers.size(), 2u);
  EXPECT_EQ(s.detailResolution, 1);
  EXPECT_EQ(s.detailLayers[1](0, 0), 8);
  ASSERT_EQ(s.trees.size(), 2u);
  const engine::TreeInstance& t = s.trees[0];
  EXPECT_EQ(t.position.x, 0.25f);
  EXPECT_EQ(t.position.z, 0.75f);
  EXPECT_EQ(t.widthScale, 1.5f);
  EXPECT_EQ(t.heightScale, 2.5f);
  EXPECT_EQ(t.rotation, 3.25f);
  EXPECT_EQ(t.color.r, 1);
  EXPECT_EQ(t.color.a, 4);
  EXPECT_EQ(t.lightmapColor.r, 5);
  EXPECT_EQ(t.lightmapColor.a, 8);
  EXPECT_EQ(s.trees[1].prototypeIndex, -3);
  EXPECT_EQ(s.trees[1].color.b, 252);

  // Also covers the fields not checked one by one, such as the trees' y positions.
  EXPECT_EQ(s.Encode(), image);
  lua::test::TempFolder folder;
  const auto path = std::filesystem::path(folder.Path("terrain.bytes"));
  s.Save(path);
  EXPECT_EQ(ReadFile(path), image);
  EXPECT_EQ(TerrainSnapshot(ReadFile(path)).Encode(), image);
}

TEST(TerrainSnapshotTest, TheEmptySnapshotIsSixZeroIntegers) {
  lua::test::TempFolder folder;
  const auto path = std::filesystem::path(folder.Path("empty.bytes"));
  TerrainSnapshot().Save(path);
  const Bytes file = ReadFile(path);
  // Six 4-byte integers: R, L, A, D, S and the tree count, with no samples between them.
  EXPECT_EQ(file, Bytes(24, 0));
  const TerrainSnapshot back(file);
  EXPECT_EQ(back.heightmapResolution, 0);
  EXPECT_EQ(back.alphamapLayers, 0);
  EXPECT_TRUE(back.detailLayers.empty());
  EXPECT_TRUE(back.trees.empty());
  EXPECT_EQ(back.Encode(), file);
}

TEST(TerrainSnapshotTest, SavingOverAFileFailsAndLeavesItAsItWas) {
  lua::test::TempFolder folder;
  folder.Write("taken.bytes", "keep me");
  const auto path = std::filesystem::path(folder.Path("taken.bytes"));
  // Save creates a new file and never replaces one, so a taken name is an error.
  EXPECT_THROW(TerrainSnapshot(SampleImage()).Save(path), core::IoError);
  const Bytes kept = ReadFile(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
  // Missing parent folders are not created.
  EXPECT_THROW(TerrainSnapshot().Save(folder.Path("missing/dir/x.bytes")), core::IoError);
}

TEST(TerrainSnapshotTest, TruncatedAndHostileImagesAreRefused) {
  const Bytes image = SampleImage();
  // Every cut short of the whole image ends the stream early.
  for (std::size_t length = 0; length < image.size(); ++length)
    EXPECT_THROW(TerrainSnapshot(std::span(image.data(), length)), core::IoError) << length << " bytes";

  struct Case {
    const char* what;
    Bytes image;
    bool format;  // a FormatError rather than the end of the stream
  };
  // The large sizes come with no data behind them. For 2^31-1, R x R is about 4.6e18 samples and L
  // x A x A about 2^93, so the reader must report the end of the stream before it trusts a product
  // or reserves memory for it; an allocation error would fail the test.
  const Case cases[] = {
      {"negative R", Image().I(-1).bytes, true},
      {"negative tree count", Image().I(0).I(0).I(0).I(0).I(0).I(-5).bytes, true},
      {"R of 2^31-1 with no samples", Image().I(0x7fffffff).bytes, false},
      {"L x A x A beyond 64 bits", Image().I(0).I(0x7fffffff).I(0x7fffffff).bytes, false},
      {"D x S x S beyond 64 bits", Image().I(0).I(0).I(0).I(0x7fffffff).I(0x7fffffff).bytes, false},
      {"2^31-1 trees", Image().I(0).I(0).I(0).I(0).I(0).I(0x7fffffff).bytes, false},
  };
  for (const Case& c : cases) {
    if (c.format)
      EXPECT_THROW(TerrainSnapshot{c.image}, core::FormatError) << c.what;
    else
      EXPECT_THROW(TerrainSnapshot{c.image}, core::IoError) << c.what;
  }
}

// Two terrains to copy between. The source has two splat, one detail and two tree prototypes and a
// size of its own, while the target starts with fresh, empty data, so whatever it shows afterwards
// came from ApplyTo.
struct Terrains {
  // Must stay ahead of player, which is built from it.
  engine::ManualClock clock;
  engine::Player player{clock};
  std::shared_ptr<engine::Terrain> source, target;
  Terrains() {
    source = engine::GameObject::Create("source")->AddComponent<engine::Terrain>();
    target = engine::GameObject::Create("target")->AddComponent<engine::Terrain>();
    auto from = std::make_shared<engine::TerrainData>();
    from->SetSplatPrototypes(std::vector<engine::SplatPrototype>(2));
    from->SetDetailPrototypes(std::vector<engine::DetailPrototype>(1));
    from->SetTreePrototypes(std::vector<engine::TreePrototype>(2));
    from->SetSize({300, 40, 200});
    source->SetTerrainData(from);
    target->SetTerrainData(std::make_shared<engine::TerrainData>());
  }
};

TEST(TerrainSnapshotTest, ApplyGivesTheTargetTheSourcesLookAndTheSnapshotsData) {
  Terrains t;
  // The settings get values that differ from one another where the type allows, so one copied into
  // another's place shows up.
  t.source->SetBasemapDistance(11);
  t.source->SetCastShadows(false);
  t.source->SetDetailObjectDensity(0.3f);
  t.source->SetDetailObjectDistance(12);
  t.source->SetHeightmapMaximumLOD(2);
  t.source->SetHeightmapPixelError(13);
  t.source->SetTreeBillboardDistance(14);
  t.source->SetTreeCrossFadeLength(15);
  t.source->SetTreeDistance(16);
  t.source->SetTreeMaximumFullLODCount(17);

  TerrainSnapshot s;
  s.heightmapResolution = 33;
  s.heights = engine::Grid<float>(33, 33, 0.0f);
  // Row 4, column 5. The marked cells lie off the diagonal so that swapped axes are noticed.
  s.heights(4, 5) = 0.5f;
  s.alphamapLayers = 2;
  s.alphamapResolution = 16;
  s.alphamaps = engine::AlphaGrid(16, 16, 2);
  s.alphamaps(3, 2, 1) = 0.75f;
  s.detailResolution = 8;
  s.detailLayers = {engine::Grid<int>(8, 8, 0)};
  s.detailLayers[0](7, 1) = 9;
  engine::TreeInstance tree;
  tree.position = {0.1f, 0, 0.2f};
  tree.prototypeIndex = 1;
  s.trees = {tree, tree};
  // The indices now run 1, 0, so the checks below also prove that the trees keep their order.
  s.trees[1].prototypeIndex = 0;
  // The target comes first, the source second.
  s.ApplyTo(*t.target, *t.source);

  const engine::Terrain& to = *t.target;
  EXPECT_EQ(to.basemapDistance(), 11);
  EXPECT_FALSE(to.castShadows());
  EXPECT_FLOAT_EQ(to.detailObjectDensity(), 0.3f);
  EXPECT_EQ(to.detailObjectDistance(), 12);
  EXPECT_EQ(to.heightmapMaximumLOD(), 2);
  EXPECT_EQ(to.heightmapPixelError(), 13);
  EXPECT_EQ(to.treeBillboardDistance(), 14);
  EXPECT_EQ(to.treeCrossFadeLength(), 15);
  EXPECT_EQ(to.treeDistance(), 16);
  EXPECT_EQ(to.treeMaximumFullLODCount(), 17);
  const engine::TerrainData& data = *to.terrainData();
  EXPECT_EQ(data.splatPrototypes().size(), 2u);
  EXPECT_EQ(data.treePrototypes().size(), 2u);
  EXPECT_EQ(data.heightmapResolution(), 33);
  // The terrain's getters take x before y, so the cell set at (4, 5) is asked for as 5, 4. The
  // block returned is one cell, read at (0, 0).
  EXPECT_EQ(data.GetHeights(5, 4, 1, 1)(0, 0), 0.5f);
  EXPECT_EQ(data.alphamapResolution(), 16);
  EXPECT_EQ(data.GetAlphamaps(2, 3, 1, 1)(0, 0, 1), 0.75f);
  EXPECT_EQ(data.detailResolution(), 8);
  EXPECT_EQ(data.detailResolutionPerPatch(), 8);
  // Again x first: the cell (7, 1) is asked for as 1, 7, in layer 0.
  EXPECT_EQ(data.GetDetailLayer(1, 7, 1, 1, 0)(0, 0), 9);
  ASSERT_EQ(data.treeInstanceCount(), 2);
  EXPECT_EQ(data.GetTreeInstance(0).prototypeIndex, 1);
  EXPECT_EQ(data.GetTreeInstance(1).prototypeIndex, 0);
  // The snapshot carries no size, so this one can only come from the source.
  EXPECT_EQ(data.size(), engine::Vector3(300, 40, 200));
}

TEST(TerrainSnapshotTest, ApplyFailsWithTheTerrainsOwnChecks) {
  Terrains t;
  TerrainSnapshot layers;  // three splat layers onto two prototypes
  layers.alphamapLayers = 3;
  layers.alphamapResolution = 16;
  layers.alphamaps = engine::AlphaGrid(16, 16, 3);
  EXPECT_THROW(layers.ApplyTo(*t.target, *t.source), core::ArgumentError);

  TerrainSnapshot details;  // a detail resolution the terrain rejects
  details.alphamapLayers = 2;
  // Two layers match the source's two splat prototypes, so the layer count gives no cause for an
  // error and the detail resolution is what fails.
  details.alphamaps = engine::AlphaGrid(0, 0, 2);
  details.detailResolution = 5000;
  EXPECT_THROW(details.ApplyTo(*t.target, *t.source), core::ArgumentOutOfRangeError);

  // A terrain that was never given any terrain data has nothing to apply the snapshot to.
  auto bare = engine::GameObject::Create("bare")->AddComponent<engine::Terrain>();
  EXPECT_THROW(TerrainSnapshot().ApplyTo(*bare, *t.source), core::NullReferenceError);
}

}  // namespace
}  // namespace moon::app
