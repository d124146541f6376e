// The character part combiner on small meshes built here: bone numbering by
// first use, atlas regions, the boxes, the errors; and the part set's
// default layout.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "components/character/CharacterPartCombiner.h"
#include "core/Exception.h"

namespace moon::components {
namespace {

using engine::BoneWeight;
using engine::Bounds;
using engine::Matrix4x4;
using engine::Mesh;
using engine::Rect;
using engine::Vector2;
using engine::Vector3;
using engine::Vector4;

// Feeds hand-built character parts to the combiner and checks the merged mesh, bone list and boxes
// against values worked out by hand. Helpers build meshes, wrap them as skinned or attached parts
// and place those in a part set's slots; Combine then fills a target mesh and returns the skeleton
// bones it uses. Input data is tagged so that its origin can be read from the output: a bind pose
// is a translation whose x is its tag, and normals, tangents and texture coordinates are derived
// from the vertex position.
Matrix4x4 Pose(float tag) { return Matrix4x4::Translate(Vector3(tag, 0, 0)); }

// Indices 2 and 3 keep their defaults, which the expected results below rely on being bone 0. They
// carry no weight, yet the combiner still rewrites them.
BoneWeight Weight(int b0, int b1 = 0, float w0 = 1.0f, float w1 = 0.0f) {
  BoneWeight w;
  w.boneIndex0 = b0;
  w.boneIndex1 = b1;
  w.weight0 = w0;
  w.weight1 = w1;
  return w;
}

// A mesh of one triangle per three vertices; each vertex's uv is its (x, y),
// its normal (0, 0, z) and its tangent (x, 0, 0, 1), so copies can be traced.
// A combined weight: all four rewritten indices.
BoneWeight Combined(std::array<int, 4> b, float w0 = 1.0f, float w1 = 0.0f) {
  // Indices 0 and 1 go through Weight; the other two are set here because after combining they are
  // seldom 0.
  BoneWeight w = Weight(b[0], b[1], w0, w1);
  w.boneIndex2 = b[2];
  w.boneIndex3 = b[3];
  return w;
}

std::shared_ptr<Mesh> PartMesh(std::vector<Vector3> vertices, std::vector<BoneWeight> weights,
                               std::vector<Matrix4x4> poses, std::vector<std::vector<int>> subMeshes = {}) {
  auto mesh = std::make_shared<Mesh>("part");
  std::vector<Vector3> normals;
  std::vector<Vector4> tangents;
  std::vector<Vector2> uv;
  for (const Vector3& v : vertices) {
    normals.emplace_back(0, 0, v.z);
    tangents.emplace_back(v.x, 0, 0, 1);
    uv.emplace_back(v.x, v.y);
  }
  // Taken before the vertices are moved into the mesh, as the vector can't be relied on for its
  // size afterwards.
  const int n = static_cast<int>(vertices.size());
  mesh->SetVertices(std::move(vertices));
  mesh->SetNormals(std::move(normals));
  mesh->SetTangents(std::move(tangents));
  mesh->SetUv(std::move(uv));
  mesh->SetBoneWeights(std::move(weights));
  mesh->SetBindposes(std::move(poses));
  if (subMeshes.empty()) {
    std::vector<int> all;
    // Rounds down to whole triangles: 4 vertices give the indices 0, 1, 2 and leave the last
    // vertex unused.
    for (int i = 0; i < n - n % 3; ++i) all.push_back(i);
    subMeshes.push_back(all);
  }
  // The count comes first so that each sub-mesh index exists when its triangles are set.
  mesh->SetSubMeshCount(static_cast<int>(subMeshes.size()));
  for (int s = 0; s < static_cast<int>(subMeshes.size()); ++s) mesh->SetTriangles(subMeshes[s], s);
  return mesh;
}

// `boneMap` turns a bone index of the mesh into a skeleton bone: with {5, 9}, a weight on mesh
// bone 1 means skeleton bone 9. The region covers the whole 512 x 512 atlas, so texture
// coordinates stay as they are unless a test changes it.
std::shared_ptr<SkinnedPartData> Skinned(std::shared_ptr<Mesh> mesh, std::vector<int> boneMap) {
  auto part = std::make_shared<SkinnedPartData>();
  part->mesh = std::move(mesh);
  part->boneMap = std::move(boneMap);
  part->atlasRegion = Rect(0, 0, 512, 512);
  return part;
}

// An attached part has no bone map: its whole mesh hangs on the one skeleton bone `boneIndex`, and
// its weights may name only mesh bone 0.
std::shared_ptr<AttachedPartData> Attached(std::shared_ptr<Mesh> mesh, int boneIndex) {
  auto part = std::make_shared<AttachedPartData>();
  part->mesh = std::move(mesh);
  part->boneIndex = boneIndex;
  part->atlasRegion = Rect(0, 0, 512, 512);
  return part;
}

// Combining needs an atlas size, since regions are given in pixels and divided by it. A set
// without one makes Combine throw, as the last case of BadInputIsThrown shows.
std::shared_ptr<PartSet> Set512() {
  auto set = std::make_shared<PartSet>();
  set->Set(0, 512, 512);
  return set;
}

// The smallest valid part: every vertex on bone 0, with Pose(1) as its bind pose. `z` ends up in
// the normals too.
std::shared_ptr<Mesh> Triangle(float z = 0.0f) {
  return PartMesh({{0, 0, z}, {1, 0, z}, {0, 1, z}}, {Weight(0), Weight(0), Weight(0)}, {Pose(1)});
}

TEST(CharacterPartCombiner, AllSlotsEmptyLeavesEmptyChannelsAndTheZeroOrFixedBox) {
  for (bool fixed : {false, true}) {
    SCOPED_TRACE(fixed);
    // A target that held an earlier character is emptied.
    auto target = Triangle(3.0f);
    // A second sub-mesh is left over on purpose; the result must be back to one.
    target->SetSubMeshCount(2);
    const PartCombineResult result = CharacterPartCombiner::Combine(Set512(), target, fixed);
    EXPECT_EQ(result.mesh, target);
    EXPECT_EQ(target->vertexCount(), 0);
    EXPECT_TRUE(target->boneWeights().empty());
    EXPECT_TRUE(target->bindposes().empty());
    EXPECT_TRUE(target->normals().empty());
    EXPECT_TRUE(target->uv().empty());
    EXPECT_EQ(target->subMeshCount(), 1);
    EXPECT_TRUE(target->GetTriangles(0).empty());
    // The mesh's own box is zero in both runs. The `fixed` flag changes only the box in the
    // result, which then reaches 5 units from the origin each way.
    EXPECT_EQ(target->bounds(), Bounds());
    EXPECT_TRUE(result.boneIndices.empty());
    EXPECT_EQ(result.bounds.center, Vector3(0, 0, 0));
    EXPECT_EQ(result.bounds.extents, fixed ? Vector3(5, 5, 5) : Vector3(0, 0, 0));
  }
}

TEST(CharacterPartCombiner, SharedSkeletonBoneIsOneCombinedBoneWithTheFirstBindPose) {
  auto set = Set512();
  // Part A: bones 0, 1 -> skeleton 5, 9. The zero-weight slots name bone 0.
  set->skinnedSlots[0] = Skinned(
      PartMesh({{0, 0, 1}, {1, 0, 2}, {0, 1, 3}}, {Weight(1, 0, 0.5f, 0.5f), Weight(0), Weight(1)}, {Pose(10), Pose(11)}),
      {5, 9});
  // Part B in slot 2, two sub-meshes: bones 0, 1 -> skeleton 9 (A's), 3.
  set->skinnedSlots[2] = Skinned(PartMesh({{2, 0, 4}, {3, 0, 5}, {2, 1, 6}, {3, 1, 7}},
                                          {Weight(0), Weight(1), Weight(0, 1, 0.25f, 0.75f), Weight(1)},
                                          {Pose(20), Pose(21)}, {{0, 1, 2}, {1, 3, 2}}),
                                 {9, 3});
  auto target = std::make_shared<Mesh>("character");
  const PartCombineResult result = CharacterPartCombiner::Combine(set, target, false);

  // Skeleton bones are numbered as the weights first name them. Part A's first vertex names mesh
  // bone 1, then 0, so 9 becomes 0 and 5 becomes 1; part B adds only 3, as number 2.
  EXPECT_EQ(result.boneIndices, (std::vector<int>{9, 5, 3}));
  // Skeleton bone 9 occurs in both parts and keeps Pose(11) from part A; part B's Pose(20) for it
  // is dropped.
  EXPECT_EQ(target->bindposes(), (std::vector<Matrix4x4>{Pose(11), Pose(10), Pose(21)}));
  const auto& w = target->boneWeights();
  ASSERT_EQ(w.size(), 7u);
  // Mesh bones (1, 0, 0, 0) map to skeleton bones (9, 5, 5, 5) and so to combined bones (0, 1, 1,
  // 1).
  EXPECT_EQ(w[0], Combined({0, 1, 1, 1}, 0.5f, 0.5f));
  EXPECT_EQ(w[1], Combined({1, 1, 1, 1}));
  // Part B starts at vertex 3, after the three of part A. Its mesh bone 0 is skeleton bone 9,
  // hence 0 in all four places.
  EXPECT_EQ(w[3], Combined({0, 0, 0, 0}));
  // Mesh bone 1 is skeleton bone 3, combined bone 2; the unweighted slots name mesh bone 0 and
  // become 0.
  EXPECT_EQ(w[4], Combined({2, 0, 0, 0}));
  EXPECT_EQ(w[5], Combined({0, 2, 0, 0}, 0.25f, 0.75f));
  EXPECT_EQ(target->vertices()[3], Vector3(2, 0, 4));
  EXPECT_EQ(target->normals()[6], Vector3(0, 0, 7));
  EXPECT_EQ(target->tangents()[4], Vector4(3, 0, 0, 1));
  EXPECT_EQ(target->subMeshCount(), 1);
  // Both sub-meshes of part B join the single list with 3 added to each index: {0, 1, 2} becomes
  // 3, 4, 5 and {1, 3, 2} becomes 4, 6, 5.
  EXPECT_EQ(target->GetTriangles(0), (std::vector<int>{0, 1, 2, 3, 4, 5, 4, 6, 5}));
}

TEST(CharacterPartCombiner, AttachedPartAddsItsCarryingBoneUnlessAlreadyUsed) {
  struct Case {
    int skinnedBone;
    std::vector<int> expected;
  };
  // In the first case the attached part brings a new bone; in the second the skinned part already
  // uses 17, so no second entry may appear.
  for (const Case& c : {Case{4, {4, 17}}, Case{17, {17}}}) {
    SCOPED_TRACE(c.skinnedBone);
    auto set = Set512();
    set->skinnedSlots[1] = Skinned(Triangle(), {c.skinnedBone});
    set->attachedSlots[0] = Attached(PartMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Weight(0), Weight(0), Weight(0)},
                                              {Pose(70)}),
                                     17);
    auto target = std::make_shared<Mesh>();
    const PartCombineResult result = CharacterPartCombiner::Combine(set, target, false);
    EXPECT_EQ(result.boneIndices, c.expected);
    // Vertex 3 is the attached part's first. Bone 17 is the last entry either way: number 1 beside
    // bone 4, number 0 alone.
    EXPECT_EQ(target->boneWeights()[3].boneIndex0, static_cast<int>(c.expected.size()) - 1);
    // A new bone takes the attached part's Pose(70); a shared one keeps the skinned part's
    // Pose(1).
    EXPECT_EQ(target->bindposes().back(), c.expected.size() == 2 ? Pose(70) : Pose(1));
  }
}

