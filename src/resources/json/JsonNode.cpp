/*
 * Implements a JSON tree: the defaults that node kinds inherit, array and object storage, scalar
 * conversions and comparisons, and the placeholders that fill in missing children. Containers pass
 * incoming nodes through Storable, so they hold no null pointers and no placeholders, and an
 * object can use a null node to mark a free slot. A lookup that misses by key, or by index in an
 * array, returns a placeholder holding its parent; a typed write sends a new node up through
 * Attach. Container destructors share a per-thread depth counter and list, which keep the freeing
 * of deep trees from recursing without bound.
 */
#include "resources/json/JsonNode.h"

#include <bit>
#include <functional>

#include "JsonDetail.h"

namespace moon::res {

namespace {

// Small objects are searched in place; the index pays off from here on.
constexpr std::int32_t kIndexedFrom = 16;
constexpr std::size_t kFirstEntries = 8;
constexpr std::size_t kFirstItems = 4;

// Mixes the high half into the low half so both affect the 32-bit hash: 0x0000000100000002 gives 2
// ^ 1 = 3.
std::int32_t Fold(std::uint64_t bits) { return static_cast<std::int32_t>(bits ^ (bits >> 32)); }

// Freeing a deep tree would recurse once per level: below kDeferFrom nested
// container destructors, children are set aside and freed by the outermost
// destructor in a loop instead.
constexpr int kDeferFrom = 64;
// Number of Destroying scopes open on this thread; the drain loop also holds it at 1 or more.
thread_local int destroying = 0;
// The outermost destructor's list; it lives on that destructor's stack, so
// no thread-local object outlives the trees (statics freed at exit included).
thread_local std::vector<JsonNodePtr>* deferred = nullptr;

// Scope held by a container destructor while its children die. The first one on a thread publishes
// its own list through deferred and drains it at the end; nested ones only count. With 64 scopes
// open, the 65th nested container finds Deep() true and hands its children over instead of opening
// another scope.
class Destroying {
 public:
  Destroying() {
    if (destroying++ == 0) deferred = &pending_;
  }
  ~Destroying() {
    if (--destroying > 0) return;
    // Raised again so that destructors run by the loop count as nested: they add to this same list
    // rather than publishing and draining one of their own.
    ++destroying;
    while (!pending_.empty()) {
      // The pointer is moved out and its element popped before the node is released, because
      // releasing it can push more children and reallocate the list.
      JsonNodePtr node = std::move(pending_.back());
      pending_.pop_back();
      node.reset();
    }
    --destroying;
    deferred = nullptr;
  }
  Destroying(const Destroying&) = delete;
  Destroying& operator=(const Destroying&) = delete;

  static bool Deep() { return destroying >= kDeferFrom; }

