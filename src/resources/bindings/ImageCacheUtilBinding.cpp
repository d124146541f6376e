// ImageCacheUtil as scripts see it: the instance and its operations; the
// picture callback may be an ImageLoadedCallback or a plain function, the
// answer callback an ImageCacheCallbacks (ImageCacheCallbacks.New(fn)) or a
// plain function.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "app/ImageLoadedCallback.h"
#include "app/bindings/AppBindings.h"
#include "bindings/Binding.h"
#include "core/Exception.h"
#include "lua/runtime/LuaFunctionRef.h"
#include "resources/ImageCacheUtil.h"
#include "resources/bindings/ResourcesBindings.h"

namespace moon::res {

namespace {

using Util = ImageCacheUtil;
using Texture = std::shared_ptr<engine::Texture2D>;
using Function = std::shared_ptr<lua::LuaFunctionRef>;

// Serves both as the script constructor and as the wrapper UploadFn puts around a plain function.
// It throws on nil, so a caller that allows nil has to test before calling.
std::shared_ptr<ImageCacheCallbacks> NewCallbacks(Function function) {
  if (!function) throw core::NullReferenceError("ImageCacheCallbacks: the function is nil");
  // The lambda copies the shared handle, so the function handle lives as long as the callbacks
  // object does.
  return std::make_shared<ImageCacheCallbacks>([function](const std::string& answer) {
    const core::Variant args[] = {core::Variant(answer)};
    function->Invoke(args);
  });
}

void GetImageWith(Util& self, const std::string& part1, const std::string& part2,
                  std::shared_ptr<app::ImageLoadedCallback> callback) {
  self.GetImage(part1, part2, std::move(callback));
}
void GetImageFn(Util& self, const std::string& part1, const std::string& part2, Function function) {
  // A nil function becomes a null callback here and never reaches MakeImageLoadedCallback. The
  // condition is evaluated before the move, so the handle is still whole when tested.
  self.GetImage(part1, part2, function ? app::MakeImageLoadedCallback(std::move(function)) : nullptr);
}
bool UploadWith(Util& self, Texture texture, const std::string& part1, const std::string& part2,
                std::shared_ptr<ImageCacheCallbacks> callback) {
  return self.ScaleEncodeAndUpload(std::move(texture), part1, part2, std::move(callback));
}
bool UploadFn(Util& self, Texture texture, const std::string& part1, const std::string& part2, Function function) {
  // The nil test is needed because NewCallbacks throws on nil, while an upload without a callback
  // is passed on as null.
  return self.ScaleEncodeAndUpload(std::move(texture), part1, part2,
                                   function ? NewCallbacks(std::move(function)) : nullptr);
}
// Numbers from scripts are truncated into the 32-bit range.
void SetMaxPngBytes(Util& self, double bytes) {
  // NaN has to go first: clamp would let it through, and converting NaN to int is undefined.
  if (std::isnan(bytes)) bytes = 0;
  // Clamping comes before the cast, since a double outside the int range has no defined
  // conversion. So 3000000000 becomes 2147483647, and -2.7 becomes -2.
  self.SetMaxPngBytes(static_cast<int>(std::trunc(std::clamp(bytes, -2147483648.0, 2147483647.0))));
}
Texture ScaleNearest(Texture texture, double factor) {
  // Script numbers arrive as double, so the factor is narrowed to float here.
  return Util::ScaleNearest(std::move(texture), static_cast<float>(factor));
}
Texture ScaleBilinear(Texture texture, int width, int height, int start) {
  return Util::ScaleBilinear(texture, width, height, start);
}

}  // namespace

void BindImageCacheUtil(lua::Registrar& registrar) {
  // The callbacks class gets a constructor, so a script can build one object and pass it to
  // UploadWith; a bare function takes the UploadFn overload under the same name.
  bindings::ClassBinder<ImageCacheCallbacks>(registrar).Constructor<&NewCallbacks>();
  bindings::ClassBinder<ImageCacheUtil>(registrar)
      .StaticProperty<&Util::Instance>("Instance")
      .Method<&GetImageWith, &GetImageFn>("GetImage")
      .Method<&Util::ClearCache>("ClearCache")
      .Method<&Util::OnImageSelected>("OnImageSelected")
      .Method<&UploadWith, &UploadFn>("ScaleEncodeAndUpload")
      .Method<&Util::OnUploadResult>("OnUploadResult")
      .Method<&Util::CallAndroidHelper>("CallAndroidHelper")
      .Method<&SetMaxPngBytes>("SetMaxPngBytes")
      .StaticMethod<&ScaleNearest>("ScaleNearest")
      .StaticMethod<&ScaleBilinear>("ScaleBilinear");
}

}  // namespace moon::res