TEST(CharacterPartCombiner, AtlasRegionMovesTextureCoordinates) {
  auto set = Set512();
  auto part = Skinned(PartMesh({{0, 0, 0}, {1, 1, 0}, {0.5f, 0.5f, 0}}, {Weight(0), Weight(0), Weight(0)}, {Pose(1)}),
                      {0});
  // Divided by 512, the region starts at (0.625, 0.75) and measures (0.375, 0.25). The point (0.5,
  // 0.5) thus lands on 0.625 + 0.1875 = 0.8125 and 0.75 + 0.125 = 0.875.
  part->atlasRegion = Rect(320, 384, 192, 128);
  set->skinnedSlots[0] = part;
  auto target = std::make_shared<Mesh>();
  CharacterPartCombiner::Combine(set, target, false);
  EXPECT_EQ(target->uv(), (std::vector<Vector2>{{0.625f, 0.75f}, {1.0f, 1.0f}, {0.8125f, 0.875f}}));

  // The same region through its corners, and its text form.
  const UvScaleOffset t = UvScaleOffset::FromCorners(0.625f, 0.75f, 1.0f, 1.0f);
  // The fields are ordered by axis, scale then offset for u, followed by the same pair for v.
  EXPECT_EQ(t, UvScaleOffset(0.375f, 0.625f, 0.25f, 0.75f));
  EXPECT_EQ(t.ToString(), "UvScaleOffset(0.3750, 0.6250, 0.2500, 0.7500)");
}