 private:
  std::vector<JsonNodePtr> pending_;
};

}  // namespace

// ---- JsonNode: the base behaviour ----

bool JsonNode::Equals(const JsonNode* other) const { return other == this; }

// Only a null Variant can match here, and only in a kind whose node overload accepts nullptr, as
// the placeholder's does. The cast selects that overload.
bool JsonNode::Equals(const core::Variant& plain) const {
  return plain.IsNull() && Equals(static_cast<const JsonNode*>(nullptr));
}

// Hashes the address, in step with the base Equals, which compares identity.
std::int32_t JsonNode::HashCode() const { return Fold(reinterpret_cast<std::uintptr_t>(this)); }

std::string JsonNode::ToText() const {
  std::string out;
  WriteText(out, 0, 0, JsonLayout::Compact);
  return out;
}

std::string JsonNode::ToIndentedText(std::int32_t step) const {
  std::string out;
  WriteText(out, 0, step, JsonLayout::Indented);
  return out;
}

// Defaults for kinds without children: lookups give nullptr, writes are dropped, and RemoveNode
// hands its argument back. Containers override the ones that apply to them.
JsonNodePtr JsonNode::GetAt(std::int32_t) { return nullptr; }
void JsonNode::SetAt(std::int32_t, JsonNodePtr) {}
JsonNodePtr JsonNode::GetByKey(std::string_view) { return nullptr; }
void JsonNode::SetByKey(std::string_view, JsonNodePtr) {}
std::string JsonNode::GetText() const { return {}; }
void JsonNode::SetText(std::string_view) {}
std::int32_t JsonNode::Count() const { return 0; }
void JsonNode::AddWithKey(std::optional<std::string_view>, JsonNodePtr) {}
// The empty key means "no key": an array ignores it, and an object generates one.
void JsonNode::Append(JsonNodePtr node) { AddWithKey(std::string_view(), std::move(node)); }
JsonNodePtr JsonNode::RemoveKey(std::string_view) { return nullptr; }
JsonNodePtr JsonNode::RemoveAt(std::int32_t) { return nullptr; }
JsonNodePtr JsonNode::RemoveNode(const JsonNodePtr& node) { return node; }
std::vector<JsonNodePtr> JsonNode::Children() const { return {}; }

// The base numeric accessors all meet in GetDouble and SetDouble, which go through the node's
// text. A kind that overrides this pair, as JsonNumber does, gets matching int and float access: a
// value of 12.5 reads as 12 through GetInt.
double JsonNode::GetDouble() { return json::ReadLenientNumber(GetText()).value_or(0); }
void JsonNode::SetDouble(double value) { SetText(json::NumberText(value)); }
std::int32_t JsonNode::GetInt() { return json::SaturatingInt32(GetDouble()); }
void JsonNode::SetInt(std::int32_t value) { SetDouble(value); }
float JsonNode::GetFloat() { return json::NarrowToFloat(GetDouble()); }
void JsonNode::SetFloat(float value) { SetDouble(value); }

bool JsonNode::GetBool() {
  const std::string text = GetText();
  // A recognised word decides; any other text counts as true unless it is empty, so "no" gives
  // true.
  if (const std::optional<bool> word = json::ReadBoolWord(text)) return *word;
  return !text.empty();
}

void JsonNode::SetBool(bool value) { SetText(value ? "true" : "false"); }

std::shared_ptr<JsonArray> JsonNode::AsArrayNode() { return nullptr; }
std::shared_ptr<JsonObject> JsonNode::AsObjectNode() { return nullptr; }

JsonNodePtr JsonNode::Storable(JsonNodePtr node) {
  // Placeholders are replaced too, since their kind is None; storing one would put a node into the
  // tree that stands for a missing child.
  if (IsNullLike(node.get())) return std::make_shared<JsonNull>();
  return node;
}

JsonNodePtr JsonNode::FromText(std::string text) { return std::make_shared<JsonString>(std::move(text)); }
JsonNodePtr JsonNode::FromBool(bool value) { return std::make_shared<JsonBool>(value); }
JsonNodePtr JsonNode::FromNumber(double value) { return std::make_shared<JsonNumber>(value); }
JsonNodePtr JsonNode::FromNumber(float value) { return std::make_shared<JsonNumber>(value); }
JsonNodePtr JsonNode::FromNumber(std::int32_t value) { return std::make_shared<JsonNumber>(value); }

bool JsonNode::IsNullLike(const JsonNode* node) {
  return !node || node->Kind() == JsonNodeKind::Null || node->Kind() == JsonNodeKind::None;
}

std::optional<std::string> JsonNode::ValueOrNull(const JsonNode* node) {
  if (IsNullLike(node)) return std::nullopt;
  return node->GetText();
}

// The conversions never attach a placeholder: null-likes are never read.
double JsonNode::ToDoubleOrZero(const JsonNode* node) {
  // The cast is needed because the getters are non-const: a placeholder's read changes its parent.
  // Placeholders have been filtered out by this point.
  return IsNullLike(node) ? 0 : const_cast<JsonNode*>(node)->GetDouble();
}
float JsonNode::ToFloatOrZero(const JsonNode* node) {
  return IsNullLike(node) ? 0 : const_cast<JsonNode*>(node)->GetFloat();
}
std::int32_t JsonNode::ToIntOrZero(const JsonNode* node) {
  return IsNullLike(node) ? 0 : const_cast<JsonNode*>(node)->GetInt();
}
bool JsonNode::ToBoolOrFalse(const JsonNode* node) {
  return !IsNullLike(node) && const_cast<JsonNode*>(node)->GetBool();
}

bool JsonNode::NodeEquals(const JsonNode* a, const JsonNode* b) {
  // Identity comes first, which is what makes a JsonBool equal to itself here; its own Equals
  // refuses every node.
  if (a == b) return true;
  // Absent, JsonNull and placeholder are all equal to one another, in either position.
  if (IsNullLike(a) && IsNullLike(b)) return true;
  if (!a) return false;
  return a->Equals(b);
}

bool JsonNode::NodeEquals(const JsonNode* a, const core::Variant& b) {
  if (b.IsNull()) return NodeEquals(a, static_cast<const JsonNode*>(nullptr));
  if (!a) return false;
  return a->Equals(b);
}

// ---- JsonArray ----

JsonArray::~JsonArray() {
  // An empty container has nothing to release and needs no scope.
  if (items_.empty()) return;
  if (Destroying::Deep()) {
    // Deep() implies that an outer scope exists, so deferred is set. The moved-from pointers are
    // null, and destroying the vector then releases nothing more.
    for (JsonNodePtr& item : items_) deferred->push_back(std::move(item));
    return;
  }
  const Destroying scope;
  // Cleared here rather than by the member's own destructor, which would run after scope has ended
  // and leave the children uncounted.
  items_.clear();
}

JsonNodePtr JsonArray::GetAt(std::int32_t index) {
  // The index is not remembered: with two items, GetAt(7)->SetInt(5) appends and the 5 lands at
  // index 2. shared_from_this requires the array to be owned by a shared_ptr.
  if (index < 0 || index >= Count()) return std::make_shared<JsonPlaceholder>(shared_from_this(), std::nullopt);
  return items_[static_cast<std::size_t>(index)];
}

void JsonArray::SetAt(std::int32_t index, JsonNodePtr node) {
  node = Storable(std::move(node));
  // Any index out of range, negative ones included, appends.
  if (index < 0 || index >= Count()) items_.push_back(std::move(node));
  else items_[static_cast<std::size_t>(index)] = std::move(node);
}

// An array has no keys: a write through this placeholder appends.
JsonNodePtr JsonArray::GetByKey(std::string_view) {
  return std::make_shared<JsonPlaceholder>(shared_from_this(), std::nullopt);
}

void JsonArray::SetByKey(std::string_view, JsonNodePtr node) { items_.push_back(Storable(std::move(node))); }

void JsonArray::AddWithKey(std::optional<std::string_view>, JsonNodePtr node) {
  if (items_.empty()) items_.reserve(kFirstItems);
  items_.push_back(Storable(std::move(node)));
}

JsonNodePtr JsonArray::RemoveAt(std::int32_t index) {
  if (index < 0 || index >= Count()) return nullptr;
  JsonNodePtr removed = std::move(items_[static_cast<std::size_t>(index)]);
  items_.erase(items_.begin() + index);
  return removed;
}

JsonNodePtr JsonArray::RemoveNode(const JsonNodePtr& node) {
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    // Each element decides through its own Equals, and only the first match goes. The argument is
    // returned whether or not one was found.
    if ((*it)->Equals(node.get())) {
      items_.erase(it);
      break;
    }
  }
  return node;
}

