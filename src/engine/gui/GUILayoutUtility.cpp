/*
 * Records the controls of a pass as a tree of entries, solves their rectangles when a layout pass
 * ends, and replays them by position in later passes. BeginPass picks the cache of a key and opens
 * its first root. Begin and End calls then push and pop groups on a stack, and Next hands out
 * entries from the group on top. EndPass solves each root in four sweeps: widths up from the
 * leaves, x positions down, heights up, y positions down. One static Pass holds the state of the
 * running pass, so passes cannot nest, and a replay must repeat the recorded order.
 */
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

// Declared ahead because an entry owns its nested group while a group holds its entries by value.
struct Group;

// One child of a group: a control, a space or a nested group. Along the group's direction it
// starts at its minimum and grows towards its maximum, the natural size, when there is room.
struct Entry {
  float minW = 0, maxW = 0, minH = 0, maxH = 0;
  bool stretchW = false, stretchH = false;
  // True when an option set the maximum. Only then does the maximum also limit stretching;
  // otherwise it is just the natural size, and a stretching entry may grow past it.
  bool maxWSet = false, maxHSet = false;
  int ml = 0, mr = 0, mt = 0, mb = 0;
  // Written by Place. Inside a scroll view it is relative to the content's origin, not to the
  // view.
  Rect rect;
  // Word-wrapped text: its height follows the width it gets.
  const GUIStyle* wrapStyle = nullptr;
  // Owns the style that wrapStyle points to, so the pointer is still good when the heights are
  // solved at the end of the pass.
  std::shared_ptr<GUIStyle> wrapStyleCopy;
  GUIContent wrapContent;
  // Groups and scroll views.
  std::unique_ptr<Group> group;
  // Kept because sizes are worked out again during solving, from the children or from the wrapped
  // width, and the options must then be applied once more.
  GUILayoutOptions options;
};

// A run of entries with its padding. Nested groups and roots live on the heap, so pointers to them
// on the pass's stack survive when a vector of entries or roots grows.
struct Group {
  bool vertical = true;
  std::vector<Entry> entries;
  int pl = 0, pr = 0, pt = 0, pb = 0;
  // Index of the entry the next call gets in a replay. Opening the group sets it back to 0.
  size_t cursor = 0;
  // A scroll view's content: laid out at its own origin.
  bool scroll = false;
  // The height of the horizontal bar and the width of the vertical one. Each takes its room from
  // the other axis.
  float barH = 0, barV = 0;
  Rect view;
  // Roots placed at a fixed rectangle (areas, windows) fill it.
  bool fixed = false;
  // The rectangle the root fills, read only when `fixed` is set.
  Rect fixedRect;
};

// The layout kept for one key. The roots stand in the order they were opened: the pass's own
// first, then areas and windows.
struct Cache {
  std::vector<std::unique_ptr<Group>> roots;
};

struct Pass {
  int key = 0;
  bool layout = true;
  Cache* cache = nullptr;
  // The open groups, innermost last. It is empty outside a pass, which is what InPass tests.
  std::vector<Group*> stack;
  // Index of the root the next PushRoot replays.
  size_t nextRoot = 0;
  Rect last{0, 0, 1, 1};
  std::vector<Rect> groupRects;  // of the open groups: the last rect once they close
  Entry scratch;  // handed out when a pass asks for more entries than the layout made
};

// An unordered_map keeps its elements in place when others are added, so the pass can hold a
// pointer to its cache.
std::unordered_map<int, Cache>& Caches() {
  static std::unordered_map<int, Cache> caches;
  return caches;
}

Pass& P() {
  static Pass pass;
  return pass;
}

// One axis of the layout: which fields of entries, rectangles and groups
// hold its sizes, margins and padding, and which groups run along it.
struct Axis {
  // Pointers to members let one piece of code solve both directions: `e.*a.min` is minW with kX
  // and minH with kY.
  float Entry::*min;
  float Entry::*max;
  bool Entry::*stretch;
  bool Entry::*maxSet;
  int Entry::*margin0;
  int Entry::*margin1;
  float Rect::*pos;
  float Rect::*size;
  int Group::*pad0;
  int Group::*pad1;
  bool vertical;  // runs along the children of vertical groups

  bool Along(const Group& g) const { return g.vertical == vertical; }
  float Pad(const Group& g) const { return static_cast<float>(g.*pad0) + static_cast<float>(g.*pad1); }
};

