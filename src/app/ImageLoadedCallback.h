// ImageLoadedCallback: the functions told of a loaded picture, called in the
// order they were added with the texture (none when the load failed).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/Object.h"
#include "core/TypeInfo.h"
#include "engine/render/Texture2D.h"

namespace moon::app {

class ImageLoadedCallback final : public core::Object {
  MOON_OBJECT(ImageLoadedCallback)

 public:
  using Function = std::function<void(const std::shared_ptr<engine::Texture2D>& texture)>;

  ImageLoadedCallback() = default;
  explicit ImageLoadedCallback(Function function) { Add(std::move(function)); }

  // A null function is not added.
  void Add(Function function);
  bool empty() const { return functions_.empty(); }
  // Calls every function in order; what one throws passes through and the
  // later ones are not called.
  void Invoke(const std::shared_ptr<engine::Texture2D>& texture) const;

 private:
  std::vector<Function> functions_;
};

}  // namespace moon::app
