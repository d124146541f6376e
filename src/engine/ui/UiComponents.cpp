/*
 * Describes the UI components in two tables keyed by type: one says how to make a component on an
 * object, the other lists its fields by name with a getter and a setter each. Values pass through
 * the components' public methods, so a write gets the same clamping and dirty marking as a call
 * from code. Small adapters convert types such as Vector2, paddings and rectangles into the
 * vectors used for transport. Base types such as Graphic and LayoutGroup have fields but no maker.
 */
#include "UiComponents.h"

#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Text.h"

namespace moon::engine {

namespace {

// A RectTransform is made in place of the object's Transform.
std::shared_ptr<Component> MakeRectTransform(GameObject& go) {
  // Does nothing if the object already has a RectTransform, for instance because a UI component
  // asked for it earlier, so this can run before or after the others.
  RequireRectTransform(go);
  // RequireRectTransform gives only a reference; the shared pointer the factory returns is read
  // from the object afterwards, when the new transform is in place.
  return go.transform();
}

// Vector2 values travel as Vector3, rectangles and offsets as Vector4.
template <typename C>
SerializedField V2(std::string name, Vector2 (C::*get)() const, void (C::*set)(const Vector2&)) {
  // The lambdas copy the member pointers, so they stay valid after this function returns. On a
  // write z is ignored: (3, 4, 9) sets (3, 4).
  return Field<C>(std::move(name), [get](const C& c) { return Vector3((c.*get)()); },
                  [set](C& c, const Vector3& v) { (c.*set)({v.x, v.y}); });
}
// The same adapter for getters that return a const reference. That is a different member pointer
// type, which the overload above cannot match, so the getter's signature decides which of the two
// is used.
template <typename C>
SerializedField V2(std::string name, const Vector2& (C::*get)() const, void (C::*set)(const Vector2&)) {
  return Field<C>(std::move(name), [get](const C& c) { return Vector3((c.*get)()); },
                  [set](C& c, const Vector3& v) { (c.*set)({v.x, v.y}); });
}

}  // namespace

// Builds a new list on each call, and the caller owns it. The keys are addresses of type
// descriptions, not copies, so those must outlive the list.
std::vector<std::pair<const core::TypeInfo*, ComponentFactory::Make>> UiComponentTypes() {
  using F = ComponentFactory;
  // RectTransform has its own maker because an object's transform has to be replaced, while the
  // other rows use the factory's general one. A type made here needs a row in the field table only
  // if it has fields of its own to expose: RectMask2D has none there.
  return {
      {&core::TypeOf<RectTransform>(), &MakeRectTransform},
      {&core::TypeOf<Canvas>(), &F::Attached<Canvas>},
      {&core::TypeOf<CanvasScaler>(), &F::Attached<CanvasScaler>},
      {&core::TypeOf<LayoutElement>(), &F::Attached<LayoutElement>},
      {&core::TypeOf<HorizontalLayoutGroup>(), &F::Attached<HorizontalLayoutGroup>},
      {&core::TypeOf<VerticalLayoutGroup>(), &F::Attached<VerticalLayoutGroup>},
      {&core::TypeOf<GridLayoutGroup>(), &F::Attached<GridLayoutGroup>},
      {&core::TypeOf<ContentSizeFitter>(), &F::Attached<ContentSizeFitter>},
      {&core::TypeOf<Image>(), &F::Attached<Image>},
      {&core::TypeOf<RawImage>(), &F::Attached<RawImage>},
      {&core::TypeOf<Text>(), &F::Attached<Text>},
      {&core::TypeOf<Mask>(), &F::Attached<Mask>},
      {&core::TypeOf<RectMask2D>(), &F::Attached<RectMask2D>},
  };
}

// Rows are split by the class that declares the fields. Text's row therefore leaves out color,
// which is listed under Graphic, and maskable, listed under MaskableGraphic. A name has meaning
// only within its type: spacing is a Vector2 pair on the grid group but a plain field on the
// horizontal and vertical ones.
std::vector<std::pair<const core::TypeInfo*, std::vector<SerializedField>>> UiComponentFields() {
  using R = RectTransform;
  using G = Graphic;
  using HV = HorizontalOrVerticalLayoutGroup;
  using GL = GridLayoutGroup;
  using LE = LayoutElement;
  // The order inside a row matters where one setter affects another, so keep it when adding
  // fields. The two best-fit sizes of Text are free of this: a minimum of 50 may be written while
  // the maximum is still 40, because FitSize sorts them. Setters also limit what is written, so a
  // fontSize of 5000 is stored as 1000 and a negative resizeTextMinSize as 0. Two getters do not
  // report the plain stored value: a Graphic using the default material reads as null, and a Text
  // with no font set reads as the built-in font.
  return {
      {&core::TypeOf<R>(),
       {V2<R>("anchorMin", &R::anchorMin, &R::SetAnchorMin), V2<R>("anchorMax", &R::anchorMax, &R::SetAnchorMax),
        V2<R>("pivot", &R::pivot, &R::SetPivot), V2<R>("sizeDelta", &R::sizeDelta, &R::SetSizeDelta),
        // Last: the anchors and size above must stand before it is placed.
        Field<R>("anchoredPosition", &R::anchoredPosition3D, &R::SetAnchoredPosition3D)}},
      {&core::TypeOf<Canvas>(),
       {Field<Canvas>("renderMode", &Canvas::renderMode, &Canvas::SetRenderMode),
        Field<Canvas>("worldCamera", &Canvas::worldCamera, &Canvas::SetWorldCamera),
        Field<Canvas>("planeDistance", &Canvas::planeDistance, &Canvas::SetPlaneDistance),
        Field<Canvas>("sortingOrder", &Canvas::sortingOrder, &Canvas::SetSortingOrder),
        Field<Canvas>("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit, &Canvas::SetReferencePixelsPerUnit)}},
      {&core::TypeOf<CanvasScaler>(),
       {Field<CanvasScaler>("uiScaleMode", &CanvasScaler::uiScaleMode, &CanvasScaler::SetUiScaleMode),
        Field<CanvasScaler>("scaleFactor", &CanvasScaler::scaleFactor, &CanvasScaler::SetScaleFactor),
        V2<CanvasScaler>("referenceResolution", &CanvasScaler::referenceResolution,
                         &CanvasScaler::SetReferenceResolution),
        Field<CanvasScaler>("screenMatchMode", &CanvasScaler::screenMatchMode, &CanvasScaler::SetScreenMatchMode),
        Field<CanvasScaler>("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight,
                            &CanvasScaler::SetMatchWidthOrHeight),
        Field<CanvasScaler>("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit,
                            &CanvasScaler::SetReferencePixelsPerUnit)}},
      {&core::TypeOf<LE>(),
       {Field<LE>("ignoreLayout", &LE::ignoreLayout, &LE::SetIgnoreLayout),
        Field<LE>("minWidth", &LE::minWidth, &LE::SetMinWidth), Field<LE>("minHeight", &LE::minHeight, &LE::SetMinHeight),
        Field<LE>("preferredWidth", &LE::preferredWidth, &LE::SetPreferredWidth),
        Field<LE>("preferredHeight", &LE::preferredHeight, &LE::SetPreferredHeight),
        Field<LE>("flexibleWidth", &LE::flexibleWidth, &LE::SetFlexibleWidth),
        Field<LE>("flexibleHeight", &LE::flexibleHeight, &LE::SetFlexibleHeight),
        Field<LE>("layoutPriority", &LE::layoutPriority, &LE::SetLayoutPriority)}},
      {&core::TypeOf<LayoutGroup>(),
       {Field<LayoutGroup>(
            "padding",
            [](const LayoutGroup& g) {
              // The order is left, right, top, bottom in x, y, z, w, and the setter below must
              // unpack it the same way. Padding of 1 left, 2 right, 3 top and 4 bottom travels as
              // (1, 2, 3, 4).
              const RectOffset& p = g.padding();
              return Vector4(static_cast<float>(p.left), static_cast<float>(p.right), static_cast<float>(p.top),
                             static_cast<float>(p.bottom));
            },
            [](LayoutGroup& g, const Vector4& v) {
              // The casts drop the fraction toward zero, so 2.9 becomes 2 and -1.5 becomes -1.
              // They are also required: braces refuse an implicit float to int conversion.
              g.SetPadding({static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z), static_cast<int>(v.w)});
            }),
        Field<LayoutGroup>("childAlignment", &LayoutGroup::childAlignment, &LayoutGroup::SetChildAlignment)}},
      {&core::TypeOf<HV>(),
       {Field<HV>("spacing", &HV::spacing, &HV::SetSpacing),
        Field<HV>("childForceExpandWidth", &HV::childForceExpandWidth, &HV::SetChildForceExpandWidth),
        Field<HV>("childForceExpandHeight", &HV::childForceExpandHeight, &HV::SetChildForceExpandHeight),
        Field<HV>("childControlWidth", &HV::childControlWidth, &HV::SetChildControlWidth),
        Field<HV>("childControlHeight", &HV::childControlHeight, &HV::SetChildControlHeight)}},
      {&core::TypeOf<GL>(),
       {Field<GL>("startCorner", &GL::startCorner, &GL::SetStartCorner),
        Field<GL>("startAxis", &GL::startAxis, &GL::SetStartAxis), V2<GL>("cellSize", &GL::cellSize, &GL::SetCellSize),
        V2<GL>("spacing", &GL::spacing, &GL::SetSpacing), Field<GL>("constraint", &GL::constraint, &GL::SetConstraint),
        Field<GL>("constraintCount", &GL::constraintCount, &GL::SetConstraintCount)}},
      {&core::TypeOf<ContentSizeFitter>(),
       {Field<ContentSizeFitter>("horizontalFit", &ContentSizeFitter::horizontalFit, &ContentSizeFitter::SetHorizontalFit),
        Field<ContentSizeFitter>("verticalFit", &ContentSizeFitter::verticalFit, &ContentSizeFitter::SetVerticalFit)}},
      {&core::TypeOf<G>(),
       {Field<G>("color", &G::color, &G::SetColor), Field<G>("raycastTarget", &G::raycastTarget, &G::SetRaycastTarget),
        Field<G>(
            "material", [](const G& g) { return g.material() == G::defaultGraphicMaterial() ? nullptr : g.material(); },
            [](G& g, const std::shared_ptr<Material>& m) { g.SetMaterial(m); })}},
      {&core::TypeOf<MaskableGraphic>(),
       {Field<MaskableGraphic>("maskable", &MaskableGraphic::maskable, &MaskableGraphic::SetMaskable)}},
      {&core::TypeOf<Image>(),
       {Field<Image>("sprite", &Image::sprite, &Image::SetSprite), Field<Image>("type", &Image::type, &Image::SetType),
        Field<Image>("fillCenter", &Image::fillCenter, &Image::SetFillCenter),
        Field<Image>("fillMethod", &Image::fillMethod, &Image::SetFillMethod),
        // After the method, which resets the origin.
        Field<Image>("fillOrigin", &Image::fillOrigin, &Image::SetFillOrigin),
        Field<Image>("fillAmount", &Image::fillAmount, &Image::SetFillAmount),
        Field<Image>("fillClockwise", &Image::fillClockwise, &Image::SetFillClockwise)}},
      {&core::TypeOf<RawImage>(),
       {Field<RawImage>("texture", &RawImage::texture, &RawImage::SetTexture),
        Field<RawImage>(
            "uvRect",
            [](const RawImage& r) {
              // Taken by reference from the component and used up at once, so nothing here
              // outlasts the call.
              const Rect& u = r.uvRect();
              // The last two numbers are a size, not the far corner: the right half of a texture
              // is (0.5, 0, 0.5, 1). The setter reads them back in this order.
              return Vector4(u.x, u.y, u.width, u.height);
            },
            [](RawImage& r, const Vector4& v) { r.SetUvRect({v.x, v.y, v.z, v.w}); })}},
      {&core::TypeOf<Text>(),
       {Field<Text>("text", &Text::text, &Text::SetText),
        Field<Text>(
            "font", [](const Text& t) { return t.font(); }, [](Text& t, const std::shared_ptr<Font>& f) { t.SetFont(f); }),
        Field<Text>("fontSize", &Text::fontSize, &Text::SetFontSize),
        Field<Text>("fontStyle", &Text::fontStyle, &Text::SetFontStyle),
        Field<Text>("alignment", &Text::alignment, &Text::SetAlignment),
        Field<Text>("lineSpacing", &Text::lineSpacing, &Text::SetLineSpacing),
        Field<Text>("supportRichText", &Text::supportRichText, &Text::SetSupportRichText),
        Field<Text>("horizontalOverflow", &Text::horizontalOverflow, &Text::SetHorizontalOverflow),
        Field<Text>("verticalOverflow", &Text::verticalOverflow, &Text::SetVerticalOverflow),
        Field<Text>("resizeTextForBestFit", &Text::resizeTextForBestFit, &Text::SetResizeTextForBestFit),
        Field<Text>("resizeTextMinSize", &Text::resizeTextMinSize, &Text::SetResizeTextMinSize),
        Field<Text>("resizeTextMaxSize", &Text::resizeTextMaxSize, &Text::SetResizeTextMaxSize)}},
      {&core::TypeOf<Mask>(), {Field<Mask>("showMaskGraphic", &Mask::showMaskGraphic, &Mask::SetShowMaskGraphic)}},
  };
}

}  // namespace moon::engine
