/*
 * Starts a tween in the shared kit after making sure of the driver. The kit reads and writes the
 * scale through two lambdas that lock a weak pointer on each call.
 */
#include "components/util/ScaleTween.h"

#include "components/util/PlatformKitsDriver.h"

namespace moon::components {

std::shared_ptr<platform::tween::Tween> DOScale(const std::shared_ptr<engine::Transform>& transform,
                                                const engine::Vector3& end, float duration) {
  PlatformKitsDriver::Ensure();
  std::weak_ptr<engine::Transform> weak = transform;
  // The getter falls back to this value once the transform is gone. A null transform starts at
  // Vector3::one() and its setter writes nothing.
  const engine::Vector3 start = transform ? transform->localScale() : engine::Vector3::one();
  return platform::tween::TweenKit::Shared().To(
      [weak, start]() -> platform::tween::Value {
        auto t = weak.lock();
        const engine::Vector3 s = t && !t->IsDestroyed() ? t->localScale() : start;
        return {s.x, s.y, s.z};
      },
      [weak](const platform::tween::Value& v) {
        if (auto t = weak.lock(); t && !t->IsDestroyed()) t->SetLocalScale({v[0], v[1], v[2]});
      },
      {end.x, end.y, end.z}, duration);
}

}  // namespace moon::components
