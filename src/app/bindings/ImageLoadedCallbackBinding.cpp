// ImageLoadedCallback.New(fn) as scripts make it; fn is called with the
// texture, or nil when the picture could not be had.
#include "app/bindings/AppBindings.h"

#include <vector>

#include "app/ImageLoadedCallback.h"
#include "bindings/Binding.h"
#include "core/Exception.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::app {

std::shared_ptr<ImageLoadedCallback> MakeImageLoadedCallback(std::shared_ptr<lua::LuaFunctionRef> function) {
  if (!function) throw core::NullReferenceError("ImageLoadedCallback: the function is nil");
  return std::make_shared<ImageLoadedCallback>([function](const std::shared_ptr<engine::Texture2D>& texture) {
    const std::vector<core::Variant> args{core::Variant(texture)};
    function->Invoke(args);
  });
}

void BindImageLoadedCallback(lua::Registrar& registrar) {
  bindings::ClassBinder<ImageLoadedCallback>(registrar).Constructor<&MakeImageLoadedCallback>();
}

}  // namespace moon::app
