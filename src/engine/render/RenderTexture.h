// RenderTexture: a texture cameras draw into; on the GPU a framebuffer
// object with a colour and, for depth > 0, a depth attachment. The size and
// formats are fixed once created. `active` is the target ReadPixels reads
// (none: the screen).
#pragma once

#include <memory>

#include "engine/render/Texture.h"

namespace moon::engine {

// The engine's numbering.
enum class RenderTextureFormat { ARGB32 = 0, Depth = 1, ARGBHalf = 2, RGB565 = 4, ARGB4444 = 5, Default = 7, ARGBFloat = 11 };

class RenderTexture final : public Texture {
  MOON_OBJECT(RenderTexture)

 public:
  // Depth is 0, 16, 24 or 32 bits; sizes positive (ArgumentError otherwise).
  RenderTexture(int width, int height, int depth, RenderTextureFormat format = RenderTextureFormat::Default);
  ~RenderTexture() override;

  void SetWidth(int w);
  void SetHeight(int h);
  int depth() const { return depth_; }
  void SetDepth(int depth);
  RenderTextureFormat format() const { return format_; }
  void SetFormat(RenderTextureFormat format);
  // 1, 2, 4 or 8 samples.
  int antiAliasing() const { return antiAliasing_; }
  void SetAntiAliasing(int samples);
  bool useMipMap() const { return useMipMap_; }
  void SetUseMipMap(bool value);
  bool isPowerOfTwo() const;

  // Allocates the GPU side (without drawing: marks it created). True once created.
  bool Create();
  bool IsCreated() const { return created_; }
  void Release();
  void DiscardContents() {}

  static std::shared_ptr<RenderTexture> active();
  static void SetActive(std::shared_ptr<RenderTexture> target);

 private:
  void CheckNotCreated(const char* what) const;

  int depth_;
  RenderTextureFormat format_;
  int antiAliasing_ = 1;
  bool useMipMap_ = false;
  bool created_ = false;
};

}  // namespace moon::engine
