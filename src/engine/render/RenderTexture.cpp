/*
 * Describes a render target and tracks whether it has been created. Size, depth, format, sample
 * count and mipmap use can change only before Create(); after that the setters throw until
 * Release() returns the texture to the uncreated state. One static handle, separate from any
 * instance, holds the active target.
 */
#include "engine/render/RenderTexture.h"

#include <string>

#include "RenderDevice.h"
#include "core/Exception.h"

namespace moon::engine {

MOON_DEFINE_TYPE(RenderTexture, "UnityEngine", Texture, Sealed)

namespace {
// An owning handle: the active texture stays alive until another target, or null, is set.
std::shared_ptr<RenderTexture>& activeTarget() {
  static std::shared_ptr<RenderTexture> t;
  return t;
}

// Both ends are allowed: 1 and 16384 pass, 0 and 16385 throw.
void CheckSide(int v, const char* what) {
  if (v <= 0 || v > 16384) throw core::ArgumentError(std::string("RenderTexture ") + what + " " + std::to_string(v) + " is outside 1..16384");
}
}  // namespace

// The sides are checked before SetSize() sees them. depth_ starts at 0 only until SetDepth() has
// validated the real value; created_ is still false, so that call is allowed.
RenderTexture::RenderTexture(int width, int height, int depth, RenderTextureFormat format)
    : depth_(0), format_(format) {
  CheckSide(width, "width");
  CheckSide(height, "height");
  SetSize(width, height);
  SetDepth(depth);
}

RenderTexture::~RenderTexture() = default;

// Called first in each setter, so a refused change leaves the texture as it was.
void RenderTexture::CheckNotCreated(const char* what) const {
  if (created_) throw core::InvalidOperationError(std::string("Setting ") + what + " of a created render texture is not supported");
}

void RenderTexture::SetWidth(int w) {
  CheckNotCreated("width");
  CheckSide(w, "width");
  SetSize(w, height());
}

void RenderTexture::SetHeight(int h) {
  CheckNotCreated("height");
  CheckSide(h, "height");
  SetSize(width(), h);
}

void RenderTexture::SetDepth(int depth) {
  CheckNotCreated("depth");
  if (depth != 0 && depth != 16 && depth != 24 && depth != 32)
    throw core::ArgumentError("RenderTexture depth is 0, 16, 24 or 32 bits, not " + std::to_string(depth));
  depth_ = depth;
}

void RenderTexture::SetFormat(RenderTextureFormat format) {
  CheckNotCreated("format");
  format_ = format;
}

void RenderTexture::SetAntiAliasing(int samples) {
  CheckNotCreated("antiAliasing");
  if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
    throw core::ArgumentError("RenderTexture antiAliasing is 1, 2, 4 or 8, not " + std::to_string(samples));
  antiAliasing_ = samples;
}

void RenderTexture::SetUseMipMap(bool value) {
  CheckNotCreated("useMipMap");
  useMipMap_ = value;
}

bool RenderTexture::isPowerOfTwo() const {
  // Clears the lowest set bit, which leaves 0 only for a single bit: 256 & 255 is 0, but 300 & 299
  // is 296.
  auto pow2 = [](int v) { return (v & (v - 1)) == 0; };
  return pow2(width()) && pow2(height());
}

// A second call does nothing. created_ is set after the device call, so an exception there leaves
// the texture uncreated; with no device it is set all the same.
bool RenderTexture::Create() {
  if (created_) return true;
  if (RenderDevice* device = RenderDevice::Current()) device->CreateRenderTexture(*this);
  created_ = true;
  Touch();
  return true;
}

// Drops the GPU handle but keeps the settings, so Create() can be called again with the same or
// changed ones.
void RenderTexture::Release() {
  gpu().handle.reset();
  gpu().version = 0;
  created_ = false;
}

std::shared_ptr<RenderTexture> RenderTexture::active() { return activeTarget(); }
void RenderTexture::SetActive(std::shared_ptr<RenderTexture> target) { activeTarget() = std::move(target); }

}  // namespace moon::engine
