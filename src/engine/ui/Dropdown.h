// Dropdown: a selectable showing the chosen one of its options (text and
// sprite) in a caption. A click or a submit opens the list: a copy of the
// inactive template, holding one copy of the template's toggle item per
// option with the current one on, above a blocker that covers the root
// canvas and closes the list when clicked. Choosing an item sets the value
// and closes the list; a cancel closes it. The list and its items are made
// and removed through virtual hooks a subclass may extend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/eventsystems/UnityEvent.h"
#include "engine/ui/Selectable.h"

namespace moon::engine {

class Canvas;
class Dropdown;
class GameObject;
class Image;
class Sprite;
class Text;
class Toggle;

// The parts of one item of the open list; added to the template's toggle.
class DropdownItem final : public MonoBehaviour, public IPointerEnterHandler, public ICancelHandler {
  MOON_OBJECT(DropdownItem)

 public:
  DropdownItem() = default;

  std::shared_ptr<Text> text() const { return text_.lock(); }
  void SetText(const std::shared_ptr<Text>& t) { text_ = t; }
  std::shared_ptr<Image> image() const { return image_.lock(); }
  void SetImage(const std::shared_ptr<Image>& i) { image_ = i; }
  std::shared_ptr<RectTransform> rectTransform() const { return rect_.lock(); }
  void SetRectTransform(const std::shared_ptr<RectTransform>& r) { rect_ = r; }
  std::shared_ptr<Toggle> toggle() const { return toggle_.lock(); }
  void SetToggle(const std::shared_ptr<Toggle>& t) { toggle_ = t; }
  // The dropdown whose open list holds this item.
  std::shared_ptr<Dropdown> owner() const { return owner_.lock(); }
  void SetOwner(const std::shared_ptr<Dropdown>& d) { owner_ = d; }

  // The pointer over an item selects it, so the keys go on from there.
  void OnPointerEnter(PointerEventData& eventData) override;
  // A cancel on an item closes its dropdown's list.
  void OnCancel(BaseEventData& eventData) override;

 private:
  std::weak_ptr<Text> text_;
  std::weak_ptr<Image> image_;
  std::weak_ptr<RectTransform> rect_;
  std::weak_ptr<Toggle> toggle_;
  std::weak_ptr<Dropdown> owner_;
};

class Dropdown : public Selectable, public IPointerClickHandler, public ISubmitHandler, public ICancelHandler {
  MOON_OBJECT(Dropdown)

 public:
  struct OptionData {
    std::string text;
    std::shared_ptr<Sprite> image;
    bool operator==(const OptionData&) const = default;
  };

  Dropdown() = default;

  std::shared_ptr<RectTransform> templateRect() const { return template_.lock(); }
  void SetTemplate(const std::shared_ptr<RectTransform>& t);
  std::shared_ptr<Text> captionText() const { return captionText_.lock(); }
  void SetCaptionText(const std::shared_ptr<Text>& t);
  std::shared_ptr<Image> captionImage() const { return captionImage_.lock(); }
  void SetCaptionImage(const std::shared_ptr<Image>& i);
  std::shared_ptr<Text> itemText() const { return itemText_.lock(); }
  void SetItemText(const std::shared_ptr<Text>& t);
  std::shared_ptr<Image> itemImage() const { return itemImage_.lock(); }
  void SetItemImage(const std::shared_ptr<Image>& i);

  const std::vector<OptionData>& options() const { return options_; }
  // Replaces the options and refreshes the caption.
  void SetOptions(std::vector<OptionData> options);
  void AddOptions(const std::vector<OptionData>& options);
  void AddOptions(const std::vector<std::string>& texts);
  void AddOptions(const std::vector<std::shared_ptr<Sprite>>& images);
  // No options and the value back to 0.
  void ClearOptions();

  int value() const { return value_; }
  // Clamped to the options (nothing changes while there are none);
  // onValueChanged runs when the clamped value differs.
  void SetValue(int v) { Set(v, true); }
  void SetValueWithoutNotify(int v) { Set(v, false); }
  UnityEvent<int>& onValueChanged() { return onValueChanged_; }
  // Shows the current option in the caption text and image.
  void RefreshShownValue();

  // Opens the list; nothing when inactive, not interactable, already open
  // or the template is unusable (logged).
  void Show();
  // Closes the list at once (the engine fades it out first).
  void Hide();
  bool IsExpanded() const { return list_ != nullptr; }
  // The open list, or none.
  std::shared_ptr<GameObject> list() const { return list_; }
  std::shared_ptr<GameObject> blocker() const { return blocker_; }

  void OnPointerClick(PointerEventData& eventData) override;
  void OnSubmit(BaseEventData& eventData) override;
  void OnCancel(BaseEventData& eventData) override;

 protected:
  void Awake() override;
  void Start() override;
  void OnDisable() override;

  // An object under the root canvas, covering it, that closes the list when clicked.
  virtual std::shared_ptr<GameObject> CreateBlocker(Canvas& rootCanvas);
  virtual void DestroyBlocker(const std::shared_ptr<GameObject>& blocker);
  // A copy of the template.
  virtual std::shared_ptr<GameObject> CreateDropdownList(const std::shared_ptr<GameObject>& templateObject);
  virtual void DestroyDropdownList(const std::shared_ptr<GameObject>& list);
  // A copy of the item template.
  virtual std::shared_ptr<DropdownItem> CreateItem(const std::shared_ptr<DropdownItem>& itemTemplate);
  // Items go with their list; nothing here.
  virtual void DestroyItem(const std::shared_ptr<DropdownItem>& item);

 private:
  void Set(int v, bool sendCallback);
  // Checks the template once and readies its item; false when unusable.
  bool SetupTemplate();
  void OnSelectItem(const std::shared_ptr<Toggle>& toggle);
  std::shared_ptr<DropdownItem> AddItem(const OptionData& data, const std::shared_ptr<DropdownItem>& itemTemplate);

  std::weak_ptr<RectTransform> template_;
  std::weak_ptr<Text> captionText_, itemText_;
  std::weak_ptr<Image> captionImage_, itemImage_;
  std::vector<OptionData> options_;
  int value_ = 0;
  UnityEvent<int> onValueChanged_;
  bool validTemplate_ = false;
  std::shared_ptr<GameObject> list_, blocker_;
  std::vector<std::shared_ptr<DropdownItem>> items_;
};

}  // namespace moon::engine
