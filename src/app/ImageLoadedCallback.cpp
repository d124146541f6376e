#include "app/ImageLoadedCallback.h"

namespace moon::app {

MOON_DEFINE_TYPE(ImageLoadedCallback, "", core::Object, Sealed)

void ImageLoadedCallback::Add(Function function) {
  if (function) functions_.push_back(std::move(function));
}

void ImageLoadedCallback::Invoke(const std::shared_ptr<engine::Texture2D>& texture) const {
  // A copy: a function may add to the chain while it runs.
  const std::vector<Function> functions = functions_;
  for (const Function& function : functions) function(texture);
}

}  // namespace moon::app