std::shared_ptr<JsonArray> JsonArray::AsArrayNode() { return std::static_pointer_cast<JsonArray>(shared_from_this()); }

// ---- JsonObject ----

JsonObject::~JsonObject() {
  if (entries_.empty()) return;
  if (Destroying::Deep()) {
    for (Entry& entry : entries_) {
      // Free slots hold null and are skipped.
      if (entry.node) deferred->push_back(std::move(entry.node));
    }
    return;
  }
  const Destroying scope;
  entries_.clear();
}

std::int32_t JsonObject::Find(std::string_view key) const {
  if (index_) {
    const auto it = index_->find(key);
    return it == index_->end() ? -1 : it->second;
  }
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    const Entry& entry = entries_[slot];
    // The node test matters for the empty key: Free clears the key, so a freed slot would
    // otherwise match "".
    if (entry.node && entry.key == key) return static_cast<std::int32_t>(slot);
  }
  return -1;
}

std::int32_t JsonObject::SlotAt(std::int32_t index) const {
  if (index < 0 || index >= count_) return -1;
  // Without free slots the entries are dense, and index and slot are the same number.
  if (freeSlots_.empty()) return index;
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    // The countdown moves only on live slots. With slots a, free, c, index 1 drops to 0 at a,
    // skips the hole and returns slot 2.
    if (entries_[slot].node && index-- == 0) return static_cast<std::int32_t>(slot);
  }
  return -1;
}