// The initialisers follow the order of Axis's fields. Several neighbours share a type, so two
// swapped pointers would still compile and mix up the layout.
constexpr Axis kX{&Entry::minW, &Entry::maxW, &Entry::stretchW, &Entry::maxWSet, &Entry::ml, &Entry::mr,
                  &Rect::x, &Rect::width, &Group::pl, &Group::pr, false};
constexpr Axis kY{&Entry::minH, &Entry::maxH, &Entry::stretchH, &Entry::maxHSet, &Entry::mt, &Entry::mb,
                  &Rect::y, &Rect::height, &Group::pt, &Group::pb, true};

// The options that bear on the axis: a fixed size, bounds, stretching.
void Apply(Entry& e, const GUILayoutOptions& options, const Axis& a) {
  using T = GUILayoutOption::Type;
  // Each option works on what the earlier ones left, starting from the measured size.
  for (const GUILayoutOption& o : options) {
    if (o.type == (a.vertical ? T::FixedHeight : T::FixedWidth)) {
      // maxSet is needed here so that a stretch option later in the list cannot push the entry
      // past the fixed size.
      e.*a.min = e.*a.max = o.value, e.*a.stretch = false, e.*a.maxSet = true;
    } else if (o.type == (a.vertical ? T::MinHeight : T::MinWidth)) {
      // Raises the maximum where needed to keep it at or above the minimum, but leaves maxSet
      // alone: a minimum does not stop an entry from stretching.
      e.*a.min = o.value, e.*a.max = std::max(e.*a.max, o.value);
    } else if (o.type == (a.vertical ? T::MaxHeight : T::MaxWidth)) {
      // The minimum is pulled down too, so that content wider than the cap does not defeat it.
      e.*a.max = o.value, e.*a.min = std::min(e.*a.min, o.value), e.*a.maxSet = true;
    } else if (o.type == (a.vertical ? T::StretchHeight : T::StretchWidth)) {
      e.*a.stretch = o.value != 0;
    }
  }
}

void ApplyWidth(Entry& e, const GUILayoutOptions& options) { Apply(e, options, kX); }
void ApplyHeight(Entry& e, const GUILayoutOptions& options) { Apply(e, options, kY); }

bool HasFixed(const GUILayoutOptions& options, GUILayoutOption::Type t) {
  return std::any_of(options.begin(), options.end(), [t](const GUILayoutOption& o) { return o.type == t; });
}

// --- solving -----------------------------------------------------------------

// The gap before each child along the axis: adjacent margins collapse to
// the larger; `end` gets the last child's far margin.
std::vector<float> Gaps(const Group& g, const Axis& a, float& end) {
  // Two children with margins 4/4 and 6/2 give the gaps 4 and max(4, 6) = 6, with `end` = 2.
  std::vector<float> gaps;
  gaps.reserve(g.entries.size());
  // -1 stands for no previous child, so the first gap is that child's own near margin. In an empty
  // group it stays -1 and `end` becomes 0.
  int prev = -1;
  for (const Entry& e : g.entries) {
    gaps.push_back(static_cast<float>(prev < 0 ? e.*a.margin0 : std::max(prev, e.*a.margin0)));
    prev = e.*a.margin1;
  }
  end = static_cast<float>(std::max(prev, 0));
  return gaps;
}

struct Extent {
  float min = 0, max = 0;
  bool stretch = false;
};

// What the children need: summed along the axis, the widest across it.
Extent Measure(const Group& g, const Axis& a) {
  Extent x;
  float end = 0;
  std::vector<float> gaps = a.Along(g) ? Gaps(g, a, end) : std::vector<float>{};
  for (size_t i = 0; i < g.entries.size(); ++i) {
    const Entry& e = g.entries[i];
    // One stretching child is enough to make the whole group stretch.
    x.stretch = x.stretch || e.*a.stretch;
    if (a.Along(g)) {
      x.min += e.*a.min + gaps[i];
      x.max += e.*a.max + gaps[i];
    } else {
      // Across the axis the children do not follow one another, so margins do not collapse: each
      // child needs its own size plus both its margins.
      float m = static_cast<float>(e.*a.margin0) + static_cast<float>(e.*a.margin1);
      x.min = std::max(x.min, e.*a.min + m);
      x.max = std::max(x.max, e.*a.max + m);
    }
  }
  if (a.Along(g)) x.min += end, x.max += end;
  return x;
}

