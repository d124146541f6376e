/*
 * Keeps a graphic's mesh up to date on demand. Setters only mark what changed: a flag for the
 * vertices, a counter for the material, a request to the layout rebuilder for sizes.
 * UpdateGeometry later reads the flag and the rect, has OnPopulateMesh fill the VertexHelper,
 * passes it through the object's active mesh modifiers and raises the mesh version. The
 * VertexHelper keeps vertices and triangle indices in two lists, and FillMesh copies them to a
 * render mesh.
 */
#include "engine/ui/Graphic.h"

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/render/Mesh.h"
#include "engine/render/Shader.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Layout.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Graphic, "UnityEngine.UI", UIBehaviour, Abstract)
MOON_DEFINE_TYPE(MaskableGraphic, "UnityEngine.UI", Graphic, Abstract)
MOON_DEFINE_TYPE(BaseMeshEffect, "UnityEngine.UI", UIBehaviour, Abstract)

namespace {
void CheckIndex(int i, int count, const char* what) {
  if (i < 0 || i >= count) throw core::ArgumentOutOfRangeError(std::string(what) + " index out of range");
}
}  // namespace

void VertexHelper::AddVert(const Vector3& position, const Color32& color, const Vector2& uv0) {
  // Fields not set here, such as the normal that FillMesh copies, keep their default-constructed
  // values.
  UIVertex v;
  v.position = position;
  v.color = color;
  v.uv0 = uv0;
  vertices_.push_back(v);
}

// The vertices must be added before the triangle that uses them. All three indices are checked
// before the insert, so a bad one leaves the list as it was.
void VertexHelper::AddTriangle(int a, int b, int c) {
  int n = currentVertCount();
  CheckIndex(a, n, "Vertex");
  CheckIndex(b, n, "Vertex");
  CheckIndex(c, n, "Vertex");
  indices_.insert(indices_.end(), {a, b, c});
}

void VertexHelper::AddUIVertexQuad(const UIVertex (&quad)[4]) {
  // Indices start at the current count, so the quad can follow other geometry: after five vertices
  // the triangles are 5, 6, 7 and 7, 8, 5.
  int start = currentVertCount();
  for (const UIVertex& v : quad) vertices_.push_back(v);
  indices_.insert(indices_.end(), {start, start + 1, start + 2, start + 2, start + 3, start});
}

void VertexHelper::AddUIVertexStream(const std::vector<UIVertex>& vertices, const std::vector<int>& indices) {
  // Incoming indices count from the first new vertex and are shifted by the current count: with
  // four vertices present, index 2 becomes 6. Both checks come before the inserts, so a throw
  // leaves the helper unchanged.
  int start = currentVertCount();
  int n = start + static_cast<int>(vertices.size());
  for (int i : indices) CheckIndex(start + i, n, "Vertex");
  if (indices.size() % 3 != 0) throw core::ArgumentError("Triangle indices come in threes");
  vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
  for (int i : indices) indices_.push_back(start + i);
}

// The counterpart of GetUIVertexStream: an effect can read the stream, edit it, clear the helper
// and append the result here. Vertices are not shared again, so a quad of four vertices comes back
// as six.
void VertexHelper::AddUIVertexTriangleStream(const std::vector<UIVertex>& vertices) {
  if (vertices.size() % 3 != 0) throw core::ArgumentError("A triangle stream holds three vertices per triangle");
  int start = currentVertCount();
  vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
  for (int i = 0; i < static_cast<int>(vertices.size()); ++i) indices_.push_back(start + i);
}

void VertexHelper::GetUIVertexStream(std::vector<UIVertex>& stream) const {
  stream.clear();
  stream.reserve(indices_.size());
  for (int i : indices_) stream.push_back(vertices_[static_cast<size_t>(i)]);
}

void VertexHelper::PopulateUIVertex(UIVertex& vertex, int i) const {
  CheckIndex(i, currentVertCount(), "Vertex");
  vertex = vertices_[static_cast<size_t>(i)];
}

void VertexHelper::SetUIVertex(const UIVertex& vertex, int i) {
  CheckIndex(i, currentVertCount(), "Vertex");
  vertices_[static_cast<size_t>(i)] = vertex;
}

