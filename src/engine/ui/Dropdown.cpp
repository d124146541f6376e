/*
 * Keeps a list of options with a current index, mirrors that option in a caption, and opens a list
 * of toggles copied from a template. Show checks the template, copies it, adds and stacks one item
 * per option, then adds a blocker; a toggle's change comes back through OnSelectItem, which sets
 * the value and hides the list. A non-null list_ marks the dropdown as open, so Show refuses a
 * second list. Changing the template or an item part clears validTemplate_, forcing a new check at
 * the next opening. Items and listeners refer to the dropdown weakly, so they do not keep it
 * alive.
 */
#include "engine/ui/Dropdown.h"

#include <algorithm>

#include "engine/eventsystems/EventData.h"
#include "engine/eventsystems/EventSystem.h"
#include "engine/log/Debug.h"
#include "engine/render/Sprite.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace moon::engine {

MOON_DEFINE_TYPE(DropdownItem, "UnityEngine.UI", MonoBehaviour, Sealed)
MOON_DEFINE_TYPE(Dropdown, "UnityEngine.UI", Selectable)

namespace {

// Inactive at once, so nothing hits it before it is gone at the end of the frame.
void Retire(const std::shared_ptr<GameObject>& go) {
  if (!go || go->IsDestroyed()) return;
  go->SetActive(false);
  EngineObject::Destroy(go);
}

}  // namespace

void DropdownItem::OnPointerEnter(PointerEventData& eventData) {
  if (EventSystem* system = eventData.eventSystem()) system->SetSelectedGameObject(gameObject());
}

void DropdownItem::OnCancel(BaseEventData& eventData) {
  if (auto dropdown = owner(); dropdown && !dropdown->IsDestroyed()) dropdown->OnCancel(eventData);
}

void Dropdown::Awake() {
  Selectable::Awake();
  if (auto image = captionImage_.lock()) image->SetEnabled(image->sprite() != nullptr);
  if (auto t = template_.lock(); t && t->gameObject()) t->gameObject()->SetActive(false);
}

void Dropdown::Start() { RefreshShownValue(); }

void Dropdown::OnDisable() {
  // A list outliving its control would answer clicks for nothing.
  Hide();
  Selectable::OnDisable();
}

void Dropdown::SetTemplate(const std::shared_ptr<RectTransform>& t) {
  template_ = t;
  validTemplate_ = false;
}

void Dropdown::SetCaptionText(const std::shared_ptr<Text>& t) {
  captionText_ = t;
  RefreshShownValue();
}

void Dropdown::SetCaptionImage(const std::shared_ptr<Image>& i) {
  captionImage_ = i;
  RefreshShownValue();
}

void Dropdown::SetItemText(const std::shared_ptr<Text>& t) {
  itemText_ = t;
  validTemplate_ = false;
}

void Dropdown::SetItemImage(const std::shared_ptr<Image>& i) {
  itemImage_ = i;
  validTemplate_ = false;
}

void Dropdown::SetOptions(std::vector<OptionData> options) {
  options_ = std::move(options);
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<OptionData>& options) {
  options_.insert(options_.end(), options.begin(), options.end());
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) options_.push_back({t, nullptr});
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::shared_ptr<Sprite>>& images) {
  for (const auto& i : images) options_.push_back({"", i});
  RefreshShownValue();
}

void Dropdown::ClearOptions() {
  options_.clear();
  value_ = 0;
  RefreshShownValue();
}

void Dropdown::Set(int v, bool sendCallback) {
  if (options_.empty()) return;
  // With three options, 7 becomes 2 and -1 becomes 0. The test below uses the clamped value, so
  // asking for 7 while 2 is current notifies nobody.
  const int clamped = std::clamp(v, 0, static_cast<int>(options_.size()) - 1);
  if (clamped == value_) return;
  value_ = clamped;
  RefreshShownValue();
  // Comes last, so listeners already see the new value and caption.
  if (sendCallback) onValueChanged_.Invoke(value_);
}