TEST(CharacterPartCombiner, BoxesReachTheOriginFromAPartAwayFromIt) {
  auto set = Set512();
  auto part = Skinned(PartMesh({{10, 10, 10}, {12, 10, 12}, {10, 12, 11}}, {Weight(0), Weight(0), Weight(0)},
                               {Pose(1)}),
                      {0});
  // Set apart from the vertices, so the test can tell the two boxes: the mesh's box comes from
  // vertices, the result's box from the parts' own bounds.
  part->bounds.SetMinMax(Vector3(20, 21, 22), Vector3(30, 31, 32));
  set->skinnedSlots[0] = part;
  // A destroyed part and a part without a mesh count as empty slots.
  set->skinnedSlots[1] = Skinned(PartMesh({{-50, -50, -50}, {1, 0, 0}, {0, 1, 0}}, {Weight(0), Weight(0), Weight(0)},
                                          {Pose(1)}),
                                 {0});
  // This part's vertex at -50, like the -90 box of the part without a mesh below, would pull a
  // minimum below zero if its slot were counted.
  set->skinnedSlots[1]->MarkDestroyed();
  set->attachedSlots[1] = Attached(nullptr, 3);
  set->attachedSlots[1]->bounds.SetMinMax(Vector3(-90, -90, -90), Vector3(0, 0, 0));

  auto target = std::make_shared<Mesh>();
  const PartCombineResult result = CharacterPartCombiner::Combine(set, target, false);
  EXPECT_EQ(target->vertexCount(), 3);
  // The box grows from a zero box at the origin, so the minimum stays 0 although the nearest
  // vertex is at 10.
  EXPECT_EQ(target->bounds().min(), Vector3(0, 0, 0));
  EXPECT_EQ(target->bounds().max(), Vector3(12, 12, 12));
  EXPECT_EQ(result.bounds.min(), Vector3(0, 0, 0));
  EXPECT_EQ(result.bounds.max(), Vector3(30, 31, 32));
  EXPECT_EQ(result.boneIndices, std::vector<int>{0});
}

