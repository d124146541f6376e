/*
 * Builds the Bullet shapes for the box, sphere, capsule, mesh and terrain colliders and tells
 * PhysicsWorld when one has changed. Every collider registers itself in the base constructor and
 * leaves in the base destructor. The setters store a value and end in ShapeChanged, which reports
 * the collider to PhysicsWorld; MakeShape yields a new shape from the stored values, or none when
 * there is no mesh or terrain data to use. Concave mesh and terrain shapes own copies of their
 * source arrays, because Bullet reads those through pointers.
 */
#include "engine/physics/Collider.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "PhysicsWorld.h"
#include "core/Exception.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/physics/TerrainCollider.h"
#include "engine/render/Mesh.h"
#include "engine/scene/GameObject.h"
#include "engine/terrain/TerrainData.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Collider, "UnityEngine", Component)
MOON_DEFINE_TYPE(BoxCollider, "UnityEngine", Collider)
MOON_DEFINE_TYPE(SphereCollider, "UnityEngine", Collider)
MOON_DEFINE_TYPE(CapsuleCollider, "UnityEngine", Collider)
MOON_DEFINE_TYPE(MeshCollider, "UnityEngine", Collider)
MOON_DEFINE_TYPE(TerrainCollider, "UnityEngine", Collider)

namespace {

float MaxAbs(float a, float b) { return std::max(std::fabs(a), std::fabs(b)); }

// A triangle mesh shape that owns the arrays Bullet reads from.
struct MeshArrays {
  std::vector<btScalar> vertices;
  std::vector<int> indices;
  btTriangleIndexVertexArray array;
};

// Points the arrays' index block at their own vectors.
btTriangleIndexVertexArray* Bind(MeshArrays& arrays, int triangles) {
  btIndexedMesh part;
  part.m_numTriangles = triangles;
  // Bullet keeps these raw pointers, so the vectors must already sit in their final owner and must
  // not be resized afterwards.
  part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(arrays.indices.data());
  part.m_triangleIndexStride = 3 * sizeof(int);
  part.m_numVertices = static_cast<int>(arrays.vertices.size() / 3);
  part.m_vertexBase = reinterpret_cast<const unsigned char*>(arrays.vertices.data());
  part.m_vertexStride = 3 * sizeof(btScalar);
  arrays.array.addIndexedMesh(part, PHY_INTEGER);
  return &arrays.array;
}

// Base order matters: MeshArrays is built first, so btBvhTriangleMeshShape can build its tree from
// the arrays, and it is destroyed last. Bind has to run here, after the move, on the vectors the
// shape itself owns.
struct OwnedMeshShape final : private MeshArrays, public btBvhTriangleMeshShape {
  OwnedMeshShape(MeshArrays&& arrays, int triangles)
      : MeshArrays{std::move(arrays.vertices), std::move(arrays.indices), {}},
        btBvhTriangleMeshShape(Bind(static_cast<MeshArrays&>(*this), triangles), true) {}
};

// The same base order as in OwnedMeshShape: the vector is built before Bullet takes data() and
// outlives the Bullet part. The 1 makes y the up axis.
struct OwnedHeightfield final : private std::vector<float>, public btHeightfieldTerrainShape {
  OwnedHeightfield(std::vector<float>&& heights, int columns, int rows, float minHeight, float maxHeight)
      : std::vector<float>(std::move(heights)),
        btHeightfieldTerrainShape(columns, rows, data(), minHeight, maxHeight, 1, false) {}
};

// The heightfield's world heights from lowest to highest; a flat map still
// needs a box.
std::pair<float, float> HeightSpan(const TerrainData& data) {
  int n = data.heightmapResolution();
  float lo = 0.0f, hi = 0.0f;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      float h = data.GetHeight(x, y);
      lo = (x == 0 && y == 0) ? h : std::min(lo, h);
      hi = (x == 0 && y == 0) ? h : std::max(hi, h);
    }
  if (hi - lo < 1e-4f) hi = lo + 1e-4f;
  return {lo, hi};
}

}  // namespace

// ---- Collider -----------------------------------------------------------------

Collider::Collider() { PhysicsWorld::Get().Add(this); }
// The derived part is already gone here, just as it is not yet built in the constructor, so
// neither Add nor Remove may call MakeShape on the pointer.
Collider::~Collider() { PhysicsWorld::Get().Remove(this); }

