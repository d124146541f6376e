// GraphicRaycaster: the event system's view of one canvas. A pointer hits
// each raycast-target graphic whose rect contains it and that no mask above
// it cuts away; the graphic drawn last (the deepest in draw order) comes
// first. On a canvas seen through a camera, 3D colliders nearer than a
// graphic may block it, and each hit carries its distance along the ray.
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
  // Only 3D physics exists here: TwoD and All are refused.
  enum class BlockingObjects { None = 0, TwoD = 1, ThreeD = 2, All = 3 };

  GraphicRaycaster() = default;

  void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& resultAppendList) override;
  int sortOrderPriority() const override;
  int renderOrderPriority() const override;
  // The canvas's camera unless it draws as an overlay (or has no live camera).
  Camera* eventCamera() const override;

  // Graphics seen from behind (turned over by rotation) are skipped when set.
  bool ignoreReversedGraphics() const { return ignoreReversed_; }
  void SetIgnoreReversedGraphics(bool v) { ignoreReversed_ = v; }
  BlockingObjects blockingObjects() const { return blocking_; }
  void SetBlockingObjects(BlockingObjects b);

 private:
  Canvas* canvas() const;
  bool ignoreReversed_ = true;
  BlockingObjects blocking_ = BlockingObjects::None;
  // The graphics hit, kept from call to call.
  std::vector<std::pair<Graphic*, int>> hits_;
};

}  // namespace moon::engine
