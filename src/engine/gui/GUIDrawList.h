// GUIDrawList: what one frame of the immediate-mode GUI drew: textured,
// tinted quads in GUI points (y down), already clipped to the groups and
// scroll views they were drawn in, in drawing order, each with the GUI
// matrix that takes it to the screen; and a record of each control drawn
// (kind, screen rectangle, text), which tests and tools read. The renderer
// draws the quads over the scene at the end of the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/math/Color32.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Rect.h"

namespace moon::engine {

class Texture;

struct GUIQuad {
  float x0, y0, x1, y1;  // screen points, y down
  float u0, v0, u1, v1;  // texture coordinates at (x0, y0) and (x1, y1)
  Color32 color;
  int texture;  // index into textures(); -1 for plain colour
  int matrix;   // index into matrices(); -1 for none (GUI points are screen points)
};

struct GUIControlRecord {
  std::string kind;  // "Label", "Button", "TextField", ...
  Rect rect;         // screen points: the box around the control once the GUI matrix is applied
  std::string text;
  bool enabled = true;
  int controlId = 0;
};

class GUIDrawList {
 public:
  void Clear();

  // A quad at `rect` (local to the current origin), clipped to the current
  // clip rectangle; uv (x, y, w, h) with y up as textures store rows.
  void AddQuad(const Rect& rect, const Rect& uv, Color32 color, const std::shared_ptr<Texture>& texture);
  // `record.rect` in GUI points, stored as it stands on the screen.
  void AddRecord(GUIControlRecord record) {
    record.rect = ToScreen(record.rect);
    records_.push_back(std::move(record));
  }

  // Opens a clip region at `rect` (local), intersected with the current one;
  // with `shift`, the origin moves to its corner less `scroll`.
  void PushClip(const Rect& rect, bool shift, Vector2 scroll = {});
  void PopClip();
  // Local points to screen points and back.
  Vector2 origin() const { return clips_.empty() ? Vector2{} : clips_.back().origin; }
  Rect clip() const;
  bool Visible(const Rect& local) const;
  size_t clipDepth() const { return clips_.size(); }

  // Quads and records added from now on go to the screen through `m`.
  void SetMatrix(const Matrix4x4& m);
  // A GUI point on the screen.
  Vector2 ToScreen(Vector2 p) const;
  Rect ToScreen(const Rect& r) const;

  // Windows draw over everything else: quads added while raised go into a
  // second list that is drawn after the first.
  void SetRaised(bool raised) { raised_ = raised; }

  const std::vector<GUIQuad>& quads() const { return quads_; }
  const std::vector<GUIQuad>& raisedQuads() const { return raisedQuads_; }
  const std::vector<std::shared_ptr<Texture>>& textures() const { return textures_; }
  const std::vector<Matrix4x4>& matrices() const { return matrices_; }
  const std::vector<GUIControlRecord>& records() const { return records_; }

  // The GUI of the current frame.
  static GUIDrawList& Current();

 private:
  struct Clip {
    Rect screen;
    Vector2 origin;
  };
  int TextureIndex(const std::shared_ptr<Texture>& texture);

  std::vector<GUIQuad> quads_, raisedQuads_;
  std::vector<std::shared_ptr<Texture>> textures_;
  std::vector<GUIControlRecord> records_;
  std::vector<Clip> clips_;
  std::vector<Matrix4x4> matrices_;
  int matrix_ = -1;
  bool raised_ = false;
};

}  // namespace moon::engine
