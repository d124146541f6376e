// Canvas: the root of a tree of UI graphics and the place they are drawn.
// A screen-space overlay canvas covers the screen (one canvas unit is
// 1/scaleFactor pixels) and is drawn over every camera's image, in sorting
// order. A screen-space camera canvas stands planeDistance in front of its
// camera, filling its view, and is drawn by that camera after the scene;
// without a camera it is drawn as an overlay. A world-space canvas keeps its
// own placement and is drawn by every camera that sees its layer. The root
// canvas drives its RectTransform; a canvas inside another draws as part of
// it.
#pragma once

#include <memory>

#include "engine/math/Vector2.h"
#include "engine/ui/UIBehaviour.h"

namespace moon::engine {

class Camera;
struct CanvasDrawList;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas final : public UIBehaviour {
  MOON_OBJECT(Canvas)

 public:
  Canvas();
  ~Canvas() override;

  RenderMode renderMode() const { return renderMode_; }
  void SetRenderMode(RenderMode mode);
  std::shared_ptr<Camera> worldCamera() const { return camera_.lock(); }
  void SetWorldCamera(const std::shared_ptr<Camera>& camera);
  float planeDistance() const { return planeDistance_; }
  void SetPlaneDistance(float d);
  int sortingOrder() const { return sortingOrder_; }
  void SetSortingOrder(int order) { sortingOrder_ = order; }
  // Screen pixels per canvas unit; a nested canvas reports its root's.
  float scaleFactor() const;
  // Values <= 0 are an ArgumentError.
  void SetScaleFactor(float factor);
  float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
  void SetReferencePixelsPerUnit(float v) { referencePixelsPerUnit_ = v; }

  // No enabled canvas above it.
  bool isRootCanvas() const;
  // The topmost enabled canvas of its tree (itself for a root).
  Canvas* rootCanvas() const;
  // The pixels the canvas covers: the screen, or its camera's rectangle.
  Vector2 pixelSize() const;
  // Whether it draws as an overlay (no camera to stand before).
  bool drawsAsOverlay() const;

  // Brings every canvas up to date now: the roots' placement, pending
  // layout, and the meshes of changed graphics.
  static void ForceUpdateCanvases();

  // Places a root canvas's RectTransform for its mode, screen and scale.
  void UpdateRootPlacement();
  CanvasDrawList& drawList() { return *drawList_; }

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
  std::weak_ptr<Camera> camera_;
  float planeDistance_ = 100.0f;
  int sortingOrder_ = 0;
  float scaleFactor_ = 1.0f;
  float referencePixelsPerUnit_ = 100.0f;
  std::unique_ptr<CanvasDrawList> drawList_;
};

// CanvasScaler: sets its root canvas's scaleFactor each frame: a constant
// factor, or one that scales a reference resolution to the screen, matching
// width, height or a log-space blend of the two, or the smaller (Expand) or
// larger (Shrink) of the two ratios.
class CanvasScaler final : public UIBehaviour {
  MOON_OBJECT(CanvasScaler)

 public:
  enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
  enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

  ScaleMode uiScaleMode() const { return mode_; }
  void SetUiScaleMode(ScaleMode m) { mode_ = m; }
  float scaleFactor() const { return scaleFactor_; }
  // Values <= 0 are an ArgumentError.
  void SetScaleFactor(float f);
  const Vector2& referenceResolution() const { return referenceResolution_; }
  // Components <= 0 are an ArgumentError.
  void SetReferenceResolution(const Vector2& r);
  ScreenMatchMode screenMatchMode() const { return matchMode_; }
  void SetScreenMatchMode(ScreenMatchMode m) { matchMode_ = m; }
  float matchWidthOrHeight() const { return match_; }
  // Clamped to 0..1.
  void SetMatchWidthOrHeight(float m);
  float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
  void SetReferencePixelsPerUnit(float v) { referencePixelsPerUnit_ = v; }

  // The factor for a canvas covering `pixels`.
  float ScaleFor(const Vector2& pixels) const;
  // Applies the factor to the canvas on this object, if it is a root.
  void Handle();

 protected:
  void OnEnable() override { Handle(); }
  void Update() override { Handle(); }
  void OnDisable() override;

 private:
  ScaleMode mode_ = ScaleMode::ConstantPixelSize;
  float scaleFactor_ = 1.0f;
  Vector2 referenceResolution_{800, 600};
  ScreenMatchMode matchMode_ = ScreenMatchMode::MatchWidthOrHeight;
  float match_ = 0.0f;
  float referencePixelsPerUnit_ = 100.0f;
};

}  // namespace moon::engine
