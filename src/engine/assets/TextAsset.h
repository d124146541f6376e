// TextAsset: an asset of raw bytes (a script, a data file) as loaded from an
// asset bundle or the built-in resources; its text is those bytes read as
// UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineObject.h"

namespace moon::engine {

class TextAsset final : public EngineObject {
  MOON_OBJECT(TextAsset)

 public:
  using Bytes = std::vector<std::uint8_t>;

  // Shares `bytes` with whoever else holds them (the bundle it came from).
  TextAsset(std::string name, std::shared_ptr<const Bytes> bytes);

  // The asset's data; NullReferenceError once the asset is destroyed.
  const Bytes& bytes() const;
  // The data as text, byte for byte.
  std::string text() const;

 private:
  friend class Resources;
  void CheckAlive() const;
  // Destroys the asset and lets go of its bytes.
  void Unload();

  std::shared_ptr<const Bytes> bytes_;
};

}  // namespace moon::engine
