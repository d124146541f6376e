#include "engine/gui/GUILayoutUtility.h"

#include <algorithm>
#include <unordered_map>

#include "engine/gui/Event.h"
#include "engine/gui/GUI.h"
#include "engine/gui/GUIContent.h"
#include "engine/gui/GUIStyle.h"
#include "engine/runtime/Screen.h"

namespace moon::engine {

MOON_DEFINE_TYPE(GUILayoutOption, "UnityEngine", core::Object, Sealed)

namespace {

struct Group;

struct Entry {
  float minW = 0, maxW = 0, minH = 0, maxH = 0;
  bool stretchW = false, stretchH = false;
  bool maxWSet = false, maxHSet = false;
  int ml = 0, mr = 0, mt = 0, mb = 0;
  Rect rect;
  // Word-wrapped text: its height follows the width it gets.
  const GUIStyle* wrapStyle = nullptr;
  std::shared_ptr<GUIStyle> wrapStyleCopy;
  GUIContent wrapContent;
  // Groups and scroll views.
  std::unique_ptr<Group> group;
  GUILayoutOptions options;
};

struct Group {
  bool vertical = true;
  std::vector<Entry> entries;
  int pl = 0, pr = 0, pt = 0, pb = 0;
  size_t cursor = 0;
  // A scroll view's content: laid out at its own origin.
  bool scroll = false;
  float barH = 0, barV = 0;
  Rect view;
  // Roots placed at a fixed rectangle (areas, windows) fill it.
  bool fixed = false;
  Rect fixedRect;
};

struct Cache {
  std::vector<std::unique_ptr<Group>> roots;
};

struct Pass {
  int key = 0;
  bool layout = true;
  Cache* cache = nullptr;
  std::vector<Group*> stack;
  size_t nextRoot = 0;
  Rect last{0, 0, 1, 1};
  std::vector<Rect> groupRects;  // of the open groups: the last rect once they close
  Entry scratch;  // handed out when a pass asks for more entries than the layout made
};

std::unordered_map<int, Cache>& Caches() {
  static std::unordered_map<int, Cache> caches;
  return caches;
}

Pass& P() {
  static Pass pass;
  return pass;
}

void ApplyWidth(Entry& e, const GUILayoutOptions& options) {
  for (const GUILayoutOption& o : options) switch (o.type) {
      case GUILayoutOption::Type::FixedWidth: e.minW = e.maxW = o.value, e.stretchW = false, e.maxWSet = true; break;
      case GUILayoutOption::Type::MinWidth: e.minW = o.value, e.maxW = std::max(e.maxW, o.value); break;
      case GUILayoutOption::Type::MaxWidth:
        e.maxW = o.value, e.minW = std::min(e.minW, o.value), e.maxWSet = true;
        break;
      case GUILayoutOption::Type::StretchWidth: e.stretchW = o.value != 0; break;
      default: break;
    }
}

void ApplyHeight(Entry& e, const GUILayoutOptions& options) {
  for (const GUILayoutOption& o : options) switch (o.type) {
      case GUILayoutOption::Type::FixedHeight: e.minH = e.maxH = o.value, e.stretchH = false, e.maxHSet = true; break;
      case GUILayoutOption::Type::MinHeight: e.minH = o.value, e.maxH = std::max(e.maxH, o.value); break;
      case GUILayoutOption::Type::MaxHeight:
        e.maxH = o.value, e.minH = std::min(e.minH, o.value), e.maxHSet = true;
        break;
      case GUILayoutOption::Type::StretchHeight: e.stretchH = o.value != 0; break;
      default: break;
    }
}

bool HasFixed(const GUILayoutOptions& options, GUILayoutOption::Type t) {
  return std::any_of(options.begin(), options.end(), [t](const GUILayoutOption& o) { return o.type == t; });
}

// --- solving -----------------------------------------------------------------

void CalcWidth(Group& g, Entry* owner);
void SetHorizontal(Group& g, float x, float width);
void CalcHeight(Group& g, Entry* owner);
void SetVertical(Group& g, float y, float height);

void CalcWidth(Group& g, Entry* owner) {
  float minW = 0, maxW = 0;
  bool stretch = false;
  int prevMargin = -1;
  for (Entry& e : g.entries) {
    if (e.group) CalcWidth(*e.group, &e);
    stretch = stretch || e.stretchW;
    if (g.vertical) {
      minW = std::max(minW, e.minW + e.ml + e.mr);
      maxW = std::max(maxW, e.maxW + e.ml + e.mr);
    } else {
      float gap = prevMargin < 0 ? static_cast<float>(e.ml) : static_cast<float>(std::max(prevMargin, e.ml));
      minW += e.minW + gap;
      maxW += e.maxW + gap;
      prevMargin = e.mr;
    }
  }
  if (!g.vertical && prevMargin > 0) minW += static_cast<float>(prevMargin), maxW += static_cast<float>(prevMargin);
  float pad = (static_cast<float>(g.pl) + static_cast<float>(g.pr));
  if (owner == nullptr) return;
  if (g.scroll) {
    // A scroll view can be narrower than its content, down to its bar.
    owner->minW = g.barV;
    owner->maxW = maxW + pad + g.barV;
    owner->stretchW = true;
    g.view.width = minW + pad;
  } else {
    owner->minW = minW + pad;
    owner->maxW = std::max(maxW, minW) + pad;
    owner->stretchW = stretch;
  }
  ApplyWidth(*owner, owner->options);
}

void SetHorizontal(Group& g, float x, float width) {
  float innerX = x + static_cast<float>(g.pl), innerW = width - (static_cast<float>(g.pl) + static_cast<float>(g.pr));
  if (g.vertical) {
    for (Entry& e : g.entries) {
      float avail = innerW - (static_cast<float>(e.ml) + static_cast<float>(e.mr));
      float w = e.stretchW ? std::max(e.minW, e.maxWSet ? std::min(avail, e.maxW) : avail)
                           : std::clamp(avail, e.minW, std::max(e.minW, e.maxW));
      e.rect.x = innerX + static_cast<float>(e.ml);
      e.rect.width = w;
    }
  } else {
    float total = 0;
    int prevMargin = -1, stretchers = 0;
    std::vector<float> gaps;
    gaps.reserve(g.entries.size());
    for (Entry& e : g.entries) {
      float gap = prevMargin < 0 ? static_cast<float>(e.ml) : static_cast<float>(std::max(prevMargin, e.ml));
      gaps.push_back(gap);
      total += e.minW + gap;
      prevMargin = e.mr;
      e.rect.width = e.minW;
      if (e.stretchW) ++stretchers;
    }
    if (prevMargin > 0) total += static_cast<float>(prevMargin);
    float extra = innerW - total;
    // Fixed entries grow to their natural size first, then stretching
    // ones share what is left.
    for (Entry& e : g.entries)
      if (!e.stretchW && extra > 0) {
        float grow = std::min(extra, e.maxW - e.minW);
        if (grow > 0) e.rect.width += grow, extra -= grow;
      }
    if (extra > 0 && stretchers > 0) {
      float share = extra / static_cast<float>(stretchers);
      for (Entry& e : g.entries)
        if (e.stretchW) e.rect.width = e.maxWSet ? std::min(e.minW + share, std::max(e.minW, e.maxW)) : e.minW + share;
    }
    float at = innerX;
    for (size_t i = 0; i < g.entries.size(); ++i) {
      at += gaps[i];
      g.entries[i].rect.x = at;
      at += g.entries[i].rect.width;
    }
  }
  for (Entry& e : g.entries)
    if (e.group) {
      if (e.group->scroll) {
        Group& c = *e.group;
        SetHorizontal(c, 0, std::max(c.view.width, e.rect.width));
      } else {
        SetHorizontal(*e.group, e.rect.x, e.rect.width);
      }
    }
}

void CalcHeight(Group& g, Entry* owner) {
  float minH = 0, maxH = 0;
  bool stretch = false;
  int prevMargin = -1;
  for (Entry& e : g.entries) {
    if (e.group) {
      CalcHeight(*e.group, &e);
    } else if (e.wrapStyle != nullptr && !HasFixed(e.options, GUILayoutOption::Type::FixedHeight)) {
      e.minH = e.maxH = e.wrapStyle->CalcHeight(e.wrapContent, e.rect.width);
      ApplyHeight(e, e.options);
    }
    stretch = stretch || e.stretchH;
    if (!g.vertical) {
      minH = std::max(minH, e.minH + e.mt + e.mb);
      maxH = std::max(maxH, e.maxH + e.mt + e.mb);
    } else {
      float gap = prevMargin < 0 ? static_cast<float>(e.mt) : static_cast<float>(std::max(prevMargin, e.mt));
      minH += e.minH + gap;
      maxH += e.maxH + gap;
      prevMargin = e.mb;
    }
  }
  if (g.vertical && prevMargin > 0) minH += static_cast<float>(prevMargin), maxH += static_cast<float>(prevMargin);
  float pad = (static_cast<float>(g.pt) + static_cast<float>(g.pb));
  if (owner == nullptr) return;
  if (g.scroll) {
    owner->minH = g.barH;
    owner->maxH = maxH + pad + g.barH;
    owner->stretchH = true;
    g.view.height = minH + pad;
  } else {
    owner->minH = minH + pad;
    owner->maxH = std::max(maxH, minH) + pad;
    owner->stretchH = stretch;
  }
  ApplyHeight(*owner, owner->options);
}

void LayOutScrollContent(Entry& owner) {
  Group& c = *owner.group;
  // With a vertical bar the content is narrower, and wrapped text taller.
  if (c.view.height > owner.rect.height) {
    SetHorizontal(c, 0, std::max(c.view.width, owner.rect.width - c.barV));
    CalcHeight(c, nullptr);
    float minH = 0;
    int prevMargin = -1;
    for (Entry& e : c.entries) {
      float gap = prevMargin < 0 ? static_cast<float>(e.mt) : static_cast<float>(std::max(prevMargin, e.mt));
      minH += e.minH + gap;
      prevMargin = e.mb;
    }
    c.view.height = minH + std::max(prevMargin, 0) + (static_cast<float>(c.pt) + static_cast<float>(c.pb));
  }
  float width = 0;
  for (Entry& e : c.entries) width = std::max(width, e.rect.xMax() + static_cast<float>(e.mr));
  c.view.width = std::max(c.view.width, width + static_cast<float>(c.pr));
  SetVertical(c, 0, c.view.height);
}

void SetVertical(Group& g, float y, float height) {
  float innerY = y + static_cast<float>(g.pt), innerH = height - (static_cast<float>(g.pt) + static_cast<float>(g.pb));
  if (!g.vertical) {
    for (Entry& e : g.entries) {
      float avail = innerH - (static_cast<float>(e.mt) + static_cast<float>(e.mb));
      float h = e.stretchH ? std::max(e.minH, e.maxHSet ? std::min(avail, e.maxH) : avail)
                           : std::clamp(avail, e.minH, std::max(e.minH, e.maxH));
      e.rect.y = innerY + static_cast<float>(e.mt);
      e.rect.height = h;
    }
  } else {
    float total = 0;
    int prevMargin = -1, stretchers = 0;
    std::vector<float> gaps;
    gaps.reserve(g.entries.size());
    for (Entry& e : g.entries) {
      float gap = prevMargin < 0 ? static_cast<float>(e.mt) : static_cast<float>(std::max(prevMargin, e.mt));
      gaps.push_back(gap);
      total += e.minH + gap;
      prevMargin = e.mb;
      e.rect.height = e.minH;
      if (e.stretchH) ++stretchers;
    }
    if (prevMargin > 0) total += static_cast<float>(prevMargin);
    float extra = innerH - total;
    for (Entry& e : g.entries)
      if (!e.stretchH && extra > 0) {
        float grow = std::min(extra, e.maxH - e.minH);
        if (grow > 0) e.rect.height += grow, extra -= grow;
      }
    if (extra > 0 && stretchers > 0) {
      float share = extra / static_cast<float>(stretchers);
      for (Entry& e : g.entries)
        if (e.stretchH) e.rect.height = e.maxHSet ? std::min(e.minH + share, std::max(e.minH, e.maxH)) : e.minH + share;
    }
    float at = innerY;
    for (size_t i = 0; i < g.entries.size(); ++i) {
      at += gaps[i];
      g.entries[i].rect.y = at;
      at += g.entries[i].rect.height;
    }
  }
  for (Entry& e : g.entries)
    if (e.group) {
      if (e.group->scroll) LayOutScrollContent(e);
      else SetVertical(*e.group, e.rect.y, e.rect.height);
    }
}

void Solve(Group& root) {
  Entry box;
  CalcWidth(root, &box);
  float width = root.fixed ? root.fixedRect.width : std::min(box.maxW, static_cast<float>(Screen::width()));
  float x = root.fixed ? root.fixedRect.x : 0.0f;
  SetHorizontal(root, x, width);
  CalcHeight(root, &box);
  float height = root.fixed ? root.fixedRect.height : std::min(box.maxH, static_cast<float>(Screen::height()));
  float y = root.fixed ? root.fixedRect.y : 0.0f;
  SetVertical(root, y, height);
}

// --- recording and replaying ---------------------------------------------------

Group* Current() { return P().stack.empty() ? nullptr : P().stack.back(); }

// Outside an OnGUI pass there is no layout to add to or read from.
bool InPass() { return !P().stack.empty(); }

// The entry a control gets: a new one while laying out, else the next one.
Entry& Next() {
  Pass& p = P();
  Group* g = Current();
  if (g == nullptr) {
    p.scratch = Entry{};
    return p.scratch;
  }
  if (p.layout) {
    g->entries.emplace_back();
    return g->entries.back();
  }
  if (g == nullptr || g->cursor >= g->entries.size()) {
    // More controls than the Layout pass saw (the script changed what it
    // draws within the frame): nothing sensible to place, so an empty spot.
    p.scratch = Entry{};
    return p.scratch;
  }
  return g->entries[g->cursor++];
}

Entry& LeafEntry(const GUIStyle& style, const GUILayoutOptions& options) {
  Entry& e = Next();
  if (!P().layout) {
    P().last = e.rect;
    return e;
  }
  e.ml = style.margin->left, e.mr = style.margin->right, e.mt = style.margin->top, e.mb = style.margin->bottom;
  e.stretchW = style.stretchWidth && style.fixedWidth <= 0;
  e.stretchH = style.stretchHeight && style.fixedHeight <= 0;
  e.options = options;
  return e;
}

void PushRoot(bool fixed, const Rect& rect, int pl, int pr, int pt, int pb) {
  Pass& p = P();
  if (p.cache == nullptr) return;
  if (p.layout) {
    auto root = std::make_unique<Group>();
    root->fixed = fixed;
    root->fixedRect = rect;
    root->pl = pl, root->pr = pr, root->pt = pt, root->pb = pb;
    p.stack.push_back(root.get());
    p.cache->roots.push_back(std::move(root));
    return;
  }
  Group* g = nullptr;
  if (p.nextRoot < p.cache->roots.size()) g = p.cache->roots[p.nextRoot++].get();
  if (g == nullptr) {
    // Not laid out (drawn only in this pass): an empty root keeps calls balanced.
    p.cache->roots.push_back(std::make_unique<Group>());
    g = p.cache->roots.back().get();
    p.nextRoot = p.cache->roots.size();
  }
  g->cursor = 0;
  p.stack.push_back(g);
}

}  // namespace

Rect GUILayoutUtility::GetRect(const GUIContent& content, const GUIStyle& style, const GUILayoutOptions& options) {
  Entry& e = LeafEntry(style, options);
  if (!P().layout) return e.rect;
  Vector2 size = style.CalcSize(content);
  e.minW = e.maxW = size.x;
  e.minH = e.maxH = size.y;
  if (style.wordWrap && style.fixedWidth <= 0) {
    style.CalcMinMaxWidth(content, e.minW, e.maxW);
    e.wrapStyleCopy = std::make_shared<GUIStyle>(style);  // the caller's style may not outlive the pass
    e.wrapStyle = e.wrapStyleCopy.get();
    e.wrapContent = content;
  }
  ApplyWidth(e, options);
  ApplyHeight(e, options);
  P().last = {0, 0, 1, 1};
  return P().last;
}

Rect GUILayoutUtility::GetRect(float width, float height, const GUIStyle& style, const GUILayoutOptions& options) {
  Entry& e = LeafEntry(style, options);
  if (!P().layout) return e.rect;
  e.minW = e.maxW = width;
  e.minH = e.maxH = height;
  ApplyWidth(e, options);
  ApplyHeight(e, options);
  P().last = {0, 0, 1, 1};
  return P().last;
}

Rect GUILayoutUtility::GetRect(float width, float height, const GUILayoutOptions& options) {
  return GetRect(width, height, GUIStyle::none(), options);
}

Rect GUILayoutUtility::GetLastRect() { return P().last; }

void GUILayoutUtility::AddSpace(float pixels) {
  Group* g = Current();
  bool vertical = g == nullptr || g->vertical;
  Entry& e = Next();
  if (!P().layout) {
    P().last = e.rect;
    return;
  }
  (vertical ? e.minH : e.minW) = pixels;
  (vertical ? e.maxH : e.maxW) = pixels;
}

void GUILayoutUtility::AddFlexibleSpace() {
  Group* g = Current();
  bool vertical = g == nullptr || g->vertical;
  Entry& e = Next();
  if (!P().layout) {
    P().last = e.rect;
    return;
  }
  (vertical ? e.stretchH : e.stretchW) = true;
  (vertical ? e.maxH : e.maxW) = 0;
}

void GUILayoutUtility::BeginGroup(bool vertical, const GUIStyle& style, const GUILayoutOptions& options) {
  Pass& p = P();
  if (!InPass()) return;
  Entry& e = Next();
  if (p.layout) {
    e.group = std::make_unique<Group>();
    e.group->vertical = vertical;
    e.group->pl = style.padding->left, e.group->pr = style.padding->right;
    e.group->pt = style.padding->top, e.group->pb = style.padding->bottom;
    e.ml = style.margin->left, e.mr = style.margin->right, e.mt = style.margin->top, e.mb = style.margin->bottom;
    e.options = options;
  }
  if (!e.group) e.group = std::make_unique<Group>();  // an unplanned group in a later pass
  e.group->cursor = 0;
  p.stack.push_back(e.group.get());
  p.groupRects.push_back(p.layout ? Rect{0, 0, 1, 1} : e.rect);
  if (!p.layout) {
    p.last = e.rect;
    if (Event* ev = Event::current(); ev && ev->type == EventType::Repaint && &style != &GUIStyle::none())
      style.Draw(e.rect, GUIContent::none(), false, false, false, false);
  }
}

namespace {

void PopGroup() {
  Pass& p = P();
  if (p.stack.size() > 1) p.stack.pop_back();
  if (!p.groupRects.empty()) {
    p.last = p.groupRects.back();
    p.groupRects.pop_back();
  }
}

}  // namespace

void GUILayoutUtility::EndGroup(bool) { PopGroup(); }

void GUILayoutUtility::BeginArea(const Rect& rect, const GUIStyle& style) {
  GUI::BeginGroup(rect, GUIContent::none(), style);
  if (!InPass()) return;
  PushRoot(true, {0, 0, rect.width, rect.height}, style.padding->left, style.padding->right, style.padding->top,
           style.padding->bottom);
}

void GUILayoutUtility::EndArea() {
  Pass& p = P();
  if (p.stack.size() > 1) p.stack.pop_back();
  GUI::EndGroup();
}

void GUILayoutUtility::BeginWindow(int, const Rect& inside, const GUIStyle& style) {
  if (!InPass()) return;
  PushRoot(true, inside, style.padding->left, style.padding->right, style.padding->top, style.padding->bottom);
}

void GUILayoutUtility::EndWindow() {
  Pass& p = P();
  if (p.stack.size() > 1) p.stack.pop_back();
}

Rect GUILayoutUtility::BeginScrollGroup(const GUIStyle& hBar, const GUIStyle& vBar, const GUIStyle& background,
                                        const GUILayoutOptions& options, Rect& view) {
  Pass& p = P();
  view = {};
  if (!InPass()) return {};
  Entry& e = Next();
  if (p.layout) {
    e.group = std::make_unique<Group>();
    e.group->scroll = true;
    e.group->barH = hBar.fixedHeight > 0 ? hBar.fixedHeight : 12;
    e.group->barV = vBar.fixedWidth > 0 ? vBar.fixedWidth : 12;
    e.group->pl = background.padding->left, e.group->pr = background.padding->right;
    e.group->pt = background.padding->top, e.group->pb = background.padding->bottom;
    e.ml = background.margin->left, e.mr = background.margin->right;
    e.mt = background.margin->top, e.mb = background.margin->bottom;
    e.options = options;
  }
  if (!e.group) e.group = std::make_unique<Group>();
  e.group->cursor = 0;
  p.stack.push_back(e.group.get());
  p.groupRects.push_back(p.layout ? Rect{0, 0, 1, 1} : e.rect);
  view = p.layout ? Rect{} : Rect{0, 0, e.group->view.width, e.group->view.height};
  if (!p.layout) p.last = e.rect;
  return p.layout ? Rect{} : e.rect;
}

void GUILayoutUtility::EndScrollGroup() { PopGroup(); }

void GUILayoutUtility::BeginPass(int key, bool layout) {
  Pass& p = P();
  p.key = key;
  p.layout = layout;
  p.cache = &Caches()[key];
  p.stack.clear();
  p.groupRects.clear();
  p.nextRoot = 0;
  p.last = {0, 0, 1, 1};
  if (layout) p.cache->roots.clear();
  PushRoot(false, {}, 0, 0, 0, 0);
}

void GUILayoutUtility::EndPass() {
  Pass& p = P();
  if (p.layout && p.cache)
    for (auto& root : p.cache->roots) Solve(*root);
  p.stack.clear();
  p.groupRects.clear();
  p.cache = nullptr;
}

void GUILayoutUtility::Forget(int key) { Caches().erase(key); }

}  // namespace moon::engine
