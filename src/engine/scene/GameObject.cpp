/*
 * Builds game objects, switches them on and off, and looks them up by name or tag. Create and
 * CreateAsset both wire a plain Transform as the first component, but only Create registers the
 * object with the current World, which the static lookups then search. Parent links live on the
 * transforms, so activity, scene and path questions are answered by walking from one transform to
 * the next. Components hold a raw pointer back to their object, which Attach sets and the
 * destructor clears.
 */
#include "engine/scene/GameObject.h"

#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "engine/scene/World.h"

namespace moon::engine {

MOON_DEFINE_TYPE(GameObject, "UnityEngine", EngineObject, Sealed)

std::shared_ptr<GameObject> GameObject::Create(std::string name) {
  // Fetched first, so that without a running player the call fails before anything is built.
  World& world = World::Current();
  auto go = std::make_shared<GameObject>(Key{}, std::move(name));
  // Wired by hand because Attach hands a Transform to ReplaceTransform, which needs an existing
  // transform_ to replace.
  go->transform_ = std::make_shared<Transform>();
  go->transform_->gameObject_ = go.get();
  go->transform_->SetName(go->name());
  go->components_.push_back(go->transform_);
  world.Register(go);
  return go;
}

// The world is not told of the object, so the caller's pointer is what keeps it alive.
std::shared_ptr<GameObject> GameObject::CreateAsset(std::string name) {
  auto go = std::make_shared<GameObject>(Key{}, std::move(name));
  go->asset_ = true;
  go->transform_ = std::make_shared<Transform>();
  go->transform_->gameObject_ = go.get();
  go->transform_->SetName(go->name());
  go->components_.push_back(go->transform_);
  return go;
}

GameObject::GameObject(Key, std::string name) { EngineObject::SetName(std::move(name)); }

GameObject::~GameObject() {
  // Components that outlive their object (held elsewhere) must not point at it.
  for (const auto& c : components_) c->gameObject_ = nullptr;
}

void GameObject::SetName(std::string name) {
  for (const auto& c : components_) c->SetName(name);
  EngineObject::SetName(std::move(name));
}

std::shared_ptr<Transform> GameObject::transform() const { return transform_; }

void GameObject::SetLayer(int layer) {
  if (layer < 0 || layer > 31) throw core::ArgumentOutOfRangeError("A game object's layer must be 0 to 31");
  layer_ = layer;
}

bool GameObject::activeInHierarchy() const {
  if (!activeSelf_ || asset_ || IsDestroyed()) return false;
  for (const Transform* t = transform_->parent_; t != nullptr; t = t->parent_) {
    GameObject* go = t->gameObjectRaw();
    if (go == nullptr || !go->activeSelf_) return false;
  }
  return true;
}

// Messages follow the change in the hierarchy, not the flag: under an inactive parent,
// activeInHierarchy is false before and after, so only the flag is stored.
void GameObject::SetActive(bool value) {
  if (activeSelf_ == value || IsDestroyed()) return;
  bool wasActive = activeInHierarchy();
  activeSelf_ = value;
  bool nowActive = activeInHierarchy();
  if (wasActive != nowActive)
    if (World* world = World::TryCurrent()) world->PropagateActivation(*this, nowActive);
}

Scene GameObject::scene() const {
  const Transform* t = transform_.get();
  while (t->parent_ != nullptr) t = t->parent_;
  GameObject* root = t->gameObjectRaw();
  // A child's own sceneHandle_ is ignored; the root's counts.
  int handle = root ? root->sceneHandle_ : sceneHandle_;
  if (handle == Scene::kDontDestroyOnLoadHandle) return {handle, "DontDestroyOnLoad", "", -1};
  World* world = World::TryCurrent();
  if (const Scene* loaded = world ? world->FindScene(handle) : nullptr) return *loaded;
  return {handle, "", "", -1};
}

void GameObject::Attach(const std::shared_ptr<Component>& component) {
  if (IsDestroyed()) throw core::InvalidOperationError("Cannot add a component to a destroyed game object");
  if (auto t = std::dynamic_pointer_cast<Transform>(component)) return ReplaceTransform(t);
  // Set before OnAttached, so the component can already reach its object when the world hears of
  // it.
  component->gameObject_ = this;
  component->SetName(name());
  components_.push_back(component);
  if (!asset_) World::Current().OnAttached(*this, component);
}

// A derived transform (RectTransform) takes the plain one's place: its
// local values, its parent and sibling slot, and its children.
void GameObject::ReplaceTransform(const std::shared_ptr<Transform>& t) {
  Transform& old = *transform_;
  // Only a plain Transform can be replaced, so a second derived transform is refused.
  if (&old.GetType() != &core::TypeOf<Transform>())
    throw core::InvalidOperationError("The game object already has a " + old.GetType().Name());
  t->gameObject_ = this;
  t->SetName(name());
  t->SetHideFlags(old.hideFlags());
  t->localPosition_ = old.localPosition_;
  t->localRotation_ = old.localRotation_;
  t->localScale_ = old.localScale_;
  t->parent_ = old.parent_;
  if (old.parent_ != nullptr)
    for (Transform*& sibling : old.parent_->children_)
      if (sibling == &old) sibling = t.get();
  t->children_ = std::move(old.children_);
  old.children_.clear();
  // Children hold a raw parent pointer, so each must be turned to the new transform before the old
  // one can be freed.
  for (Transform* child : t->children_) child->parent_ = t.get();
  old.parent_ = nullptr;
  old.gameObject_ = nullptr;
  old.MarkDestroyed();
  for (auto& c : components_)
    if (c.get() == &old) c = t;
  // Comes last: `old` is a reference into what transform_ owns, and this assignment may free it.
  transform_ = t;
}

std::shared_ptr<GameObject> GameObject::Find(std::string_view name) {
  World& world = World::Current();
  bool rootOnly = !name.empty() && name.front() == '/';
  if (rootOnly) name.remove_prefix(1);
  // "/a/b" becomes "a/b" with rootOnly set, then first "a" and rest "b". Without a slash, first is
  // the whole name and rest is empty.
  size_t slash = name.find('/');
  std::string_view first = name.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
  for (const auto& go : world.gameObjects_) {
    if (go->IsDestroyed() || go->name() != first) continue;
    if (rootOnly && go->transform_->parent_ != nullptr) continue;
    std::shared_ptr<GameObject> target = go;
    if (!rest.empty()) {
      auto t = go->transform_->Find(rest);
      // Another object named `first` may still have the path, so the search goes on.
      if (!t) continue;
      target = t->gameObject();
    }
    if (target && target->activeInHierarchy()) return target;
  }
  return nullptr;
}

std::shared_ptr<GameObject> GameObject::FindWithTag(std::string_view tag) {
  for (const auto& go : World::Current().gameObjects_)
    if (!go->IsDestroyed() && go->tag_ == tag && go->activeInHierarchy()) return go;
  return nullptr;
}

}  // namespace moon::engine