// The channels are parallel lists with one entry per vertex, so they must be filled together. The
// index format is chosen from the vertex count before the triangles are set, since 16-bit indices
// cannot reach beyond the limit.
void VertexHelper::FillMesh(Mesh& mesh) const {
  std::vector<Vector3> positions, normals;
  std::vector<Vector2> uv;
  std::vector<Color32> colors;
  positions.reserve(vertices_.size());
  for (const UIVertex& v : vertices_) {
    positions.push_back(v.position);
    normals.push_back(v.normal);
    uv.push_back(v.uv0);
    colors.push_back(v.color);
  }
  mesh.Clear();
  mesh.SetIndexFormat(vertices_.size() > static_cast<size_t>(Mesh::kMaxUInt16Vertices) ? IndexFormat::UInt32
                                                                                      : IndexFormat::UInt16);
  mesh.SetVertices(std::move(positions));
  mesh.SetNormals(std::move(normals));
  mesh.SetUv(std::move(uv));
  mesh.SetColors32(colors);
  mesh.SetTriangles(indices_, 0);
}

const std::shared_ptr<Material>& Graphic::defaultGraphicMaterial() {
  // Made once, on the first call, and then shared, so a change to this material shows on every
  // graphic that uses the default.
  static const std::shared_ptr<Material> m = [] {
    auto made = std::make_shared<Material>(Shader::Find("UI/Default"));
    made->SetName("Default UI Material");
    return made;
  }();
  return m;
}

Graphic::~Graphic() = default;

// Layout requests are dropped while the object is inactive in the hierarchy, so enabling marks
// everything again to catch up.
void Graphic::OnEnable() { SetAllDirty(); }

void Graphic::OnDisable() { SetLayoutDirty(); }

void Graphic::SetColor(const Color& c) {
  if (c == color_) return;
  // The colour is baked into the vertices, so a new one needs a mesh rebuild and not a material
  // change.
  color_ = c;
  SetVerticesDirty();
}

void Graphic::SetMaterial(std::shared_ptr<Material> m) {
  // Compares pointers: editing the current material in place and setting it again does not raise
  // the version.
  if (m == material_) return;
  material_ = std::move(m);
  SetMaterialDirty();
}

Canvas* Graphic::canvas() const {
  // The result is a plain pointer that does not keep the canvas alive.
  auto c = GetComponentInParent<Canvas>();
  return c.get();
}

void Graphic::SetVerticesDirty() { verticesDirty_ = true; }

void Graphic::SetLayoutDirty() {
  GameObject* go = gameObjectRaw();
  if (go != nullptr && go->activeInHierarchy()) LayoutRebuilder::MarkLayoutForRebuild(*rectTransformRaw());
}

void Graphic::SetAllDirty() {
  SetLayoutDirty();
  SetVerticesDirty();
  SetMaterialDirty();
}

Rect Graphic::GetPixelAdjustedRect() const {
  RectTransform* r = rectTransformRaw();
  return r ? r->rect() : Rect();
}

bool Graphic::UpdateGeometry() {
  RectTransform* r = rectTransformRaw();
  // The dirty flag stays set here, so the mesh is built once a RectTransform exists.
  if (r == nullptr) return false;
  Rect now = r->rect();
  if (!verticesDirty_ && now == builtRect_ && !MeshStale()) return false;
  // Cleared before populating, so a change marked while the mesh is being built still causes a
  // rebuild at the next call.
  verticesDirty_ = false;
  builtRect_ = now;
  mesh_.Clear();
  OnPopulateMesh(mesh_);
  // Modifiers run in component order, each on the result of the one before. Disabled behaviours
  // are skipped; a modifier that is not a Behaviour has no enabled state and runs regardless.
  for (const auto& c : gameObjectRaw()->components()) {
    if (c->IsDestroyed()) continue;
    auto* modifier = dynamic_cast<IMeshModifier*>(c.get());
    auto* b = dynamic_cast<Behaviour*>(c.get());
    if (modifier != nullptr && (b == nullptr || b->isActiveAndEnabled())) modifier->ModifyMesh(mesh_);
  }
  // meshVersion() adds this to the material counter. Both only grow, so a caller that kept the old
  // sum can tell that either one moved.
  ++meshVersion_;
  return true;
}

void Graphic::OnPopulateMesh(VertexHelper& vh) {
  Rect r = GetPixelAdjustedRect();
  Color32 c(color_);
  vh.Clear();
  vh.AddVert({r.xMin(), r.yMin(), 0}, c, {0, 0});
  vh.AddVert({r.xMin(), r.yMax(), 0}, c, {0, 1});
  vh.AddVert({r.xMax(), r.yMax(), 0}, c, {1, 1});
  vh.AddVert({r.xMax(), r.yMin(), 0}, c, {1, 0});
  vh.AddTriangle(0, 1, 2);
  vh.AddTriangle(2, 3, 0);
}

// Turning an effect on or off changes the finished mesh, so the graphic must be populated afresh
// and run through the effects that remain.
void BaseMeshEffect::Refresh() {
  if (auto g = graphic()) g->SetVerticesDirty();
}

}  // namespace moon::engine
