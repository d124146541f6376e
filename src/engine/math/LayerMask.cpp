/*
 * Keeps one table of 32 names, indexed by layer number, which lookups in both directions read.
 * Renaming a layer affects later lookups, not masks already built.
 */
#include "engine/math/LayerMask.h"

#include <array>

#include "core/Exception.h"

namespace moon::engine {

namespace {

// The engine's built-in layers; the project names the rest.
std::array<std::string, LayerMask::kLayerCount>& Names() {
  static std::array<std::string, LayerMask::kLayerCount> names = [] {
    std::array<std::string, LayerMask::kLayerCount> n;
    n[0] = "Default";
    n[1] = "TransparentFX";
    n[2] = "Ignore Raycast";
    n[4] = "Water";
    n[5] = "UI";
    return n;
  }();
  return names;
}

}  // namespace

std::string LayerMask::LayerToName(int layer) {
  if (layer < 0 || layer >= kLayerCount) return {};
  return Names()[layer];
}

int LayerMask::NameToLayer(std::string_view name) {
  // Unnamed layers hold empty strings, so an empty name would otherwise match the first of them.
  if (name.empty()) return -1;
  const auto& names = Names();
  // If layers share a name, the lowest number wins.
  for (int i = 0; i < kLayerCount; ++i)
    if (names[i] == name) return i;
  return -1;
}

int32_t LayerMask::GetMask(std::initializer_list<std::string_view> names) {
  uint32_t mask = 0;
  for (std::string_view name : names) {
    int layer = NameToLayer(name);
    // Unsigned, so layer 31 can use the top bit. With the starting names, "Water" and "UI" give 16
    // | 32 = 48.
    if (layer >= 0) mask |= 1u << layer;
  }
  return static_cast<int32_t>(mask);
}

void LayerMask::SetLayerName(int layer, std::string name) {
  if (layer < 0 || layer >= kLayerCount)
    throw core::ArgumentOutOfRangeError("Layer index must be between 0 and 31");
  Names()[layer] = std::move(name);
}

}  // namespace moon::engine
