/*
 * Turns local rectangles into clipped quads and keeps the tables they point into. The top of the
 * clip stack supplies both the origin that shifts a rectangle and the region that cuts it.
 * Textures and matrices are referred to by index, so their tables only grow until Clear empties
 * them together with the quads.
 */
#include "engine/gui/GUIDrawList.h"

#include <algorithm>
#include <limits>

#include "engine/render/Texture.h"

namespace moon::engine {

namespace {

// Finite on purpose: -1e9 + 2e9 gives a usable right edge, where infinities would give NaN.
constexpr float kHuge = 1e9f;

}  // namespace

GUIDrawList& GUIDrawList::Current() {
  static GUIDrawList list;
  return list;
}

void GUIDrawList::Clear() {
  quads_.clear();
  raisedQuads_.clear();
  textures_.clear();
  records_.clear();
  clips_.clear();
  matrices_.clear();
  matrix_ = -1;
  raised_ = false;
}

void GUIDrawList::SetMatrix(const Matrix4x4& m) {
  if (m.isIdentity()) {
    matrix_ = -1;
    return;
  }
  // Only the matrix in use is compared, so switching from A to B and back stores A twice.
  if (matrix_ >= 0 && matrices_[static_cast<size_t>(matrix_)] == m) return;
  matrices_.push_back(m);
  matrix_ = static_cast<int>(matrices_.size() - 1);
}

Vector2 GUIDrawList::ToScreen(Vector2 p) const {
  if (matrix_ < 0) return p;
  return Vector2(matrices_[static_cast<size_t>(matrix_)].MultiplyPoint3x4({p.x, p.y, 0}));
}

Rect GUIDrawList::ToScreen(const Rect& r) const {
  if (matrix_ < 0) return r;
  const Vector2 corners[4] = {ToScreen(r.position()), ToScreen({r.xMax(), r.y}), ToScreen({r.xMax(), r.yMax()}),
                              ToScreen({r.x, r.yMax()})};
  // A turned rectangle is no longer upright, so the box around its four corners is returned: a 10
  // by 10 square turned by 45 degrees gives one about 14.1 wide.
  Vector2 lo = corners[0], hi = corners[0];
  for (const Vector2& c : corners) {
    lo = {std::min(lo.x, c.x), std::min(lo.y, c.y)};
    hi = {std::max(hi.x, c.x), std::max(hi.y, c.y)};
  }
  return {lo.x, lo.y, hi.x - lo.x, hi.y - lo.y};
}

Rect GUIDrawList::clip() const { return clips_.empty() ? Rect{-kHuge, -kHuge, 2 * kHuge, 2 * kHuge} : clips_.back().screen; }

bool GUIDrawList::Visible(const Rect& local) const {
  Vector2 o = origin();
  return clip().Overlaps({local.x + o.x, local.y + o.y, local.width, local.height});
}

int GUIDrawList::TextureIndex(const std::shared_ptr<Texture>& texture) {
  if (!texture) return -1;
  // Consecutive quads mostly share a texture: look from the end.
  for (size_t i = textures_.size(); i-- > 0;)
    if (textures_[i] == texture) return static_cast<int>(i);
  textures_.push_back(texture);
  return static_cast<int>(textures_.size() - 1);
}

void GUIDrawList::AddQuad(const Rect& rect, const Rect& uv, Color32 color, const std::shared_ptr<Texture>& texture) {
  // Positive sizes also keep the divisions in `u` and `v` below away from zero.
  if (rect.width <= 0 || rect.height <= 0 || color.a == 0) return;
  Vector2 o = origin();
  float x0 = rect.x + o.x, y0 = rect.y + o.y, x1 = x0 + rect.width, y1 = y0 + rect.height;
  Rect c = clip();
  float cx0 = std::max(x0, c.x), cy0 = std::max(y0, c.y), cx1 = std::min(x1, c.xMax()), cy1 = std::min(y1, c.yMax());
  if (cx0 >= cx1 || cy0 >= cy1) return;
  // Texture v grows upwards while screen y grows downwards.
  auto u = [&](float x) { return uv.x + (x - x0) / (x1 - x0) * uv.width; };
  // For y from 0 to 100 and the whole texture, a clip ending at y = 40 gives v = 1 at the top and
  // 0.6 at the bottom, so the image is cut, not squeezed.
  auto v = [&](float y) { return uv.yMax() - (y - y0) / (y1 - y0) * uv.height; };
  GUIQuad q{cx0, cy0, cx1, cy1, u(cx0), v(cy0), u(cx1), v(cy1), color, TextureIndex(texture), matrix_};
  (raised_ ? raisedQuads_ : quads_).push_back(q);
}

void GUIDrawList::PushClip(const Rect& rect, bool shift, Vector2 scroll) {
  Vector2 o = origin();
  Rect screen{rect.x + o.x, rect.y + o.y, rect.width, rect.height};
  // With a corner at x = 100 and a scroll of 30 the origin is 70, so local x = 30 appears at the
  // left edge.
  Clip c{Rect::Intersection(screen, clip()), shift ? Vector2{screen.x - scroll.x, screen.y - scroll.y} : o};
  clips_.push_back(c);
}

void GUIDrawList::PopClip() {
  if (!clips_.empty()) clips_.pop_back();
}

}  // namespace moon::engine