// Precondition: the key is not present and the node is not null. No check is made here; a
// duplicate would leave two entries under one key.
void JsonObject::Insert(std::string_view key, JsonNodePtr node) {
  std::int32_t slot;
  if (!freeSlots_.empty()) {
    // Last freed, first reused: after slots 1 and 3 are freed in that order, the next insert takes
    // 3, then 1.
    slot = freeSlots_.back();
    freeSlots_.pop_back();
    entries_[static_cast<std::size_t>(slot)] = {std::string(key), std::move(node)};
  } else {
    slot = static_cast<std::int32_t>(entries_.size());
    // Most objects are small: one allocation for the first few entries.
    if (entries_.empty()) entries_.reserve(kFirstEntries);
    entries_.push_back({std::string(key), std::move(node)});
  }
  ++count_;
  if (index_) {
    // The index is built when the 16th live entry arrives, with room for 32. The new entry is
    // already in entries_, so the loop covers it. Free does not drop the index when the count
    // falls again.
    index_->emplace(key, slot);
  } else if (count_ >= kIndexedFrom) {
    index_ = std::make_unique<std::unordered_map<std::string, std::int32_t, KeyHash, std::equal_to<>>>();
    index_->reserve(static_cast<std::size_t>(count_) * 2);
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (entries_[at].node) index_->emplace(entries_[at].key, static_cast<std::int32_t>(at));
    }
  }
}

void JsonObject::Free(std::int32_t slot) {
  Entry& entry = entries_[static_cast<std::size_t>(slot)];
  // Must come before the key is cleared, since the lookup reads it. The slot has to be live: erase
  // may not be given end().
  if (index_) index_->erase(index_->find(std::string_view(entry.key)));
  entry.key.clear();
  entry.node = nullptr;
  freeSlots_.push_back(slot);
  --count_;
}

JsonNodePtr JsonObject::Take(std::int32_t slot) {
  if (slot < 0) return nullptr;
  // The copy keeps the node alive while Free drops the entry's reference.
  JsonNodePtr removed = entries_[static_cast<std::size_t>(slot)].node;
  Free(slot);
  return removed;
}

JsonNodePtr JsonObject::GetAt(std::int32_t index) {
  const std::int32_t slot = SlotAt(index);
  // An index outside the range gives nullptr rather than a placeholder.
  return slot < 0 ? nullptr : entries_[static_cast<std::size_t>(slot)].node;
}

void JsonObject::SetAt(std::int32_t index, JsonNodePtr node) {
  const std::int32_t slot = SlotAt(index);
  // Replaces the value only; key, position and index stay valid. An index out of range is ignored.
  if (slot >= 0) entries_[static_cast<std::size_t>(slot)].node = Storable(std::move(node));
}

JsonNodePtr JsonObject::GetByKey(std::string_view key) {
  const std::int32_t slot = Find(key);
  // Nothing is stored yet; the object gains the key only when the placeholder attaches.
  if (slot < 0) return std::make_shared<JsonPlaceholder>(shared_from_this(), std::string(key));
  return entries_[static_cast<std::size_t>(slot)].node;
}

void JsonObject::SetByKey(std::string_view key, JsonNodePtr node) {
  node = Storable(std::move(node));
  const std::int32_t slot = Find(key);
  // An existing key keeps its position and only its node changes.
  if (slot >= 0) entries_[static_cast<std::size_t>(slot)].node = std::move(node);
  else Insert(key, std::move(node));
}