// A group's entry takes what its children need; a scroll view can be
// smaller than its content, down to its bar.
void SizeOwner(Group& g, Entry& owner, const Axis& a) {
  Extent x = Measure(g, a);
  float pad = a.Pad(g);
  if (g.scroll) {
    // On the vertical axis the horizontal bar takes up height; on the horizontal axis the vertical
    // bar takes up width.
    float bar = a.vertical ? g.barH : g.barV;
    owner.*a.min = bar;
    owner.*a.max = x.max + pad + bar;
    // A scroll view takes spare room even when nothing in it stretches, unless the options applied
    // below say otherwise.
    owner.*a.stretch = true;
    (a.vertical ? g.view.height : g.view.width) = x.min + pad;
  } else {
    owner.*a.min = x.min + pad;
    owner.*a.max = std::max(x.max, x.min) + pad;
    owner.*a.stretch = x.stretch;
  }
  // The group's own options come last so that they win over the measured size: a group opened with
  // Width(200) is 200 wide whatever its children need.
  if (a.vertical) ApplyHeight(owner, owner.options);
  else ApplyWidth(owner, owner.options);
}

// Places the children of `g` in [start, start + extent) along the axis.
void Place(Group& g, float start, float extent, const Axis& a) {
  float inner = start + static_cast<float>(g.*a.pad0), room = extent - a.Pad(g);
  if (!a.Along(g)) {
    for (Entry& e : g.entries) {
      float avail = room - (static_cast<float>(e.*a.margin0) + static_cast<float>(e.*a.margin1));
      // The upper bound is lifted to the minimum because std::clamp requires its bounds in order.
      float lo = e.*a.min, hi = std::max(e.*a.min, e.*a.max);
      // With a room of 200 and margins of 4 on both sides, 192 is available. An entry ranging from
      // 50 to 120 gets 120, while a stretching one without a cap gets the full 192.
      e.rect.*a.size = e.*a.stretch ? std::max(lo, e.*a.maxSet ? std::min(avail, e.*a.max) : avail)
                                    : std::clamp(avail, lo, hi);
      e.rect.*a.pos = inner + static_cast<float>(e.*a.margin0);
    }
    return;
  }
  float end = 0;
  std::vector<float> gaps = Gaps(g, a, end);
  // The last child's far margin is counted from the start, since the loop only adds the gaps
  // before each child.
  float total = end;
  int stretchers = 0;
  for (size_t i = 0; i < g.entries.size(); ++i) {
    Entry& e = g.entries[i];
    total += e.*a.min + gaps[i];
    e.rect.*a.size = e.*a.min;
    if (e.*a.stretch) ++stretchers;
  }
  // Negative when the minimums do not fit. Both steps below are then skipped, and the children
  // keep their minimums and run past the end of the group.
  float extra = room - total;
  // Fixed entries grow to their natural size first, then stretching ones
  // share what is left.
  for (Entry& e : g.entries)
    if (!(e.*a.stretch) && extra > 0) {
      // Earlier entries are served first: with 30 to spare and two entries that could each grow by
      // 20, the first gets 20 and the second 10. The difference is negative where the maximum is
      // below the minimum, hence the test before it is used.
      float grow = std::min(extra, e.*a.max - e.*a.min);
      if (grow > 0) e.rect.*a.size += grow, extra -= grow;
    }
  if (extra > 0 && stretchers > 0) {
    // 100 left over between two stretching entries gives each 50 on top of its minimum. If one
    // starts at 0 and is capped at 20, the 30 it cannot use stays empty and is not passed on.
    float share = extra / static_cast<float>(stretchers);
    for (Entry& e : g.entries)
      if (e.*a.stretch)
        e.rect.*a.size = e.*a.maxSet ? std::min(e.*a.min + share, std::max(e.*a.min, e.*a.max)) : e.*a.min + share;
  }
  float at = inner;
  for (size_t i = 0; i < g.entries.size(); ++i) {
    at += gaps[i];
    g.entries[i].rect.*a.pos = at;
    at += g.entries[i].rect.*a.size;
  }
}

void CalcHeight(Group& g, Entry* owner);
// Declared ahead because LayOutScrollContent and SetVertical call each other.
void SetVertical(Group& g, float y, float height);

// Visits the children before the group, since SizeOwner sums up entries whose own ranges must be
// final.
void CalcWidth(Group& g, Entry* owner) {
  for (Entry& e : g.entries)
    if (e.group) CalcWidth(*e.group, &e);
  if (owner) SizeOwner(g, *owner, kX);
}

// Works from the outside in, the reverse of CalcWidth: a nested group can place its children only
// once its own entry has a rectangle.
void SetHorizontal(Group& g, float x, float width) {
  Place(g, x, width, kX);
  for (Entry& e : g.entries)
    if (e.group) {
      // A scroll view's content lies at its own origin, at least as wide as the view.
      if (e.group->scroll) SetHorizontal(*e.group, 0, std::max(e.group->view.width, e.rect.width));
      else SetHorizontal(*e.group, e.rect.x, e.rect.width);
    }
}

