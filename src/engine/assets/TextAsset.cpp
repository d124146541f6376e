/*
 * Guards a shared byte buffer with a destroyed check: both readers call CheckAlive before touching
 * it.
 */
#include "engine/assets/TextAsset.h"

#include "core/Exception.h"

namespace moon::engine {

MOON_DEFINE_TYPE(TextAsset, "UnityEngine", EngineObject, Sealed)

TextAsset::TextAsset(std::string name, std::shared_ptr<const Bytes> bytes)
    : EngineObject(std::move(name)), bytes_(bytes ? std::move(bytes) : std::make_shared<const Bytes>()) {}

void TextAsset::CheckAlive() const {
  if (IsDestroyed()) throw core::NullReferenceError("The TextAsset '" + name() + "' has been destroyed.");
}

void TextAsset::Unload() {
  MarkDestroyed();
  // An empty buffer, not null, keeps bytes_ always valid to dereference; other holders of the old
  // bytes keep them.
  bytes_ = std::make_shared<const Bytes>();
}

const TextAsset::Bytes& TextAsset::bytes() const {
  CheckAlive();
  return *bytes_;
}

std::string TextAsset::text() const {
  CheckAlive();
  return std::string(bytes_->begin(), bytes_->end());
}

}  // namespace moon::engine