TEST(CharacterPartCombiner, BadInputIsThrown) {
  auto combine = [](const std::shared_ptr<PartSet>& set) {
    auto target = std::make_shared<Mesh>();
    CharacterPartCombiner::Combine(set, target, false);
  };
  // Each case arranges a fresh set, so no bad part carries over into the next.
  auto expectIndexError = [&](const std::function<void(PartSet&)>& arrange) {
    auto set = Set512();
    arrange(*set);
    EXPECT_THROW(combine(set), core::IndexOutOfRangeError);
  };
  // Weight bone 1 of a part whose map has one entry.
  expectIndexError([](PartSet& s) {
    s.skinnedSlots[0] = Skinned(PartMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Weight(0), Weight(1), Weight(0)},
                                         {Pose(1), Pose(2)}),
                                {0});
  });
  // An attached part's weights may name only its bone 0.
  expectIndexError([](PartSet& s) {
    // The last vertex names bone 1 with weight 0 and still has to fail: indices are checked
    // whatever their weight.
    s.attachedSlots[0] = Attached(PartMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Weight(0), Weight(0), Weight(0, 1)},
                                           {Pose(1), Pose(2)}),
                                  2);
  });
  // Skeleton bones are 0 to 63.
  for (int skeletonBone : {64, -1}) expectIndexError([&](PartSet& s) { s.skinnedSlots[0] = Skinned(Triangle(), {skeletonBone}); });
  expectIndexError([](PartSet& s) { s.attachedSlots[1] = Attached(Triangle(), 64); });
  // A new bone without its bind pose.
  expectIndexError([](PartSet& s) {
    // The map has two bones but the mesh one bind pose; mesh bone 1 is valid in the map and fails
    // when its pose is needed.
    s.skinnedSlots[0] = Skinned(
        PartMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Weight(0), Weight(1), Weight(0)}, {Pose(1)}), {0, 1});
  });

  // A part with fewer normals (or bone weights) than vertices.
  for (int channel : {0, 1}) {
    auto set = Set512();
    auto mesh = Triangle();
    if (channel == 0) mesh->SetNormals({});
    else mesh->SetBoneWeights({});
    set->skinnedSlots[0] = Skinned(mesh, {0});
    EXPECT_THROW(combine(set), core::ArgumentError) << channel;
  }

  auto target = std::make_shared<Mesh>();
  std::shared_ptr<Mesh> none;
  EXPECT_THROW(CharacterPartCombiner::Combine(nullptr, target, false), core::NullReferenceError);
  EXPECT_THROW(CharacterPartCombiner::Combine(Set512(), none, false), core::NullReferenceError);
  // Set is never called here, so the atlas has no size to divide the part's region by.
  auto unsized = std::make_shared<PartSet>();
  unsized->skinnedSlots[0] = Skinned(Triangle(), {0});
  EXPECT_THROW(combine(unsized), core::ArgumentOutOfRangeError);
}