void JsonObject::AddWithKey(std::optional<std::string_view> key, JsonNodePtr node) {
  // Insert is called without a Find, relying on a new GUID not being in the object yet. A real key
  // goes through SetByKey, so adding it twice replaces the first value.
  if (!key || key->empty()) Insert(json::NewGuid(), Storable(std::move(node)));
  else SetByKey(*key, std::move(node));
}

JsonNodePtr JsonObject::RemoveKey(std::string_view key) { return Take(Find(key)); }

JsonNodePtr JsonObject::RemoveAt(std::int32_t index) { return Take(SlotAt(index)); }

JsonNodePtr JsonObject::RemoveNode(const JsonNodePtr& node) {
  for (std::size_t slot = 0; slot < entries_.size(); ++slot) {
    const JsonNodePtr& child = entries_[slot].node;
    // NodeEquals treats null-likes as equal, so a null argument removes the first JsonNull entry.
    // Only one entry is removed, and no match gives nullptr.
    if (child && NodeEquals(child.get(), node.get())) {
      Free(static_cast<std::int32_t>(slot));
      return node;
    }
  }
  return nullptr;
}

std::vector<JsonNodePtr> JsonObject::Children() const {
  std::vector<JsonNodePtr> children;
  children.reserve(static_cast<std::size_t>(count_));
  for (const Entry& entry : *this) children.push_back(entry.node);
  return children;
}

std::shared_ptr<JsonObject> JsonObject::AsObjectNode() {
  return std::static_pointer_cast<JsonObject>(shared_from_this());
}

// ---- JsonString ----

bool JsonString::Equals(const JsonNode* other) const {
  if (other == this) return true;
  return other && other->Kind() == JsonNodeKind::String && static_cast<const JsonString*>(other)->text_ == text_;
}

bool JsonString::Equals(const core::Variant& plain) const {
  if (const std::string* text = plain.TryGet<std::string>()) return *text == text_;
  return JsonNode::Equals(plain);
}

// std::hash is only guaranteed to repeat within one run of the program, so this value should not
// be stored.
std::int32_t JsonString::HashCode() const { return Fold(std::hash<std::string>{}(text_)); }

// ---- JsonNumber ----

bool JsonNumber::Equals(const JsonNode* other) const {
  if (!other) return false;
  // Identity is checked before the values because NaN does not compare equal to itself; a NaN node
  // still equals itself this way.
  if (other == this) return true;
  return other->Kind() == JsonNodeKind::Number && static_cast<const JsonNumber*>(other)->value_ == value_;
}

bool JsonNumber::Equals(const core::Variant& plain) const {
  if (plain.IsNumber()) return plain.ToDouble() == value_;
  return JsonNode::Equals(plain);
}

std::int32_t JsonNumber::HashCode() const {
  // 0 and -0 are equal, so they hash alike.
  return Fold(std::bit_cast<std::uint64_t>(value_ == 0 ? 0.0 : value_));
}

std::string JsonNumber::GetText() const { return json::NumberText(value_); }

void JsonNumber::SetText(std::string_view text) {
  if (const std::optional<double> value = json::ReadLenientNumber(text)) value_ = *value;
}

// ---- JsonBool ----

bool JsonBool::Equals(const JsonNode*) const { return false; }

bool JsonBool::Equals(const core::Variant& plain) const {
  if (const bool* value = plain.TryGet<bool>()) return *value == value_;
  return false;
}

std::string JsonBool::GetText() const { return value_ ? "True" : "False"; }

void JsonBool::SetText(std::string_view text) {
  if (const std::optional<bool> value = json::ReadBoolWord(text)) value_ = *value;
}

// ---- JsonNull ----

bool JsonNull::Equals(const JsonNode* other) const { return other && other->Kind() == JsonNodeKind::Null; }

// ---- JsonPlaceholder ----

bool JsonPlaceholder::Equals(const JsonNode* other) const { return !other || other == this; }

