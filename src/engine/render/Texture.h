// Texture: the base of images a material samples: size, filtering and
// wrapping. The renderer keeps its GPU copy in `gpu`, refreshed whenever
// `version` moves past the copy's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/EngineObject.h"
#include "engine/render/GpuSlot.h"

namespace moon::engine {

enum class FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 };
enum class TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2 };

class Texture : public EngineObject {
  MOON_OBJECT(Texture)

 public:
  int width() const { return width_; }
  int height() const { return height_; }
  FilterMode filterMode() const { return filterMode_; }
  // A filter or wrap change counts as a new version, so the renderer refreshes its copy even
  // though no pixel changed.
  void SetFilterMode(FilterMode m) { filterMode_ = m; Touch(); }
  TextureWrapMode wrapMode() const { return wrapMode_; }
  // Texture2D's GetPixel and GetPixelBilinear follow this mode too when coordinates fall outside
  // the image.
  void SetWrapMode(TextureWrapMode m) { wrapMode_ = m; Touch(); }
  int anisoLevel() const { return anisoLevel_; }
  void SetAnisoLevel(int level) { anisoLevel_ = level; }
  float mipMapBias() const { return mipMapBias_; }
  void SetMipMapBias(float bias) { mipMapBias_ = bias; }

  uint64_t version() const { return version_; }
  // The slot is mutable, so the renderer can refresh the GPU copy of a texture it holds as const.
  GpuSlot& gpu() const { return gpu_; }

 protected:
  explicit Texture(std::string name = "") : EngineObject(std::move(name)) {}
  // Records the dimensions only. A subclass that stores pixels must size its storage to match, and
  // must call Touch itself if the GPU copy has to follow.
  void SetSize(int w, int h) {
    width_ = w;
    height_ = h;
  }
  void Touch() { ++version_; }

 private:
  int width_ = 0;
  int height_ = 0;
  FilterMode filterMode_ = FilterMode::Bilinear;
  TextureWrapMode wrapMode_ = TextureWrapMode::Repeat;
  int anisoLevel_ = 1;
  float mipMapBias_ = 0.0f;
  // Touch only ever increments this, so comparing two values tells whether the texture changed in
  // between.
  uint64_t version_ = 1;
  mutable GpuSlot gpu_;
};

inline MOON_DEFINE_TYPE(Texture, "UnityEngine", EngineObject, Abstract)

}  // namespace moon::engine
