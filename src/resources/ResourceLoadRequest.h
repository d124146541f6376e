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

#include "core/Array.h"
#include "core/Variant.h"
#include "engine/assets/AssetBundle.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::res {

// The arguments a requester passes along; handed back as they came.
using LoadArguments = std::shared_ptr<core::Array<core::Variant>>;
// Hears (requested name, the asset or null when it could not be loaded,
// the request's arguments).
using AssetLoadedCallback = std::function<void(const std::string& name, const std::shared_ptr<engine::EngineObject>& asset,
                                               const LoadArguments& arguments)>;

// The arguments of a request made for a Lua function: that one function.
inline LoadArguments ArgumentsHolding(std::shared_ptr<lua::LuaFunctionRef> function) {
  auto arguments = std::make_shared<core::Array<core::Variant>>(core::TypeOf<core::Object>(), 1);
  arguments->At(0) = core::Variant(std::move(function));
  return arguments;
}

struct ResourceLoadRequest {
  static constexpr std::int32_t kNotStarted = 0;
  static constexpr std::int32_t kLoading = 1;
  static constexpr std::int32_t kFinished = 2;

  // One waiting requester: a C++ callback or a Lua function, and its arguments.
  struct Waiting {
    AssetLoadedCallback callback;
    std::shared_ptr<lua::LuaFunctionRef> function;
    LoadArguments arguments;
  };

  std::int32_t state = kNotStarted;
  std::shared_ptr<engine::AssetBundle> bundle;
  std::shared_ptr<engine::EngineObject> asset;
  std::vector<Waiting> callbacks;
  std::string name;
  // None when the request was made with an empty tag.
  std::optional<std::string> keepTag;

  ResourceLoadRequest() = default;
  ResourceLoadRequest(std::string name, const std::string& keepTag)
      : name(std::move(name)), keepTag(keepTag.empty() ? std::nullopt : std::optional<std::string>(keepTag)) {}

  void AddCallback(AssetLoadedCallback callback, LoadArguments arguments) {
    callbacks.push_back({std::move(callback), nullptr, std::move(arguments)});
  }
  void AddCallback(std::shared_ptr<lua::LuaFunctionRef> function, LoadArguments arguments) {
    callbacks.push_back({nullptr, std::move(function), std::move(arguments)});
  }
};

}  // namespace moon::res
