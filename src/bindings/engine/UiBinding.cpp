/*
 * Exposes the engine's UI layout and display classes to Lua. BindUi first registers RectTransform
 * and Canvas outside any module it opens, then opens UI for the graphics, the layout components
 * and two static helper libraries. Most members bind straight to engine methods; the free
 * functions in the anonymous namespace cover calls that need an argument check or that the engine
 * offers as static helpers taking a RectTransform. No state is kept here, so the order that
 * matters is that of opening and closing the UI module.
 */
#include "bindings/Binding.h"
#include "bindings/detail/EngineBindings.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Sprite.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"

namespace moon::bindings {

namespace {

using namespace engine;

// Takes the axis as a plain int, so a script can pass any number; the range is checked before the
// cast because static_cast would accept a value that names no enumerator.
void SetSize(RectTransform& r, int axis, float size) {
  // Axis 0 and 1 pass, 2 or -1 throws, and the rectangle has not been touched by then.
  if (axis != 0 && axis != 1) throw core::ArgumentOutOfRangeError("axis must be 0 (horizontal) or 1 (vertical)");
  r.SetSizeWithCurrentAnchors(static_cast<RectTransform::Axis>(axis), size);
}
// Same pattern as SetSize, with four edges instead of two axes.
void SetInset(RectTransform& r, int edge, float inset, float size) {
  // The accepted range is 0 to 3 inclusive: 3 selects the bottom edge, while 4 throws before any
  // change is made.
  if (edge < 0 || edge > 3) throw core::ArgumentOutOfRangeError("edge must be 0 to 3 (left, right, top, bottom)");
  r.SetInsetAndSizeFromParentEdge(static_cast<RectTransform::Edge>(edge), inset, size);
}
// Calls the immediate rebuild, whereas MarkRebuild calls the marking one; scripts see the two
// under the engine's own names in LayoutRebuilder.
void Rebuild(RectTransform& r) { LayoutRebuilder::ForceRebuildLayoutImmediate(r); }
void MarkRebuild(RectTransform& r) { LayoutRebuilder::MarkLayoutForRebuild(r); }
// This and the five wrappers below take the RectTransform by const reference and only pass on the
// number LayoutUtility returns; they become the functions of the script library LayoutUtility.
float PreferredWidth(const RectTransform& r) { return LayoutUtility::GetPreferredWidth(r); }
float PreferredHeight(const RectTransform& r) { return LayoutUtility::GetPreferredHeight(r); }
float MinWidth(const RectTransform& r) { return LayoutUtility::GetMinWidth(r); }
float MinHeight(const RectTransform& r) { return LayoutUtility::GetMinHeight(r); }
float FlexibleWidth(const RectTransform& r) { return LayoutUtility::GetFlexibleWidth(r); }
float FlexibleHeight(const RectTransform& r) { return LayoutUtility::GetFlexibleHeight(r); }

}  // namespace

// Must run with the registrar at the level where RectTransform and Canvas belong, since both are
// registered before UI is opened.
void BindUi(lua::Registrar& registrar) {
  // The binder is a temporary that lasts until the end of this statement; no enum table has to be
  // nested in the class, so it needs no name. SetSize and SetInset stand in for the engine methods
  // here, so script calls pass through their range checks.
  ClassBinder<RectTransform>(registrar)
      .Property<&RectTransform::anchorMin, &RectTransform::SetAnchorMin>("anchorMin")
      .Property<&RectTransform::anchorMax, &RectTransform::SetAnchorMax>("anchorMax")
      .Property<&RectTransform::pivot, &RectTransform::SetPivot>("pivot")
      .Property<&RectTransform::sizeDelta, &RectTransform::SetSizeDelta>("sizeDelta")
      .Property<&RectTransform::anchoredPosition, &RectTransform::SetAnchoredPosition>("anchoredPosition")
      .Property<&RectTransform::anchoredPosition3D, &RectTransform::SetAnchoredPosition3D>("anchoredPosition3D")
      .Property<&RectTransform::offsetMin, &RectTransform::SetOffsetMin>("offsetMin")
      .Property<&RectTransform::offsetMax, &RectTransform::SetOffsetMax>("offsetMax")
      .Property<&RectTransform::rect>("rect")
      .Method<&SetSize>("SetSizeWithCurrentAnchors")
      .Method<&SetInset>("SetInsetAndSizeFromParentEdge");
  // isRootCanvas has no setter and is read-only to scripts. ForceUpdateCanvases is static, so it
  // is called on the class and not on one canvas.
  ClassBinder<Canvas>(registrar)
      .Property<&Canvas::renderMode, &Canvas::SetRenderMode>("renderMode")
      .Property<&Canvas::worldCamera, &Canvas::SetWorldCamera>("worldCamera")
      .Property<&Canvas::planeDistance, &Canvas::SetPlaneDistance>("planeDistance")
      .Property<&Canvas::sortingOrder, &Canvas::SetSortingOrder>("sortingOrder")
      .Property<&Canvas::scaleFactor, &Canvas::SetScaleFactor>("scaleFactor")
      .Property<&Canvas::isRootCanvas>("isRootCanvas")
      .StaticMethod<&Canvas::ForceUpdateCanvases>("ForceUpdateCanvases");

  // From here to EndModule the classes and libraries are registered under UI.
  registrar.BeginModule("UI");
  // This scaleFactor belongs to the scaler and is a separate property from the one bound on Canvas
  // above.
  ClassBinder<CanvasScaler>(registrar)
      .Property<&CanvasScaler::uiScaleMode, &CanvasScaler::SetUiScaleMode>("uiScaleMode")
      .Property<&CanvasScaler::scaleFactor, &CanvasScaler::SetScaleFactor>("scaleFactor")
      .Property<&CanvasScaler::referenceResolution, &CanvasScaler::SetReferenceResolution>("referenceResolution")
      .Property<&CanvasScaler::screenMatchMode, &CanvasScaler::SetScreenMatchMode>("screenMatchMode")
      .Property<&CanvasScaler::matchWidthOrHeight, &CanvasScaler::SetMatchWidthOrHeight>("matchWidthOrHeight");
  // Colour, material and raycast settings are registered once, on Graphic; the bindings for Image,
  // RawImage and Text below list only their own members. rectTransform can be read but not
  // replaced.
  ClassBinder<Graphic>(registrar)
      .Property<&Graphic::color, &Graphic::SetColor>("color")
      .Property<&Graphic::raycastTarget, &Graphic::SetRaycastTarget>("raycastTarget")
      .Property<&Graphic::material, &Graphic::SetMaterial>("material")
      .Property<&Graphic::rectTransform>("rectTransform")
      .Method<&Graphic::SetVerticesDirty>("SetVerticesDirty")
      .Method<&Graphic::SetAllDirty>("SetAllDirty");
  ClassBinder<MaskableGraphic>(registrar).Property<&MaskableGraphic::maskable, &MaskableGraphic::SetMaskable>(
      "maskable");
  // type, fillMethod and fillOrigin are bound without an enum table here, unlike the enums that
  // other bindings publish next to their class.
  ClassBinder<Image>(registrar)
      .Property<&Image::sprite, &Image::SetSprite>("sprite")
      .Property<&Image::type, &Image::SetType>("type")
      .Property<&Image::fillCenter, &Image::SetFillCenter>("fillCenter")
      .Property<&Image::fillMethod, &Image::SetFillMethod>("fillMethod")
      .Property<&Image::fillAmount, &Image::SetFillAmount>("fillAmount")
      .Property<&Image::fillClockwise, &Image::SetFillClockwise>("fillClockwise")
      .Property<&Image::fillOrigin, &Image::SetFillOrigin>("fillOrigin");
  ClassBinder<RawImage>(registrar)
      .Property<&RawImage::texture, &RawImage::SetTexture>("texture")
      .Property<&RawImage::uvRect, &RawImage::SetUvRect>("uvRect");
  // preferredWidth and preferredHeight are results and have no setter; the remaining text
  // properties can be written.
  ClassBinder<Text>(registrar)
      .Property<&Text::text, &Text::SetText>("text")
      .Property<&Text::fontSize, &Text::SetFontSize>("fontSize")
      .Property<&Text::fontStyle, &Text::SetFontStyle>("fontStyle")
      .Property<&Text::alignment, &Text::SetAlignment>("alignment")
      .Property<&Text::lineSpacing, &Text::SetLineSpacing>("lineSpacing")
      .Property<&Text::supportRichText, &Text::SetSupportRichText>("supportRichText")
      .Property<&Text::horizontalOverflow, &Text::SetHorizontalOverflow>("horizontalOverflow")
      .Property<&Text::verticalOverflow, &Text::SetVerticalOverflow>("verticalOverflow")
      .Property<&Text::resizeTextForBestFit, &Text::SetResizeTextForBestFit>("resizeTextForBestFit")
      .Property<&Text::resizeTextMinSize, &Text::SetResizeTextMinSize>("resizeTextMinSize")
      .Property<&Text::resizeTextMaxSize, &Text::SetResizeTextMaxSize>("resizeTextMaxSize")
      .Property<&Text::preferredWidth>("preferredWidth")
      .Property<&Text::preferredHeight>("preferredHeight");
  ClassBinder<Mask>(registrar).Property<&Mask::showMaskGraphic, &Mask::SetShowMaskGraphic>("showMaskGraphic");
  // Here the preferred, minimum and flexible sizes are values a script sets on one element; the
  // LayoutUtility functions further down take a RectTransform and only read.
  ClassBinder<LayoutElement>(registrar)
      .Property<&LayoutElement::ignoreLayout, &LayoutElement::SetIgnoreLayout>("ignoreLayout")
      .Property<&LayoutElement::minWidth, &LayoutElement::SetMinWidth>("minWidth")
      .Property<&LayoutElement::minHeight, &LayoutElement::SetMinHeight>("minHeight")
      .Property<&LayoutElement::preferredWidth, &LayoutElement::SetPreferredWidth>("preferredWidth")
      .Property<&LayoutElement::preferredHeight, &LayoutElement::SetPreferredHeight>("preferredHeight")
      .Property<&LayoutElement::flexibleWidth, &LayoutElement::SetFlexibleWidth>("flexibleWidth")
      .Property<&LayoutElement::flexibleHeight, &LayoutElement::SetFlexibleHeight>("flexibleHeight");
  // The settings are bound once, on the class that covers both directions, so horizontal and
  // vertical groups do not each need a copy of this list.
  ClassBinder<HorizontalOrVerticalLayoutGroup>(registrar)
      .Property<&HorizontalOrVerticalLayoutGroup::spacing, &HorizontalOrVerticalLayoutGroup::SetSpacing>("spacing")
      .Property<&HorizontalOrVerticalLayoutGroup::childForceExpandWidth,
                &HorizontalOrVerticalLayoutGroup::SetChildForceExpandWidth>("childForceExpandWidth")
      .Property<&HorizontalOrVerticalLayoutGroup::childForceExpandHeight,
                &HorizontalOrVerticalLayoutGroup::SetChildForceExpandHeight>("childForceExpandHeight")
      .Property<&HorizontalOrVerticalLayoutGroup::childControlWidth,
                &HorizontalOrVerticalLayoutGroup::SetChildControlWidth>("childControlWidth")
      .Property<&HorizontalOrVerticalLayoutGroup::childControlHeight,
                &HorizontalOrVerticalLayoutGroup::SetChildControlHeight>("childControlHeight");
  // spacing is bound separately from the property of the same name above, because it uses
  // GridLayoutGroup's own getter and setter.
  ClassBinder<GridLayoutGroup>(registrar)
      .Property<&GridLayoutGroup::cellSize, &GridLayoutGroup::SetCellSize>("cellSize")
      .Property<&GridLayoutGroup::spacing, &GridLayoutGroup::SetSpacing>("spacing")
      .Property<&GridLayoutGroup::constraintCount, &GridLayoutGroup::SetConstraintCount>("constraintCount");
  ClassBinder<ContentSizeFitter>(registrar)
      .Property<&ContentSizeFitter::horizontalFit, &ContentSizeFitter::SetHorizontalFit>("horizontalFit")
      .Property<&ContentSizeFitter::verticalFit, &ContentSizeFitter::SetVerticalFit>("verticalFit");
  // A static library has no instance, so scripts pass the RectTransform as the argument, as in
  // GetPreferredWidth(rect). End() closes the library before the next one opens.
  StaticLibBinder(registrar, "LayoutUtility")
      .Function<&PreferredWidth>("GetPreferredWidth")
      .Function<&PreferredHeight>("GetPreferredHeight")
      .Function<&MinWidth>("GetMinWidth")
      .Function<&MinHeight>("GetMinHeight")
      .Function<&FlexibleWidth>("GetFlexibleWidth")
      .Function<&FlexibleHeight>("GetFlexibleHeight")
      .End();
  StaticLibBinder(registrar, "LayoutRebuilder")
      .Function<&Rebuild>("ForceRebuildLayoutImmediate")
      .Function<&MarkRebuild>("MarkLayoutForRebuild")
      .End();
  // Closes UI; a class meant for that module has to be bound above this line.
  registrar.EndModule();
}

}  // namespace moon::bindings