void Collider::SetEnabled(bool enabled) {
  // Setting the same value again returns early and spares a rebuild.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  ShapeChanged();
}

void Collider::SetIsTrigger(bool value) {
  if (isTrigger_ == value) return;
  isTrigger_ = value;
  ShapeChanged();
}

void Collider::ShapeChanged() { PhysicsWorld::Get().Changed(this); }

std::shared_ptr<Rigidbody> Collider::attachedRigidbody() const {
  Rigidbody* body = PhysicsWorld::FindBody(gameObjectRaw());
  return body != nullptr ? std::static_pointer_cast<Rigidbody>(body->shared_from_this()) : nullptr;
}

Bounds Collider::bounds() const {
  btCollisionObject* object = PhysicsWorld::Get().ObjectOf(this);
  GameObject* go = gameObjectRaw();
  // Without a game object the empty box falls back to the world origin.
  if (object == nullptr) return Bounds(go ? go->transformRef().position() : Vector3::zero(), Vector3::zero());
  btVector3 lo, hi;
  const btCollisionShape* shape = object->getCollisionShape();
  btTransform placement = object->getWorldTransform();
  if (shape->isCompound()) {
    // Only this collider's part of its body.
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    // Child shapes carry their collider as user pointer, which is how this collider's part is
    // found among the others of the body.
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
      if (compound->getChildShape(i)->getUserPointer() == this) {
        compound->getChildShape(i)->getAabb(placement * compound->getChildTransform(i), lo, hi);
        break;
      }
  } else {
    shape->getAabb(placement, lo, hi);
  }
  Vector3 min = PhysicsWorld::FromBt(lo), max = PhysicsWorld::FromBt(hi);
  return Bounds((min + max) * 0.5f, max - min);
}

// ---- BoxCollider ----------------------------------------------------------------

void BoxCollider::SetCenter(const Vector3& c) {
  CheckedFinite(c, "center");
  center_ = c;
  ShapeChanged();
}

