// ResourceLoadRequest: the record of one requested asset or one loaded
// asset bundle: its state, what was loaded, who waits for it, its name and
// the keep tag it is released under.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Object.h"
#include "engine/assets/AssetBundle.h"

namespace moon::res {

struct ResourceLoadRequest {
  static constexpr std::int32_t kNotStarted = 0;
  static constexpr std::int32_t kLoading = 1;
  static constexpr std::int32_t kFinished = 2;

  using Waiter = std::function<void(const std::shared_ptr<core::Object>& asset)>;

  std::int32_t state = kNotStarted;
  std::shared_ptr<engine::AssetBundle> bundle;
  std::shared_ptr<core::Object> asset;
  std::vector<Waiter> callbacks;
  std::string name;
  // None when the request was made with an empty tag.
  std::optional<std::string> keepTag;

  ResourceLoadRequest() = default;
  ResourceLoadRequest(std::string name, const std::string& keepTag)
      : name(std::move(name)), keepTag(keepTag.empty() ? std::nullopt : std::optional<std::string>(keepTag)) {}
};

}  // namespace moon::res