// Must run after SetHorizontal, because the height of wrapped text is computed from the width
// placed there. With a fixed height the text is not measured, as the option would replace the
// result.
void CalcHeight(Group& g, Entry* owner) {
  for (Entry& e : g.entries) {
    if (e.group) {
      CalcHeight(*e.group, &e);
    } else if (e.wrapStyle != nullptr && !HasFixed(e.options, GUILayoutOption::Type::FixedHeight)) {
      e.minH = e.maxH = e.wrapStyle->CalcHeight(e.wrapContent, e.rect.width);
      ApplyHeight(e, e.options);
    }
  }
  // The owner is null when scroll content is measured a second time. Its rectangle is already
  // placed by then, so its range is left alone.
  if (owner) SizeOwner(g, *owner, kY);
}

// Finishes a scroll view once its own height is known, which is the first moment it can tell
// whether the content overflows.
void LayOutScrollContent(Entry& owner) {
  Group& c = *owner.group;
  // With a vertical bar the content is narrower, and wrapped text taller.
  if (c.view.height > owner.rect.height) {
    // In a view 200 wide with a bar of 12, the content is placed again at 188, or at its minimum
    // width if that is larger.
    SetHorizontal(c, 0, std::max(c.view.width, owner.rect.width - c.barV));
    CalcHeight(c, nullptr);
    // The narrower width may have added lines of text, so the height from the first sweep no
    // longer holds.
    c.view.height = Measure(c, kY).min + kY.Pad(c);
  }
  float width = 0;
  // Takes the right edge the children really reach, with margin and padding, so the content size
  // covers entries that were placed wider than the minimum.
  for (Entry& e : c.entries) width = std::max(width, e.rect.xMax() + static_cast<float>(e.mr));
  c.view.width = std::max(c.view.width, width + static_cast<float>(c.pr));
  SetVertical(c, 0, c.view.height);
}

void SetVertical(Group& g, float y, float height) {
  Place(g, y, height, kY);
  for (Entry& e : g.entries)
    if (e.group) {
      if (e.group->scroll) LayOutScrollContent(e);
      else SetVertical(*e.group, e.rect.y, e.rect.height);
    }
}

