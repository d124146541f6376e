// Graphic: a UI element that draws a mesh in its RectTransform's rect. The
// mesh is rebuilt when the vertices are marked dirty or the rect changes:
// OnPopulateMesh fills a VertexHelper, then every active mesh effect on the
// object modifies it. Vertex colours carry the graphic's colour; the
// material's texture is replaced by mainTexture when the graphic has one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/math/Color.h"
#include "engine/math/Color32.h"
#include "engine/math/Rect.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"
#include "engine/render/Material.h"
#include "engine/render/Texture.h"
#include "engine/text/UIVertex.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/UIBehaviour.h"

namespace moon::engine {

class Mesh;

// VertexHelper: the vertices and triangles of a graphic's mesh under
// construction. Indices out of range are an ArgumentOutOfRangeError.
class VertexHelper {
 public:
  int currentVertCount() const { return static_cast<int>(vertices_.size()); }
  int currentIndexCount() const { return static_cast<int>(indices_.size()); }
  void Clear() {
    vertices_.clear();
    indices_.clear();
  }
  void AddVert(const Vector3& position, const Color32& color, const Vector2& uv0);
  void AddVert(const UIVertex& v) { vertices_.push_back(v); }
  void AddTriangle(int a, int b, int c);
  // Four corners, clockwise from the bottom left: two triangles.
  void AddUIVertexQuad(const UIVertex (&quad)[4]);
  // Vertices with their triangle indices.
  void AddUIVertexStream(const std::vector<UIVertex>& vertices, const std::vector<int>& indices);
  // Every three vertices one triangle (replaces nothing: appends).
  void AddUIVertexTriangleStream(const std::vector<UIVertex>& vertices);
  // Each triangle's three vertices in order (the form mesh effects edit).
  void GetUIVertexStream(std::vector<UIVertex>& stream) const;
  void PopulateUIVertex(UIVertex& vertex, int i) const;
  void SetUIVertex(const UIVertex& vertex, int i);

  const std::vector<UIVertex>& vertices() const { return vertices_; }
  const std::vector<int>& indices() const { return indices_; }
  // Writes position, colour, uv and normal channels and one sub-mesh.
  void FillMesh(Mesh& mesh) const;

 private:
  std::vector<UIVertex> vertices_;
  std::vector<int> indices_;
};

class IMeshModifier {
 public:
  virtual ~IMeshModifier() = default;
  virtual void ModifyMesh(VertexHelper& vh) = 0;
};

class Graphic : public UIBehaviour {
  MOON_OBJECT(Graphic)

 public:
  ~Graphic() override;

  // UI/Default, shared by graphics that set none.
  static const std::shared_ptr<Material>& defaultGraphicMaterial();

  const Color& color() const { return color_; }
  void SetColor(const Color& c);
  bool raycastTarget() const { return raycastTarget_; }
  void SetRaycastTarget(bool v) { raycastTarget_ = v; }
  // The material set, else the default one.
  std::shared_ptr<Material> material() const { return material_ ? material_ : defaultMaterial(); }
  void SetMaterial(std::shared_ptr<Material> m);
  virtual std::shared_ptr<Material> defaultMaterial() const { return defaultGraphicMaterial(); }
  // The material drawn with (mesh effects do not change it).
  virtual std::shared_ptr<Material> materialForRendering() const { return material(); }
  // The texture drawn; none keeps the material's own.
  virtual std::shared_ptr<Texture> mainTexture() const { return nullptr; }
  // The nearest canvas above (or on) the object.
  Canvas* canvas() const;

  void SetVerticesDirty();
  void SetMaterialDirty() { ++materialVersion_; }
  // Tells the layout this element's sizes may have changed.
  void SetLayoutDirty();
  void SetAllDirty();

  // The rect, snapped to whole pixels when the canvas is pixel aligned (it
  // never is here: the rect itself).
  Rect GetPixelAdjustedRect() const;

  // Rebuilds the mesh now if it is dirty or the rect changed; true when it did.
  bool UpdateGeometry();
  // The last mesh built, in the RectTransform's local space.
  const VertexHelper& mesh() const { return mesh_; }
  // Bumped by every rebuild and material change.
  uint64_t meshVersion() const { return meshVersion_ + materialVersion_; }

 protected:
  Graphic() = default;
  void OnEnable() override;
  void OnDisable() override;
  // Stores `v` and marks the vertices dirty, and the layout with
  // `layoutToo`, when it differs.
  template <typename T>
  void SetProperty(T& field, T v, bool layoutToo = false) {
    if (field == v) return;
    field = v;
    SetVerticesDirty();
    if (layoutToo) SetLayoutDirty();
  }
  // A quad over the rect, in the graphic's colour.
  virtual void OnPopulateMesh(VertexHelper& vh);
  // True when the last mesh went stale on its own (a font atlas moved).
  virtual bool MeshStale() const { return false; }

 private:
  Color color_{1, 1, 1, 1};
  bool raycastTarget_ = true;
  std::shared_ptr<Material> material_;
  VertexHelper mesh_;
  bool verticesDirty_ = true;
  Rect builtRect_{0, 0, -1, -1};
  uint64_t meshVersion_ = 0;
  uint64_t materialVersion_ = 0;
};

// MaskableGraphic: a graphic that masks above it clip (on by default).
class MaskableGraphic : public Graphic {
  MOON_OBJECT(MaskableGraphic)

 public:
  bool maskable() const { return maskable_; }
  void SetMaskable(bool v) { maskable_ = v; }

 protected:
  MaskableGraphic() = default;

 private:
  bool maskable_ = true;
};

// BaseMeshEffect: a component that edits the mesh of the graphic on its
// object after it is populated.
class BaseMeshEffect : public UIBehaviour, public IMeshModifier {
  MOON_OBJECT(BaseMeshEffect)

 public:
  // The graphic on the same object, or none.
  std::shared_ptr<Graphic> graphic() const { return GetComponent<Graphic>(); }

 protected:
  BaseMeshEffect() = default;
  void OnEnable() override { Refresh(); }
  void OnDisable() override { Refresh(); }

 private:
  void Refresh();
};

}  // namespace moon::engine