void Dropdown::RefreshShownValue() {
  const OptionData* data = nullptr;
  // Clamped again here because SetOptions can shorten the list without touching value_: with
  // value_ 4 and three options left, option 2 is shown while value_ stays 4.
  if (!options_.empty()) data = &options_[static_cast<size_t>(std::clamp(value_, 0, static_cast<int>(options_.size()) - 1))];
  if (auto caption = captionText_.lock(); caption && !caption->IsDestroyed()) caption->SetText(data ? data->text : "");
  if (auto image = captionImage_.lock(); image && !image->IsDestroyed()) {
    image->SetSprite(data ? data->image : nullptr);
    image->SetEnabled(image->sprite() != nullptr);
  }
}

bool Dropdown::SetupTemplate() {
  validTemplate_ = false;
  auto templ = template_.lock();
  if (!templ || templ->IsDestroyed()) {
    Debug::LogError("The dropdown template is not assigned. The template needs to be assigned and must have a child "
                    "GameObject with a Toggle component serving as the item.");
    return false;
  }
  auto templateGo = templ->gameObject();
  // The template is active only while it is examined; both the invalid and the valid exit below
  // switch it off again.
  templateGo->SetActive(true);
  auto itemToggle = templateGo->GetComponentInChildren<Toggle>();
  const char* problem = nullptr;
  // The first failed test is the one logged. A toggle on the template itself is refused because
  // the item is copied separately inside the list; its parent needs a RectTransform because Show
  // resizes that parent as the content.
  if (!itemToggle || itemToggle->gameObject() == templateGo)
    problem = "The template must have a child GameObject with a Toggle component serving as the item.";
  else if (!std::dynamic_pointer_cast<RectTransform>(itemToggle->transform()->parent()))
    problem = "The child GameObject with a Toggle component (the item) must have a RectTransform on its parent.";
  else if (auto t = itemText_.lock(); t && !t->transform()->IsChildOf(*itemToggle->transform()))
    problem = "The Item Text must be on the item GameObject or children of it.";
  else if (auto i = itemImage_.lock(); i && !i->transform()->IsChildOf(*itemToggle->transform()))
    problem = "The Item Image must be on the item GameObject or children of it.";
  if (problem) {
    Debug::LogError(std::string("The dropdown template is not valid. ") + problem);
    templateGo->SetActive(false);
    return false;
  }
  // An item component left by an earlier check is reused, so repeated checks do not stack up
  // components. It stays on the template, and Show looks for it in the copied list.
  auto item = itemToggle->GetComponent<DropdownItem>();
  if (!item) item = itemToggle->gameObject()->AddComponent<DropdownItem>();
  item->SetText(itemText_.lock());
  item->SetImage(itemImage_.lock());
  item->SetToggle(itemToggle);
  item->SetRectTransform(std::dynamic_pointer_cast<RectTransform>(itemToggle->transform()));
  templateGo->SetActive(false);
  validTemplate_ = true;
  return true;
}

