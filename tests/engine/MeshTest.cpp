/*
 * Builds small meshes by hand and checks the rules that Mesh keeps between its channels: indices
 * must point at existing vertices, per-vertex arrays must match the vertex count, and a refused
 * call changes nothing. Vertices therefore go in first, before anything measured against them. The
 * later tests use a mesh through components, where a filter makes its own copy on request and a
 * skinned renderer moves vertices with bones. Those need a Player built before the objects.
 */
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/runtime/Player.h"
#include "engine/scene/GameObject.h"
#include "engine/time/ManualClock.h"

using namespace moon::engine;
using moon::core::ArgumentError;
using moon::core::ArgumentOutOfRangeError;
using moon::core::InvalidOperationError;

namespace {

// Corner 2 is lifted to z = 2 so that the bounds have depth: centre z is 1 and size z is 2.
// Setting the triangles last also computes those bounds.
std::shared_ptr<Mesh> Quad() {
  auto m = std::make_shared<Mesh>("quad");
  m->SetVertices({{-1, -1, 0}, {1, -1, 0}, {1, 1, 2}, {-1, 1, 0}});
  m->SetUv({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
  m->SetTriangles({0, 2, 1, 0, 3, 2});
  return m;
}

TEST(MeshTest, TrianglesSetBoundsAndColoursReadAsFloatsAndBytes) {
  auto m = Quad();
  EXPECT_EQ(m->bounds().center, Vector3(0, 0, 1));
  EXPECT_EQ(m->bounds().size(), Vector3(2, 2, 2));

  m->SetColors32(std::vector<Color32>{{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 128}, {10, 20, 30, 40}});
  EXPECT_EQ(m->colors()[2], Color(0, 0, 1, 128 / 255.0f));
  m->SetColors(std::vector<Color>{{1, 0, 0, 1}, {0, 1, 0, 1}, {0.5f, 0.5f, 0.5f, 1}, {0, 0, 0, 0}});
  // 0.5 * 255 is 127.5, which becomes 128 and not a cut-off 127.
  EXPECT_EQ(m->colors32()[2], Color32(128, 128, 128, 255));

  // Bounds follow vertices only when asked (or when triangles are set).
  m->SetVertices({{-3, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}});
  // The vertex at x = -3 is already stored, but the bounds still describe the old quad.
  EXPECT_EQ(m->bounds().min(), Vector3(-1, -1, 0));
  m->RecalculateBounds();
  EXPECT_EQ(m->bounds().min(), Vector3(-3, -1, 0));
}

TEST(MeshTest, SubMeshesKeepTheirOwnTriangles) {
  auto m = Quad();
  // Adding a sub-mesh leaves the first one's six indices alone, and the combined list is then 6 +
  // 3 = 9 long.
  m->SetSubMeshCount(2);
  m->SetTriangles({0, 3, 2}, 1);
  EXPECT_EQ(m->GetTriangles(0), (std::vector<int>{0, 2, 1, 0, 3, 2}));
  EXPECT_EQ(m->GetTriangles(1), (std::vector<int>{0, 3, 2}));
  EXPECT_EQ(m->triangles().size(), 9u);
  m->SetSubMeshCount(1);
  EXPECT_THROW(m->GetTriangles(1), ArgumentOutOfRangeError);
}

// In turn: a count that is no multiple of 3, index 4 with vertices 0 to 3, a sub-mesh that does
// not exist, and arrays shorter than the vertex count. Afterwards the six old indices are intact
// and no normals were stored.
TEST(MeshTest, BadInputIsRefusedAndLeavesTheMeshAsItWas) {
  auto m = Quad();
  EXPECT_THROW(m->SetTriangles({0, 1}), ArgumentError);
  EXPECT_THROW(m->SetTriangles({0, 1, 4}), ArgumentOutOfRangeError);
  EXPECT_THROW(m->SetTriangles({0, 1, 2}, 3), ArgumentOutOfRangeError);
  EXPECT_THROW(m->SetNormals({{0, 0, 1}}), ArgumentError);
  EXPECT_THROW(m->SetColors(std::vector<Color>(3)), ArgumentError);
  EXPECT_EQ(m->GetTriangles(0).size(), 6u);
  EXPECT_TRUE(m->normals().empty());
}

// A filled channel grows to the new count and keeps its leading values; an empty one stays empty,
// so unused channels do not appear by themselves.
TEST(MeshTest, ChangingTheVertexCountResizesTheOtherChannels) {
  auto m = Quad();
  m->SetVertices(std::vector<Vector3>(6));
  EXPECT_EQ(m->uv().size(), 6u);
  EXPECT_EQ(m->uv()[1], Vector2(1, 0));
  EXPECT_TRUE(m->normals().empty());
}

TEST(MeshTest, SixteenBitIndicesLimitTheVertexCount) {
  Mesh m;
  // The 16-bit limit is 65535 vertices, so the highest usable index is 65534. Switch the format
  // before setting more vertices; switching back is refused while too many are present.
  EXPECT_THROW(m.SetVertices(std::vector<Vector3>(65536)), ArgumentError);
  m.SetVertices(std::vector<Vector3>(65535));
  EXPECT_EQ(m.vertexCount(), 65535);
  m.SetIndexFormat(IndexFormat::UInt32);
  m.SetVertices(std::vector<Vector3>(70000));
  EXPECT_THROW(m.SetIndexFormat(IndexFormat::UInt16), ArgumentError);
}

TEST(MeshTest, ClearAndReadability) {
  auto m = Quad();
  m->SetBoneWeights(std::vector<BoneWeight>(4));
  m->SetBindposes({Matrix4x4::identity()});
  auto before = m->version();
  m->Clear();
  EXPECT_GT(m->version(), before);
  EXPECT_EQ(m->vertexCount(), 0);
  EXPECT_TRUE(m->uv().empty() && m->boneWeights().empty() && m->bindposes().empty());
  // Clearing returns to one empty sub-mesh, not none, so GetTriangles(0) still works.
  EXPECT_EQ(m->subMeshCount(), 1);
  EXPECT_TRUE(m->GetTriangles(0).empty());

  auto n = Quad();
  // Passing true gives up the readable copy: from here reading the vertices and cloning both
  // throw.
  n->UploadMeshData(true);
  EXPECT_FALSE(n->isReadable());
  EXPECT_THROW(n->vertices(), InvalidOperationError);
  EXPECT_THROW(n->Clone("copy"), InvalidOperationError);
}

TEST(MeshTest, FilterMeshIsAnInstanceCopyMadeOnce) {
  ManualClock clock;
  Player player(clock);
  auto shared = Quad();
  auto go = GameObject::Create("q");
  auto filter = go->AddComponent<MeshFilter>();
  filter->SetSharedMesh(shared);
  // The first call clones the shared mesh and puts the clone in its place, which is why later
  // calls, and sharedMesh too, return this same object.
  auto own = filter->mesh();
  EXPECT_NE(own, shared);
  EXPECT_EQ(own->name(), "quad Instance");
  EXPECT_EQ(filter->mesh(), own);
  EXPECT_EQ(filter->sharedMesh(), own);
  own->SetVertices(std::vector<Vector3>(4, Vector3(5, 5, 5)));
  EXPECT_EQ(shared->vertices()[0], Vector3(-1, -1, 0));
  EXPECT_EQ(own->GetTriangles(0), shared->GetTriangles(0));
}

}  // namespace

namespace {

TEST(MeshTest, SkinnedVerticesFollowTheirBones) {
  ManualClock clock;
  Player player(clock);
  auto root = GameObject::Create("root");
  auto boneA = GameObject::Create("a");
  auto boneB = GameObject::Create("b");
  auto mesh = std::make_shared<Mesh>("arm");
  mesh->SetVertices({{0, 0, 0}, {0, 2, 0}, {0, 1, 0}});
  // boneIndex0 is left alone in onA and half, so their first weight goes to bone 0. Indices refer
  // to positions in both the bind pose list and the SetBones list, which must agree in order.
  BoneWeight onA, onB, half;
  onA.weight0 = 1;
  onB.weight0 = 1, onB.boneIndex0 = 1;
  half.weight0 = 0.5f, half.weight1 = 0.5f, half.boneIndex1 = 1;
  mesh->SetBoneWeights({onA, onB, half});
  // Bone b sits at (0, 2, 0) when bound.
  mesh->SetBindposes({Matrix4x4::identity(), Matrix4x4::Translate({0, -2, 0})});
  boneB->transformRef().SetLocalPosition({0, 2, 0});
  auto skin = root->AddComponent<SkinnedMeshRenderer>();
  skin->SetSharedMesh(mesh);
  skin->SetBones({boneA->transform(), boneB->transform()});

  std::vector<Vector3> v, n;
  ASSERT_TRUE(skin->Skin(v, n));
  EXPECT_EQ(v[1], Vector3(0, 2, 0));  // the bind pose: unchanged
  boneB->transformRef().SetLocalPosition({3, 2, 0});
  boneA->transformRef().SetLocalPosition({0, 0, 1});
  ASSERT_TRUE(skin->Skin(v, n));
  EXPECT_EQ(v[0], Vector3(0, 0, 1));
  EXPECT_EQ(v[1], Vector3(3, 2, 0));
  // Bone a carries the vertex to (0, 1, 1). For b, the bind pose takes (0, 1, 0) to (0, -1, 0) and
  // the bone moves it to (3, 1, 0). Half of each gives (1.5, 1, 0.5).
  EXPECT_EQ(v[2], Vector3(1.5f, 1, 0.5f));
  // In the renderer's own space.
  root->transformRef().SetLocalPosition({10, 0, 0});
  ASSERT_TRUE(skin->Skin(v, n));
  // The bones did not move; taking the renderer's position away from the world result (0, 0, 1)
  // gives x = -10.
  EXPECT_EQ(v[0], Vector3(-10, 0, 1));
  // One bone per vertex: the first weight alone (weights come strongest first).
  skin->SetQuality(SkinQuality::Bone1);
  ASSERT_TRUE(skin->Skin(v, n));
  EXPECT_EQ(v[2], Vector3(-10, 1, 1));

  skin->SetBones({});
  EXPECT_FALSE(skin->Skin(v, n));
}

}  // namespace
