/*
 * Builds the meshes of sprite and texture graphics. Image's OnPopulateMesh picks a builder by
 * type: one quad, a nine-part grid, a grid with repeated parts, or a partly filled shape. The
 * builders take positions from the rect and uvs from the sprite's place in its texture, and
 * borders in sprite pixels are divided by pixelsPerUnit to become rect units. Setters mark the
 * vertices, material or layout dirty, and the mesh is rebuilt later from the stored fields.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/math/Mathf.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/GameObject.h"

namespace moon::engine {

MOON_DEFINE_TYPE(Image, "UnityEngine.UI", MaskableGraphic)
MOON_DEFINE_TYPE(RawImage, "UnityEngine.UI", MaskableGraphic)
MOON_DEFINE_TYPE(Mask, "UnityEngine.UI", UIBehaviour)
MOON_DEFINE_TYPE(RectMask2D, "UnityEngine.UI", UIBehaviour)

namespace {

// x, y: minimum corner; z, w: maximum corner.
Vector4 OuterUv(const Sprite& s) {
  // Divides the texture rect by the texture size, so the sprite must have a texture. A rect from x
  // 64 to 128 in a texture 256 wide gives 0.25 to 0.5.
  float w = static_cast<float>(s.texture()->width()), h = static_cast<float>(s.texture()->height());
  const Rect& r = s.textureRect();
  return {r.xMin() / w, r.yMin() / h, r.xMax() / w, r.yMax() / h};
}

Vector4 InnerUv(const Sprite& s) {
  float w = static_cast<float>(s.texture()->width()), h = static_cast<float>(s.texture()->height());
  const Rect& r = s.textureRect();
  // Border x, y, z, w are the left, bottom, right and top widths in pixels. With the rect starting
  // at 64 and a left border of 8 in a 256 wide texture, the inner left edge is 72 / 256 = 0.28125.
  const Vector4& b = s.border();
  return {(r.xMin() + b.x) / w, (r.yMin() + b.y) / h, (r.xMax() - b.z) / w, (r.yMax() - b.w) / h};
}

void AddQuad(VertexHelper& vh, Vector2 posMin, Vector2 posMax, Color32 c, Vector2 uvMin, Vector2 uvMax) {
  // Corners go clockwise from the bottom left. Indices are offset by the current count, so the
  // quads of one mesh can be added in turn.
  int start = vh.currentVertCount();
  vh.AddVert({posMin.x, posMin.y, 0}, c, {uvMin.x, uvMin.y});
  vh.AddVert({posMin.x, posMax.y, 0}, c, {uvMin.x, uvMax.y});
  vh.AddVert({posMax.x, posMax.y, 0}, c, {uvMax.x, uvMax.y});
  vh.AddVert({posMax.x, posMin.y, 0}, c, {uvMax.x, uvMin.y});
  vh.AddTriangle(start, start + 1, start + 2);
  vh.AddTriangle(start + 2, start + 3, start);
}

// Repeats a tile of `tile` units over [min, max], the uv span [uvMin, uvMax]
// per tile; the last tile on each axis is cut short, its uv with it. A
// non-positive tile size covers the span once.
void TileRegion(VertexHelper& vh, Vector2 min, Vector2 max, Vector2 tile, Color32 c, Vector2 uvMin, Vector2 uvMax) {
  Vector2 step(tile.x > 0 ? tile.x : max.x - min.x, tile.y > 0 ? tile.y : max.y - min.y);
  // Written as negated comparisons so that a NaN size returns here as well as an empty span.
  if (!(step.x > 0) || !(step.y > 0)) return;
  // Bounded so that a tiny tile in a huge rect cannot exhaust memory.
  constexpr long kMaxTiles = 16250;  // 65000 vertices
  long nx = static_cast<long>(std::ceil((max.x - min.x) / step.x)), ny = static_cast<long>(std::ceil((max.y - min.y) / step.y));
  if (nx * ny > kMaxTiles) {
    // Tiles are enlarged, not left out, so the region stays covered. At 65000 tiles the ratio is 4
    // and its root 2: both steps double and about a quarter of the tiles remain.
    float grow = std::sqrt(static_cast<float>(nx * ny) / kMaxTiles);
    step = step * grow;
  }
  // A span of 250 with tiles of 100 gives pieces of 100, 100 and 50. The last has fx 0.5 and shows
  // half the uv span, so the picture is cropped and not squeezed.
  for (float y = min.y; y < max.y; y += step.y) {
    float y1 = std::min(y + step.y, max.y);
    float fy = (y1 - y) / step.y;
    for (float x = min.x; x < max.x; x += step.x) {
      float x1 = std::min(x + step.x, max.x);
      float fx = (x1 - x) / step.x;
      AddQuad(vh, {x, y}, {x1, y1}, c, uvMin, {uvMin.x + (uvMax.x - uvMin.x) * fx, uvMin.y + (uvMax.y - uvMin.y) * fy});
    }
  }
}

// Borders shrunk in proportion where the rect is smaller than they are.
Vector4 AdjustedBorders(Vector4 border, const Rect& r) {
  for (int axis = 0; axis < 2; ++axis) {
    float& lo = axis == 0 ? border.x : border.y;
    float& hi = axis == 0 ? border.z : border.w;
    float size = axis == 0 ? r.width : r.height;
    float combined = lo + hi;
    // Borders of 30 and 10 in a width of 20 have ratio 0.5 and become 15 and 5, so they meet
    // without overlapping. The zero test avoids a division by zero when the size is negative and
    // there are no borders.
    if (size < combined && combined != 0) {
      float ratio = size / combined;
      lo *= ratio;
      hi *= ratio;
    }
  }
  return border;
}

}  // namespace

void Image::SetSprite(std::shared_ptr<Sprite> s) {
  if (s == sprite_) return;
  sprite_ = std::move(s);
  // A sprite brings its own texture, uvs and preferred size, so material, vertices and layout are
  // all marked.
  SetAllDirty();
}

void Image::SetOverrideSprite(std::shared_ptr<Sprite> s) {
  if (s == override_) return;
  override_ = std::move(s);
  SetAllDirty();
}

void Image::SetFillMethod(FillMethod m) {
  if (m == fillMethod_) return;
  fillMethod_ = m;
  // The number of origins depends on the method, so an origin kept from the old method could be
  // out of range. Set the method before the origin, or the origin is lost.
  fillOrigin_ = 0;
  SetVerticesDirty();
}

void Image::SetFillAmount(float v) { SetProperty(fillAmount_, Mathf::Clamp01(v)); }

void Image::SetFillOrigin(int origin) {
  // Filled uses the origin as an index into tables of four for the radial methods, so this check
  // also keeps those reads in bounds.
  int count = fillMethod_ == FillMethod::Horizontal || fillMethod_ == FillMethod::Vertical ? 2 : 4;
  if (origin < 0 || origin >= count) throw core::ArgumentOutOfRangeError("Fill origin out of range for the fill method");
  SetProperty(fillOrigin_, origin);
}

// Sprite pixels per rect unit, with 100 as the reference when there is no canvas. A sprite at 200
// against a reference of 100 gives 2, so 64 pixels cover 32 units.
float Image::pixelsPerUnit() const {
  float reference = 100.0f;
  if (Canvas* c = canvas()) reference = c->referencePixelsPerUnit();
  const auto& s = overrideSprite();
  return s ? s->pixelsPerUnit() / reference : 1.0f;
}

bool Image::hasBorder() const {
  const auto& s = overrideSprite();
  if (!s) return false;
  const Vector4& b = s->border();
  return b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0;
}

std::shared_ptr<Texture> Image::mainTexture() const {
  const auto& s = overrideSprite();
  return s ? s->texture() : nullptr;
}

float Image::Preferred(int axis) const {
  const auto& s = overrideSprite();
  if (!s) return 0;
  // Sliced and tiled images can stretch or repeat their middle, so they ask just for room for
  // their borders; the other types ask for the sprite's full size.
  if (type_ == Type::Sliced || type_ == Type::Tiled) {
    const Vector4& b = s->border();
    return (axis == 0 ? b.x + b.z : b.y + b.w) / pixelsPerUnit();
  }
  return (axis == 0 ? s->rect().width : s->rect().height) / pixelsPerUnit();
}

void Image::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  const Sprite* s = overrideSprite().get();
  // Simple and Filled accept a null sprite and use the full uv range. Sliced and Tiled take a
  // reference, so they are reached only with a sprite.
  switch (type_) {
    case Type::Simple: return Simple(vh, s);
    case Type::Sliced: return s && hasBorder() ? Sliced(vh, *s) : Simple(vh, s);
    case Type::Tiled: return s ? Tiled(vh, *s) : Simple(vh, s);
    case Type::Filled: return Filled(vh, s);
  }
}

void Image::Simple(VertexHelper& vh, const Sprite* s) const {
  Rect r = GetPixelAdjustedRect();
  Vector4 uv = s ? OuterUv(*s) : Vector4(0, 0, 1, 1);
  AddQuad(vh, {r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, Color32(color()), {uv.x, uv.y}, {uv.z, uv.w});
}

void Image::Sliced(VertexHelper& vh, const Sprite& s) const {
  Rect r = GetPixelAdjustedRect();
  Vector4 outer = OuterUv(s), inner = InnerUv(s);
  Vector4 b = AdjustedBorders(s.border() * (1.0f / pixelsPerUnit()), r);
  // Four grid lines per axis, paired with the four uv lines below. In a width of 100 with borders
  // 10 and 20, x runs 0, 10, 80, 100 before the rect's corner is added. Corner cells keep their
  // size and the middle ones stretch.
  Vector2 pos[4] = {{0, 0}, {b.x, b.y}, {r.width - b.z, r.height - b.w}, {r.width, r.height}};
  for (Vector2& p : pos) p = p + Vector2(r.x, r.y);
  Vector2 uv[4] = {{outer.x, outer.y}, {inner.x, inner.y}, {inner.z, inner.w}, {outer.z, outer.w}};
  Color32 c(color());
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) {
      if (!fillCenter_ && x == 1 && y == 1) continue;
      AddQuad(vh, {pos[x].x, pos[y].y}, {pos[x + 1].x, pos[y + 1].y}, c, {uv[x].x, uv[y].y},
              {uv[x + 1].x, uv[y + 1].y});
    }
}

void Image::Tiled(VertexHelper& vh, const Sprite& s) const {
  Rect r = GetPixelAdjustedRect();
  float ppu = pixelsPerUnit();
  Vector4 outer = OuterUv(s), inner = InnerUv(s);
  Vector4 b = AdjustedBorders(s.border() * (1.0f / ppu), r);
  // One repeat is the sprite without its borders, in rect units. If the borders use it all up, the
  // size is not positive and TileRegion covers the span once.
  Vector2 tile((s.rect().width - s.border().x - s.border().z) / ppu, (s.rect().height - s.border().y - s.border().w) / ppu);
  Color32 c(color());
  // Columns and rows: left border, tiled middle, right border.
  float xs[4] = {r.xMin(), r.xMin() + b.x, r.xMax() - b.z, r.xMax()};
  float ys[4] = {r.yMin(), r.yMin() + b.y, r.yMax() - b.w, r.yMax()};
  float us[4] = {outer.x, inner.x, inner.z, outer.z};
  float vs[4] = {outer.y, inner.y, inner.w, outer.w};
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) {
      if (!fillCenter_ && x == 1 && y == 1) continue;
      // A missing border leaves an empty column or row, which adds no vertices.
      if (xs[x + 1] <= xs[x] || ys[y + 1] <= ys[y]) continue;
      // Borders keep their size; the middle repeats along the axes it spans.
      Vector2 step(x == 1 ? tile.x : 0, y == 1 ? tile.y : 0);
      TileRegion(vh, {xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, step, c, {us[x], vs[y]}, {us[x + 1], vs[y + 1]});
    }
}

namespace {

// The rect point the ray from `p` at `angle` (radians) leaves through.
Vector2 RayToEdge(const Rect& r, Vector2 p, float angle) {
  float dx = std::cos(angle), dy = std::sin(angle);
  // At 90 degrees the cosine comes out as a tiny non-zero number. From a pivot on the rect's side,
  // a wrong sign there would give a distance of 0 and collapse the edge point onto the pivot.
  if (std::fabs(dx) < 1e-6f) dx = 0;
  if (std::fabs(dy) < 1e-6f) dy = 0;
  // The nearest side in the ray's direction ends it, hence the minimum of the distances to the
  // sides ahead.
  float t = INFINITY;
  if (dx > 0) t = std::min(t, (r.xMax() - p.x) / dx);
  if (dx < 0) t = std::min(t, (r.xMin() - p.x) / dx);
  if (dy > 0) t = std::min(t, (r.yMax() - p.y) / dy);
  if (dy < 0) t = std::min(t, (r.yMin() - p.y) / dy);
  if (!std::isfinite(t)) t = 0;
  return {p.x + dx * t, p.y + dy * t};
}

}  // namespace

void Image::Filled(VertexHelper& vh, const Sprite* s) const {
  // Fills under a thousandth add no geometry.
  if (fillAmount_ < 0.001f) return;
  Rect r = GetPixelAdjustedRect();
  Vector4 uv = s ? OuterUv(*s) : Vector4(0, 0, 1, 1);
  Color32 c(color());
  Vector2 p0(r.xMin(), r.yMin()), p1(r.xMax(), r.yMax());
  Vector2 t0(uv.x, uv.y), t1(uv.z, uv.w);
  if (fillMethod_ == FillMethod::Horizontal || fillMethod_ == FillMethod::Vertical) {
    int a = fillMethod_ == FillMethod::Horizontal ? 0 : 1;
    // Positions and uvs are cut by the same share, so the picture is cropped. With x from 0 to
    // 200, origin 1 and amount 0.25, the quad starts at 150 and its uv three quarters along.
    if (fillOrigin_ == 1) {
      p0[a] = p1[a] - (p1[a] - p0[a]) * fillAmount_;
      t0[a] = t1[a] - (t1[a] - t0[a]) * fillAmount_;
    } else {
      p1[a] = p0[a] + (p1[a] - p0[a]) * fillAmount_;
      t1[a] = t0[a] + (t1[a] - t0[a]) * fillAmount_;
    }
    AddQuad(vh, p0, p1, c, t0, t1);
    return;
  }
  // A full radial fill is the whole rect, so one quad replaces the sector.
  if (fillAmount_ >= 1.0f) {
    AddQuad(vh, p0, p1, c, t0, t1);
    return;
  }
  // A sector about the pivot point of the method and origin, from the
  // start direction through fillAmount of the method's sweep.
  Vector2 centre = r.center();
  Vector2 pivot;
  float first = 0, sweep = 0;  // degrees; `first` is where a counter-clockwise sweep starts
  switch (fillMethod_) {
    // The pivot is a corner and the start angle makes the quarter turn face into the rect: from
    // the bottom left, 0 to 90 degrees.
    case FillMethod::Radial90: {
      const Vector2 corners[4] = {{r.xMin(), r.yMin()}, {r.xMin(), r.yMax()}, {r.xMax(), r.yMax()}, {r.xMax(), r.yMin()}};
      const float starts[4] = {0, 270, 180, 90};
      pivot = corners[fillOrigin_];
      first = starts[fillOrigin_];
      sweep = 90;
      break;
    }
    case FillMethod::Radial180: {
      const Vector2 edges[4] = {{centre.x, r.yMin()}, {r.xMin(), centre.y}, {centre.x, r.yMax()}, {r.xMax(), centre.y}};
      const float starts[4] = {0, 270, 180, 90};
      pivot = edges[fillOrigin_];
      first = starts[fillOrigin_];
      sweep = 180;
      break;
    }
    default: {
      const float starts[4] = {270, 180, 90, 0};  // towards the origin's edge
      pivot = centre;
      first = starts[fillOrigin_];
      sweep = 360;
      break;
    }
  }
  // A clockwise Radial90 fill of 0.5 from the bottom left covers 45 to 90 degrees, so it grows
  // from the upright edge; counter-clockwise covers 0 to 45.
  float extent = sweep * fillAmount_;
  // Clockwise runs from the far end of the sweep's range backwards, except
  // a full turn, which starts and ends at the origin.
  float from = sweep == 360 ? (fillClockwise_ ? first - extent : first)
                            : (fillClockwise_ ? first + sweep - extent : first);
  float to = from + extent;
  // At most six are used: the two ends of the sector and four corners.
  Vector2 points[8];
  int n = 0;
  points[n++] = RayToEdge(r, pivot, from * Mathf::Deg2Rad);
  // Corners strictly inside the sector, in angle order.
  const Vector2 rectCorners[4] = {{r.xMax(), r.yMax()}, {r.xMin(), r.yMax()}, {r.xMin(), r.yMin()}, {r.xMax(), r.yMin()}};
  float cornerAngles[4];
  int order[4] = {0, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    Vector2 d = rectCorners[i] - pivot;
    // Angles are brought into the turn that starts at `from`, so they compare directly with `to`
    // even where the sector passes 360. A corner lying on the pivot has no direction and gets a
    // huge angle, which keeps it out.
    float a = std::atan2(d.y, d.x) * Mathf::Rad2Deg;
    while (a < from) a += 360;
    while (a >= from + 360) a -= 360;
    cornerAngles[i] = d.sqrMagnitude() < 1e-10f ? 1e9f : a;
  }
  std::sort(order, order + 4, [&](int a, int b) { return cornerAngles[a] < cornerAngles[b]; });
  // Corners exactly at either end are left out because RayToEdge adds those points. For Radial180
  // at origin 0, counter-clockwise, amount 0.5, in a 200 by 100 rect, the points are (200,0),
  // (200,100) and (100,100) about pivot (100,0): two triangles.
  for (int i : order)
    if (cornerAngles[i] > from && cornerAngles[i] < to) points[n++] = rectCorners[i];
  points[n++] = RayToEdge(r, pivot, to * Mathf::Deg2Rad);
  // Maps a rect point to the same relative place in the sprite's uv range; a side of zero length
  // maps to the range's start.
  auto uvOf = [&](Vector2 p) {
    float fx = r.width != 0 ? (p.x - r.xMin()) / r.width : 0, fy = r.height != 0 ? (p.y - r.yMin()) / r.height : 0;
    return Vector2(uv.x + (uv.z - uv.x) * fx, uv.y + (uv.w - uv.y) * fy);
  };
  int start = vh.currentVertCount();
  vh.AddVert({pivot.x, pivot.y, 0}, c, uvOf(pivot));
  for (int i = 0; i < n; ++i) vh.AddVert({points[i].x, points[i].y, 0}, c, uvOf(points[i]));
  // Counter-clockwise points, clockwise triangles (the UI's front faces).
  for (int i = 0; i + 1 < n; ++i) vh.AddTriangle(start, start + 2 + i, start + 1 + i);
}

void RawImage::SetTexture(std::shared_ptr<Texture> t) {
  if (t == texture_) return;
  texture_ = std::move(t);
  // Unlike a new sprite on Image, a new texture does not mark the layout.
  SetVerticesDirty();
  SetMaterialDirty();
}

void RawImage::SetUvRect(const Rect& r) {
  if (r == uvRect_) return;
  uvRect_ = r;
  SetVerticesDirty();
}

// The uv rect is used as given, without clamping to 0 and 1.
void RawImage::OnPopulateMesh(VertexHelper& vh) {
  vh.Clear();
  Rect r = GetPixelAdjustedRect();
  AddQuad(vh, {r.xMin(), r.yMin()}, {r.xMax(), r.yMax()}, Color32(color()), {uvRect_.xMin(), uvRect_.yMin()},
          {uvRect_.xMax(), uvRect_.yMax()});
}

// The raycaster asks this for masks on the objects it visits: a mask without a graphic beside it
// cuts nothing.
bool Mask::MaskEnabled() const { return IsActive() && GetComponent<Graphic>() != nullptr; }

}  // namespace moon::engine