void Dropdown::Show() {
  if (!IsActive() || !IsInteractable() || list_) return;
  Canvas* root = nullptr;
  if (auto canvas = GetComponentInParent<Canvas>()) root = canvas->rootCanvas();
  if (!root) return;
  if (!validTemplate_ && !SetupTemplate()) return;
  auto templ = template_.lock();
  auto templateGo = templ->gameObject();
  templateGo->SetActive(true);
  list_ = CreateDropdownList(templateGo);
  if (!list_) {
    templateGo->SetActive(false);
    return;
  }
  list_->SetName("Dropdown List");
  list_->SetActive(true);
  auto listRect = std::dynamic_pointer_cast<RectTransform>(list_->transform());
  listRect->SetParent(templ->parent(), false);

  auto itemTemplate = list_->GetComponentInChildren<DropdownItem>(true);
  auto itemTemplateRect = itemTemplate ? itemTemplate->rectTransform() : nullptr;
  auto contentRect = itemTemplateRect ? std::dynamic_pointer_cast<RectTransform>(itemTemplateRect->parent()) : nullptr;
  if (!contentRect) {
    // A list made by a hook without the template's item.
    Debug::LogError("The dropdown list has no item to copy.");
    templateGo->SetActive(false);
    auto list = std::move(list_);
    list_ = nullptr;
    DestroyDropdownList(list);
    return;
  }
  itemTemplate->gameObject()->SetActive(true);
  const Rect content = contentRect->rect(), itemRect = itemTemplateRect->rect();
  const Vector2 itemLocal{itemTemplateRect->localPosition().x, itemTemplateRect->localPosition().y};
  // How far the item's edges sit inside the content's.
  const Vector2 offsetMin = Vector2{itemRect.xMin() - content.xMin(), itemRect.yMin() - content.yMin()} + itemLocal;
  // For a content spanning y -14 to 14 and a centred 20-high item at local y 0, offsetMin.y is 4
  // and offsetMax.y is -4: a margin of 4 at each end, kept around the whole stack below.
  const Vector2 offsetMax = Vector2{itemRect.xMax() - content.xMax(), itemRect.yMax() - content.yMax()} + itemLocal;
  const Vector2 itemSize = itemRect.size();

  items_.clear();
  for (size_t i = 0; i < options_.size(); ++i) {
    auto item = AddItem(options_[i], itemTemplate);
    if (!item) continue;
    items_.push_back(item);
    auto toggle = item->toggle();
    if (!toggle) continue;
    // Set before the listener is added, so marking the current option does not count as a choice
    // and close the list while it is being built.
    toggle->SetIsOn(value_ == static_cast<int>(i));
    std::weak_ptr<Toggle> weakToggle = toggle;
    std::weak_ptr<Dropdown> self = std::static_pointer_cast<Dropdown>(shared_from_this());
    toggle->onValueChanged().AddListener([self, weakToggle](bool) {
      auto d = self.lock();
      auto t = weakToggle.lock();
      if (d && t && !d->IsDestroyed()) d->OnSelectItem(t);
    });
    if (toggle->isOn()) toggle->Select();
  }

  // The content holds exactly the items, stacked from the top.
  const float count = static_cast<float>(items_.size());
  Vector2 sizeDelta = contentRect->sizeDelta();
  // Three items of the example above give 20 * 3 + 4 + 4 = 68. This is the content's height only
  // if its vertical anchors coincide, since sizeDelta is relative to the anchors.
  sizeDelta.y = itemSize.y * count + offsetMin.y - offsetMax.y;
  contentRect->SetSizeDelta(sizeDelta);
  // The list can shrink here but not grow: 150 high with a content of 68, it loses 82, while a
  // longer content leaves its height as it was.
  const float extra = listRect->rect().height - contentRect->rect().height;
  if (extra > 0) listRect->SetSizeDelta({listRect->sizeDelta().x, listRect->sizeDelta().y - extra});
  for (size_t i = 0; i < items_.size(); ++i) {
    auto r = items_[i]->rectTransform();
    // Both vertical anchors go to the bottom edge, so anchoredPosition.y below is a height above
    // it and sizeDelta.y is the item's full height.
    r->SetAnchorMin({r->anchorMin().x, 0});
    r->SetAnchorMax({r->anchorMax().x, 0});
    // The first option gets the highest place. With a margin of 4, height 20, pivot 0.5 and three
    // items, the first pivot sits at 4 + 40 + 10 = 54 and the last at 14.
    r->SetAnchoredPosition({r->anchoredPosition().x,
                            offsetMin.y + itemSize.y * (count - 1 - static_cast<float>(i)) + itemSize.y * r->pivot().y});
    r->SetSizeDelta({r->sizeDelta().x, itemSize.y});
  }
  templateGo->SetActive(false);
  // Hidden but not destroyed: it stays in the content as child 0, the place OnSelectItem counts
  // from.
  itemTemplate->gameObject()->SetActive(false);

  blocker_ = CreateBlocker(*root);
  // Without sorting overrides, drawing and hits follow the hierarchy: the
  // list goes above the blocker as the root canvas's last child.
  if (list_ && !list_->IsDestroyed()) {
    list_->transform()->SetParent(root->transform(), true);
    list_->transform()->SetAsLastSibling();
  }
}

std::shared_ptr<DropdownItem> Dropdown::AddItem(const OptionData& data,
                                                const std::shared_ptr<DropdownItem>& itemTemplate) {
  auto item = CreateItem(itemTemplate);
  if (!item) return nullptr;
  item->SetOwner(std::static_pointer_cast<Dropdown>(shared_from_this()));
  // An override of CreateItem may parent its copy elsewhere; the item is put into the content
  // here, where OnSelectItem finds it by child position.
  item->transform()->SetParent(itemTemplate->transform()->parent(), false);
  item->gameObject()->SetActive(true);
  item->gameObject()->SetName("Item " + std::to_string(items_.size()) + (data.text.empty() ? "" : ": " + data.text));
  if (auto toggle = item->toggle()) toggle->SetIsOn(false);
  if (auto text = item->text()) text->SetText(data.text);
  if (auto image = item->image()) {
    image->SetSprite(data.image);
    image->SetEnabled(data.image != nullptr);
  }
  return item;
}

