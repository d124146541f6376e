// GraphicRaycaster: the event system's view of one canvas. A pointer hits
// each raycast-target graphic whose rect contains it and that no mask above
// it cuts away; the graphic drawn last (the deepest in draw order) comes
// first.
#pragma once

#include <utility>
#include <vector>

#include "engine/eventsystems/BaseRaycaster.h"

namespace moon::engine {

class Canvas;
class Graphic;

class GraphicRaycaster final : public BaseRaycaster {
  MOON_OBJECT(GraphicRaycaster)

 public:
  GraphicRaycaster() = default;

  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& resultAppendList) override;
  int sortOrderPriority() const override;
  int renderOrderPriority() const override;
  // The canvas's camera unless it draws as an overlay (or has no live camera).
  Camera* eventCamera() const override;

  // Graphics seen from behind (turned over by rotation) are skipped when set.
  bool ignoreReversedGraphics() const { return ignoreReversed_; }
  void SetIgnoreReversedGraphics(bool v) { ignoreReversed_ = v; }

 private:
  Canvas* canvas() const;
  bool ignoreReversed_ = true;
  // The graphics hit, kept from call to call.
  std::vector<std::pair<Graphic*, int>> hits_;
};

}  // namespace moon::engine