void JsonPlaceholder::ThrowIfSpent() const {
  if (!parent_)
    throw core::InvalidOperationError("this JSON placeholder has already attached its value; look the child up again");
}

// Hands the node to the parent once. For GetByKey("a")->GetByKey("b")->SetInt(1) on an empty root,
// the "b" placeholder calls AddWithKey on the "a" placeholder, which wraps the number in a new
// object and attaches that to the root under "a".
void JsonPlaceholder::Attach(JsonNodePtr node) {
  ThrowIfSpent();
  // Cleared first: the parent may be a placeholder that cascades further up.
  JsonNodePtr parent = std::move(parent_);
  parent_ = nullptr;
  // AddWithKey on an object replaces an existing key, so of two placeholders for the same key the
  // later write wins. An empty key gets a generated one.
  if (key_) parent->AddWithKey(std::string_view(*key_), std::move(node));
  else parent->Append(std::move(node));
}

JsonNodePtr JsonPlaceholder::GetAt(std::int32_t) {
  // The new placeholder owns this one as its parent, so a whole chain stays alive until it is
  // written; the index is dropped.
  return std::make_shared<JsonPlaceholder>(shared_from_this(), std::nullopt);
}

JsonNodePtr JsonPlaceholder::GetByKey(std::string_view key) {
  return std::make_shared<JsonPlaceholder>(shared_from_this(), std::string(key));
}

void JsonPlaceholder::SetAt(std::int32_t, JsonNodePtr node) { Append(std::move(node)); }

void JsonPlaceholder::Append(JsonNodePtr node) {
  // Checked before the node is moved into a new container, although Attach checks again.
  ThrowIfSpent();
  auto array = std::make_shared<JsonArray>();
  array->Append(std::move(node));
  Attach(std::move(array));
}

void JsonPlaceholder::SetByKey(std::string_view key, JsonNodePtr node) { AddWithKey(key, std::move(node)); }

void JsonPlaceholder::AddWithKey(std::optional<std::string_view> key, JsonNodePtr node) {
  ThrowIfSpent();
  auto object = std::make_shared<JsonObject>();
  object->AddWithKey(key, std::move(node));
  Attach(std::move(object));
}

// The base setters convert to text; these attach a node of the matching kind directly, and throw
// once the placeholder is spent.
void JsonPlaceholder::SetDouble(double value) { Attach(std::make_shared<JsonNumber>(value)); }
void JsonPlaceholder::SetInt(std::int32_t value) { Attach(std::make_shared<JsonNumber>(value)); }
void JsonPlaceholder::SetFloat(float value) { Attach(std::make_shared<JsonNumber>(value)); }
void JsonPlaceholder::SetBool(bool value) { Attach(std::make_shared<JsonBool>(value)); }

double JsonPlaceholder::GetDouble() {
  // Reading stores the default: GetDouble on a missing "a" leaves "a" as 0 in the object. The
  // pending test lets a spent placeholder be read without throwing.
  if (pending()) Attach(std::make_shared<JsonNumber>(0));
  return 0;
}

std::int32_t JsonPlaceholder::GetInt() {
  if (pending()) Attach(std::make_shared<JsonNumber>(0));
  return 0;
}

float JsonPlaceholder::GetFloat() {
  if (pending()) Attach(std::make_shared<JsonNumber>(0));
  return 0;
}

bool JsonPlaceholder::GetBool() {
  if (pending()) Attach(std::make_shared<JsonBool>(false));
  return false;
}

std::shared_ptr<JsonArray> JsonPlaceholder::AsArrayNode() {
  if (!pending()) return nullptr;
  auto array = std::make_shared<JsonArray>();
  // Passes a copy of the pointer, so the array returned is the very node stored in the tree and
  // later additions to it show up there.
  Attach(array);
  return array;
}

std::shared_ptr<JsonObject> JsonPlaceholder::AsObjectNode() {
  if (!pending()) return nullptr;
  auto object = std::make_shared<JsonObject>();
  Attach(object);
  return object;
}

}  // namespace moon::res
