// LayerMask: a 32-bit set of layers (bit n = layer n), plus the project's
// table of layer names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace moon::engine {

struct LayerMask {
  static constexpr int kLayerCount = 32;

  int32_t value = 0;

  constexpr LayerMask() = default;
  constexpr LayerMask(int32_t mask) : value(mask) {}
  constexpr operator int32_t() const { return value; }

  // Name of layer 0..31; empty for an unnamed or out-of-range layer.
  static std::string LayerToName(int layer);
  // Layer number of a name, -1 when no layer has it.
  static int NameToLayer(std::string_view name);
  // Mask of the named layers; unknown names add nothing.
  static int32_t GetMask(std::initializer_list<std::string_view> names);
  // Names a layer (the project's layer settings); layers 0..31 only.
  static void SetLayerName(int layer, std::string name);

  bool operator==(const LayerMask& o) const { return value == o.value; }
  bool operator!=(const LayerMask& o) const { return value != o.value; }
};

}  // namespace moon::engine