TEST(CharacterPartCombiner, BoneIndexRemapNumbersByFirstUse) {
  BoneIndexRemap remap;
  // -1 means the bone has no number yet; Lookup doesn't assign one, as the Add after it still
  // returns 0.
  EXPECT_EQ(remap.Lookup(63), -1);
  EXPECT_EQ(remap.Add(63), 0);
  EXPECT_EQ(remap.Add(0), 1);
  EXPECT_EQ(remap.Lookup(63), 0);
  EXPECT_EQ(remap.Lookup(0), 1);
  // The array is the inverse of the lookup: position is the combined number, value the skeleton
  // bone.
  EXPECT_EQ(remap.ToArray(), (std::vector<int>{63, 0}));
  // A bone outside 0 to 63 throws instead of answering -1, so it can't be mistaken for an unused
  // bone.
  EXPECT_THROW(remap.Lookup(64), core::IndexOutOfRangeError);
  EXPECT_THROW(remap.Add(-1), core::IndexOutOfRangeError);
}

TEST(PartSet, ApplyDefaultLayoutSetsLayoutZeroAndRegionsOfLiveSlots) {
  PartSet set;
  // Values unlike the defaults, so that the later checks show the default layout replacing all
  // three.
  set.Set(3, 100, 200);
  EXPECT_EQ(set.layout, 3);
  EXPECT_EQ(set.atlasWidth, 100);
  EXPECT_EQ(set.atlasHeight, 200);
  const Rect untouched(1, 2, 3, 4);
  // A part without a mesh still counts as live here and receives its region, whereas Combine
  // treats such a slot as empty.
  set.skinnedSlots[0] = Skinned(nullptr, {});
  set.skinnedSlots[1] = Skinned(nullptr, {});
  set.skinnedSlots[1]->atlasRegion = untouched;
  set.skinnedSlots[1]->MarkDestroyed();
  set.attachedSlots[1] = Attached(nullptr, 0);

  set.ApplyDefaultLayout();
  EXPECT_EQ(set.layout, 0);
  EXPECT_EQ(set.atlasWidth, 512);
  EXPECT_EQ(set.atlasHeight, 512);
  EXPECT_EQ(set.skinnedSlots[0]->atlasRegion, Rect(0, 0, 320, 512));
  // A destroyed part is skipped and keeps the region it had.
  EXPECT_EQ(set.skinnedSlots[1]->atlasRegion, untouched);
  // Attached slot 1 gets a region without width or height; the test pins that down as the layout's
  // value.
  EXPECT_EQ(set.attachedSlots[1]->atlasRegion, Rect(192, 0, 0, 0));
}

}  // namespace
}  // namespace moon::components