void BoxCollider::SetSize(const Vector3& s) {
  CheckedFinite(s, "size");
  size_ = s;
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> BoxCollider::MakeShape(const Vector3& scale) const {
  // Holds the full scaled size; the halving comes on the next line, as Bullet wants half extents.
  // Size 2 at scale -3 gives 6, then 3; fabs keeps a mirrored object's box positive.
  btVector3 half(std::fabs(size_.x * scale.x), std::fabs(size_.y * scale.y), std::fabs(size_.z * scale.z));
  auto shape = std::make_unique<btBoxShape>(half * 0.5f);
  // Bullet's margin would round the corners and grow the box.
  shape->setMargin(0.0f);
  return shape;
}

// ---- SphereCollider ---------------------------------------------------------------

void SphereCollider::SetCenter(const Vector3& c) {
  CheckedFinite(c, "center");
  center_ = c;
  ShapeChanged();
}

void SphereCollider::SetRadius(float r) {
  CheckedNonNegative(r, "radius");
  radius_ = r;
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> SphereCollider::MakeShape(const Vector3& scale) const {
  // A sphere cannot stretch, so the largest axis scale wins: radius 0.5 at scale (1, -3, 2) gives
  // 1.5.
  return std::make_unique<btSphereShape>(radius_ * MaxAbs(MaxAbs(scale.x, scale.y), scale.z));
}

// ---- CapsuleCollider ----------------------------------------------------------------

void CapsuleCollider::SetCenter(const Vector3& c) {
  CheckedFinite(c, "center");
  center_ = c;
  ShapeChanged();
}

void CapsuleCollider::SetRadius(float r) {
  CheckedNonNegative(r, "radius");
  radius_ = r;
  ShapeChanged();
}

void CapsuleCollider::SetHeight(float h) {
  CheckedNonNegative(h, "height");
  height_ = h;
  ShapeChanged();
}

void CapsuleCollider::SetDirection(int axis) {
  if (axis < 0 || axis > 2) throw core::ArgumentOutOfRangeError("direction must be 0, 1 or 2");
  direction_ = axis;
  ShapeChanged();
}

// Bullet's capsule height is the cylinder between the caps, so both radii come off the total.
// Height follows the scale along the axis, radius the larger of the two across it: radius 0.5,
// height 2, axis 1 at scale (2, 1, 1) gives r 1 and cylinder 2 - 2 = 0, a sphere.
// CharacterController builds its shape here too, with axis 1.
std::unique_ptr<btCollisionShape> MakeCapsule(float radius, float height, int axis, const Vector3& scale) {
  float along = std::fabs(axis == 0 ? scale.x : axis == 1 ? scale.y : scale.z);
  float across = axis == 0 ? MaxAbs(scale.y, scale.z) : axis == 1 ? MaxAbs(scale.x, scale.z) : MaxAbs(scale.x, scale.y);
  float r = radius * across;
  float cylinder = std::max(0.0f, height * along - 2.0f * r);
  if (axis == 0) return std::make_unique<btCapsuleShapeX>(r, cylinder);
  if (axis == 2) return std::make_unique<btCapsuleShapeZ>(r, cylinder);
  return std::make_unique<btCapsuleShape>(r, cylinder);
}

std::unique_ptr<btCollisionShape> CapsuleCollider::MakeShape(const Vector3& scale) const {
  return MakeCapsule(radius_, height_, direction_, scale);
}

// ---- MeshCollider ----------------------------------------------------------------

void MeshCollider::SetSharedMesh(std::shared_ptr<Mesh> mesh) {
  // No early return for the same mesh, since setting it again is the way to have changed triangles
  // read.
  mesh_ = std::move(mesh);
  ShapeChanged();
}

void MeshCollider::SetConvex(bool value) {
  convex_ = value;
  ShapeChanged();
}

std::unique_ptr<btCollisionShape> MeshCollider::MakeShape(const Vector3& scale) const {
  if (!mesh_) return nullptr;
  const std::vector<Vector3>& vertices = mesh_->vertices();
  if (vertices.empty()) return nullptr;
  if (convex_) {
    auto hull = std::make_unique<btConvexHullShape>();
    // The false puts off the bounds update for each point; recalcLocalAabb then does it once, and
    // without that call the hull's bounds would be stale.
    for (const Vector3& v : vertices) hull->addPoint(btVector3(v.x * scale.x, v.y * scale.y, v.z * scale.z), false);
    hull->recalcLocalAabb();
    return hull;
  }
  MeshArrays arrays;
  for (const Vector3& v : vertices) {
    arrays.vertices.push_back(v.x * scale.x);
    arrays.vertices.push_back(v.y * scale.y);
    arrays.vertices.push_back(v.z * scale.z);
  }
  arrays.indices = mesh_->triangles();
  int triangles = static_cast<int>(arrays.indices.size() / 3);
  // Drops a trailing incomplete triangle: 7 indices make 2 triangles and are cut to 6.
  arrays.indices.resize(static_cast<size_t>(triangles) * 3);
  // The mesh guarantees its indices are in range; an empty list collides with nothing.
  if (triangles == 0) return nullptr;
  return std::make_unique<OwnedMeshShape>(std::move(arrays), triangles);
}

// ---- TerrainCollider --------------------------------------------------------------

void TerrainCollider::SetTerrainData(std::shared_ptr<TerrainData> data) {
  data_ = std::move(data);
  ShapeChanged();
}

// The scale is ignored: the terrain's extent comes from TerrainData alone. Bullet's samples lie
// one unit apart and are spread by heightmapScale in x and z, while y keeps scale 1 because the
// heights were already multiplied by size().y.
std::unique_ptr<btCollisionShape> TerrainCollider::MakeShape(const Vector3& /*scale*/) const {
  if (!data_) return nullptr;
  int n = data_->heightmapResolution();
  Grid<float> grid = data_->GetHeights(0, 0, n, n);
  float height = data_->size().y;
  std::vector<float> heights(grid.data.size());
  for (size_t i = 0; i < heights.size(); ++i) heights[i] = grid.data[i] * height;
  auto [lo, hi] = HeightSpan(*data_);
  auto shape = std::make_unique<OwnedHeightfield>(std::move(heights), grid.cols, grid.rows, lo, hi);
  Vector3 cell = data_->heightmapScale();
  shape->setLocalScaling(btVector3(cell.x, 1.0f, cell.z));
  return shape;
}

Vector3 TerrainCollider::shapeCenter() const {
  if (!data_) return Vector3::zero();
  // Bullet centres the heightfield on its box; the terrain starts at its corner.
  auto [lo, hi] = HeightSpan(*data_);
  Vector3 size = data_->size();
  return {size.x * 0.5f, (lo + hi) * 0.5f, size.z * 0.5f};
}

}  // namespace moon::engine
