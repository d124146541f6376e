// DOScale: the tween kit's scale shortcut, a tween of a transform's local
// scale to `end` over `duration` seconds. The transform is held weakly: a
// destroyed one is no longer written. The kit is moved each frame by the
// platform kits' driver, which this makes sure of.
#pragma once

#include <memory>

#include "engine/math/Vector3.h"
#include "engine/scene/Transform.h"
#include "platform/tween/TweenKit.h"

namespace moon::components {

std::shared_ptr<platform::tween::Tween> DOScale(const std::shared_ptr<engine::Transform>& transform,
                                                const engine::Vector3& end, float duration);

}  // namespace moon::components