// The order of the sweeps matters: each one reads what the one before wrote.
void Solve(Group& root) {
  // A throwaway owner, so that a root is measured like any nested group. It carries no options.
  Entry box;
  CalcWidth(root, &box);
  // A root without a fixed rectangle takes its natural width, up to the screen: on a screen 1280
  // wide, content of 300 gets 300 and content of 1500 gets 1280.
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
    // Adding an entry may move the others in the vector, so a returned reference holds only until
    // the next entry is added to the same group.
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

// The part shared by both GetRect versions. In a replay the entry comes back already solved. While
// laying out it receives margins, stretching and options, and the caller fills in the sizes.
Entry& LeafEntry(const GUIStyle& style, const GUILayoutOptions& options) {
  Entry& e = Next();
  if (!P().layout) {
    P().last = e.rect;
    return e;
  }
  e.ml = style.margin->left, e.mr = style.margin->right, e.mt = style.margin->top, e.mb = style.margin->bottom;
  // A fixed size in the style overrules its stretch flag.
  e.stretchW = style.stretchWidth && style.fixedWidth <= 0;
  e.stretchH = style.stretchHeight && style.fixedHeight <= 0;
  e.options = options;
  return e;
}

void PushRoot(bool fixed, const Rect& rect, int pl, int pr, int pt, int pb) {
  Pass& p = P();
  // There is no cache between passes, so nothing is opened.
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
  // Roots are matched purely by the order in which they are opened.
  if (p.nextRoot < p.cache->roots.size()) g = p.cache->roots[p.nextRoot++].get();
  if (g == nullptr) {
    // Not laid out (drawn only in this pass): an empty root keeps calls balanced.
    p.cache->roots.push_back(std::make_unique<Group>());
    g = p.cache->roots.back().get();
    // Moves past the root just added, so that the next call does not hand out the same one.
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
  // For wrapped text this height is provisional: CalcHeight replaces it once the width is known.
  e.minH = e.maxH = size.y;
  if (style.wordWrap && style.fixedWidth <= 0) {
    // Wrapped text gets a range of widths instead of a single one, which lets a tight group narrow
    // it.
    style.CalcMinMaxWidth(content, e.minW, e.maxW);
    e.wrapStyleCopy = std::make_shared<GUIStyle>(style);  // the caller's style may not outlive the pass
    e.wrapStyle = e.wrapStyleCopy.get();
    e.wrapContent = content;
  }
  ApplyWidth(e, options);
  ApplyHeight(e, options);
  // The real rectangle is not known before EndPass, so callers get this placeholder while laying
  // out.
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

// The space runs along the open group: height in a vertical group, width in a horizontal one. A
// replay still has to take the entry, or the controls after it would get their neighbours'
// rectangles.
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

// Its natural size is 0, so it takes only left-over room. The maximum of 0 is no cap, since the
// maxSet flags stay false. Its stretching also spreads to the enclosing group through Measure.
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

// Takes an entry in the open group and makes a nested group the new top of the stack. The entry's
// size is not set here; SizeOwner derives it from the children. The style's stretch flags are not
// read, so a group stretches only through its children or options.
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
  // Saved so that GetLastRect returns the whole group's rectangle, not the last child's, once the
  // group is closed.
  p.groupRects.push_back(p.layout ? Rect{0, 0, 1, 1} : e.rect);
  if (!p.layout) {
    p.last = e.rect;
    // The background is drawn before the children so that it lies beneath them. The comparison is
    // by address, so a copy of the empty style would still be drawn.
    if (Event* ev = Event::current(); ev && ev->type == EventType::Repaint && &style != &GUIStyle::none())
      style.Draw(e.rect, GUIContent::none(), false, false, false, false);
  }
}

namespace {

void PopGroup() {
  Pass& p = P();
  // The bottom root stays on the stack, so a surplus End call does not end the pass.
  if (p.stack.size() > 1) p.stack.pop_back();
  if (!p.groupRects.empty()) {
    p.last = p.groupRects.back();
    p.groupRects.pop_back();
  }
}

}  // namespace

void GUILayoutUtility::EndGroup(bool) { PopGroup(); }

void GUILayoutUtility::BeginArea(const Rect& rect, const GUIStyle& style) {
  // Opened even outside a pass, because EndArea closes a GUI group in every case.
  GUI::BeginGroup(rect, GUIContent::none(), style);
  if (!InPass()) return;
  // The root starts at (0, 0) because the GUI group just opened already moves the origin to the
  // area's corner.
  PushRoot(true, {0, 0, rect.width, rect.height}, style.padding->left, style.padding->right, style.padding->top,
           style.padding->bottom);
}

// Leaves groupRects alone, as BeginArea adds nothing to it.
void GUILayoutUtility::EndArea() {
  Pass& p = P();
  if (p.stack.size() > 1) p.stack.pop_back();
  GUI::EndGroup();
}

// Opens no GUI group, unlike BeginArea, so `inside` is used with its own offset.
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
  // Cleared first so that the caller gets a defined size on the early return as well.
  view = {};
  if (!InPass()) return {};
  Entry& e = Next();
  if (p.layout) {
    e.group = std::make_unique<Group>();
    e.group->scroll = true;
    // A bar style without a fixed thickness counts as 12 thick.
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
  // The content's size exists only after solving, so it is passed on in replays alone.
  view = p.layout ? Rect{} : Rect{0, 0, e.group->view.width, e.group->view.height};
  if (!p.layout) p.last = e.rect;
  return p.layout ? Rect{} : e.rect;
}

void GUILayoutUtility::EndScrollGroup() { PopGroup(); }

void GUILayoutUtility::BeginPass(int key, bool layout) {
  Pass& p = P();
  p.key = key;
  p.layout = layout;
  // The first use of a key creates an empty cache.
  p.cache = &Caches()[key];
  p.stack.clear();
  p.groupRects.clear();
  p.nextRoot = 0;
  p.last = {0, 0, 1, 1};
  // Only a layout pass discards the old roots; the others need them for replaying.
  if (layout) p.cache->roots.clear();
  // Comes last because PushRoot reads the mode, cache and root index set above. In a replay it
  // picks up root 0.
  PushRoot(false, {}, 0, 0, 0, 0);
}

void GUILayoutUtility::EndPass() {
  Pass& p = P();
  if (p.layout && p.cache)
    for (auto& root : p.cache->roots) Solve(*root);
  p.stack.clear();
  p.groupRects.clear();
  // With no cache and an empty stack, layout calls made before the next BeginPass find no group to
  // work on.
  p.cache = nullptr;
}

// Drops the layout kept for the key. Not to be called for the pass in progress, which holds a
// pointer to that cache.
void GUILayoutUtility::Forget(int key) { Caches().erase(key); }

}  // namespace moon::engine