// A click on the item already on switches it off, and turning it back on here may run the listener
// and enter this method again. The nested call sets the value and hides the list; the outer one
// then meets an equal value in Set and no list in Hide.
void Dropdown::OnSelectItem(const std::shared_ptr<Toggle>& toggle) {
  // The chosen item stays on, even when it was the one on already.
  if (!toggle->isOn()) toggle->SetIsOn(true);
  int selected = -1;
  auto tr = toggle->transform();
  if (auto parent = tr->parent()) {
    // Child 0 is the inactive item template.
    for (int i = 0; i < parent->childCount(); ++i)
      if (parent->GetChild(i) == tr) {
        // The third option is child 3, so selected is 2; a match on child 0 gives -1 and is
        // ignored.
        selected = i - 1;
        break;
      }
  }
  if (selected < 0) return;
  SetValue(selected);
  Hide();
}

void Dropdown::Hide() {
  if (list_) {
    // Taken first: a hook may call back into Hide.
    auto list = std::move(list_);
    list_ = nullptr;
    auto items = std::move(items_);
    items_.clear();
    for (const auto& item : items) DestroyItem(item);
    DestroyDropdownList(list);
  }
  if (blocker_) {
    auto blocker = std::move(blocker_);
    blocker_ = nullptr;
    DestroyBlocker(blocker);
  }
  // Selection moves back to the dropdown, since the selected item may just have been removed. This
  // runs even when nothing was open, so a cancel on a closed, active dropdown selects it too.
  if (IsActive()) Select();
}

void Dropdown::OnPointerClick(PointerEventData&) { Show(); }
void Dropdown::OnSubmit(BaseEventData&) { Show(); }
void Dropdown::OnCancel(BaseEventData&) { Hide(); }

std::shared_ptr<GameObject> Dropdown::CreateBlocker(Canvas& rootCanvas) {
  auto blocker = GameObject::Create("Blocker");
  auto& rt = RequireRectTransform(*blocker);
  rt.SetParent(rootCanvas.transform(), false);
  // Anchors at opposite corners with a zero sizeDelta make the blocker follow the root canvas's
  // size, even if that changes while the list is open.
  rt.SetAnchorMin({0, 0});
  rt.SetAnchorMax({1, 1});
  rt.SetSizeDelta({0, 0});
  rt.SetAnchoredPosition({0, 0});
  // The button needs a graphic for clicks to land on; the clear colour keeps it out of sight.
  blocker->AddComponent<Image>()->SetColor(Color::clear());
  std::weak_ptr<Dropdown> self = std::static_pointer_cast<Dropdown>(shared_from_this());
  blocker->AddComponent<Button>()->onClick().AddListener([self] {
    if (auto d = self.lock(); d && !d->IsDestroyed()) d->Hide();
  });
  return blocker;
}

void Dropdown::DestroyBlocker(const std::shared_ptr<GameObject>& blocker) { Retire(blocker); }

// Copies are made beside their originals, so they keep their local placement.
std::shared_ptr<GameObject> Dropdown::CreateDropdownList(const std::shared_ptr<GameObject>& templateObject) {
  return std::dynamic_pointer_cast<GameObject>(
      EngineObject::Instantiate(templateObject, templateObject->transform()->parent(), false));
}

void Dropdown::DestroyDropdownList(const std::shared_ptr<GameObject>& list) { Retire(list); }

std::shared_ptr<DropdownItem> Dropdown::CreateItem(const std::shared_ptr<DropdownItem>& itemTemplate) {
  return std::dynamic_pointer_cast<DropdownItem>(
      EngineObject::Instantiate(itemTemplate, itemTemplate->transform()->parent(), false));
}

void Dropdown::DestroyItem(const std::shared_ptr<DropdownItem>&) {}

}  // namespace moon::engine
