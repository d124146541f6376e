/*
 * On start, reads the screen's width once and passes a share of it to a sibling component, so
 * later changes of width or factor have no effect through this code.
 */
#include "app/ScreenSizeHelper.h"

#include <cmath>

#include "engine/eventsystems/EventSystem.h"
#include "engine/runtime/Screen.h"
#include "engine/scene/ComponentFactory.h"

namespace moon::app {

MOON_DEFINE_TYPE(ScreenSizeHelper, "", engine::MonoBehaviour, Sealed)

void ScreenSizeHelper::Start() {
  auto system = GetComponent<engine::EventSystem>();
  if (!system) return;
  // The product is taken in double and rounded down. The float 0.01f lies slightly below 0.01, so
  // a width of 1000 gives 9, not 10, and 1080 gives 10.
  const double pixels = std::floor(static_cast<double>(engine::Screen::width()) * dragThresholdFactor);
  // A factor no int holds (huge, negative past range, NaN) leaves the threshold.
  if (!(pixels >= -2147483648.0 && pixels <= 2147483647.0)) return;
  system->SetPixelDragThreshold(static_cast<int>(pixels));
}

void ScreenSizeHelper::Register() {
  using S = ScreenSizeHelper;
  engine::ComponentFactory::Register<S>({engine::Field<S>(
      "dragThresholdFactor", [](const S& s) { return s.dragThresholdFactor; },
      [](S& s, float v) { s.dragThresholdFactor = v; })});
}

}  // namespace moon::app
