// The 10 × 10 grid of 20-pixel images that the UI benchmarks draw and hit.
#pragma once

#include <memory>

#include "engine/scene/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIBehaviour.h"

namespace moon::bench {

inline constexpr int kGridImages = 100;

inline engine::Rect GridCell(int i) {
  return {static_cast<float>(i % 10) * 25.0f + 3, static_cast<float>(i / 10) * 25.0f + 3, 20, 20};
}

// Image i of the grid, anchored at the canvas's lower-left corner.
inline std::shared_ptr<engine::Image> AddGridImage(engine::Canvas& canvas, int i) {
  auto go = engine::GameObject::Create("image");
  auto& r = engine::RequireRectTransform(*go);
  r.SetParent(canvas.rectTransform(), false);
  r.SetAnchorMin({0, 0});
  r.SetAnchorMax({0, 0});
  r.SetPivot({0, 0});
  r.SetSizeDelta(GridCell(i).size());
  r.SetAnchoredPosition(GridCell(i).position());
  return go->AddComponent<engine::Image>();
}

}  // namespace moon::bench
