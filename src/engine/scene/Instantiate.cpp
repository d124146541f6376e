// Copying game-object trees. The copy is built with its root inactive, so
// no message runs on a half-made tree; fields are copied once every object
// of the copy exists, so references inside the tree can be pointed at their
// copies; only then is the root placed and activated, which awakens and
// enables the copy as the engine does for any object becoming active.
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "engine/scene/ComponentFactory.h"
#include "engine/scene/World.h"

namespace moon::engine {

namespace {

using CopyMap = std::unordered_map<const EngineObject*, std::shared_ptr<EngineObject>>;

// A reference to something outside the copied tree is not in the map and comes back unchanged, so
// original and copy share that target.
ObjectRef Remap(const CopyMap& copies, const ObjectRef& ref) {
  if (!ref) return ref;
  auto it = copies.find(ref.get());
  return it == copies.end() ? ref : it->second;
}

// Values that hold no object references pass through untouched.
void RemapValue(const CopyMap& copies, FieldValue& value) {
  if (auto* ref = std::get_if<ObjectRef>(&value)) {
    *ref = Remap(copies, *ref);
  } else if (auto* list = std::get_if<ObjectRefList>(&value)) {
    for (auto& r : *list) r = Remap(copies, r);
  }
}

}  // namespace

// Returns the counterpart of `original`: the new root for a game object, or the matching component
// when a component was given, although its whole object tree is copied either way.
std::shared_ptr<EngineObject> World::Instantiate(const std::shared_ptr<EngineObject>& original,
                                                 const Placement& placement) {
  if (!original || original->IsDestroyed()) throw core::ArgumentError("The Object you want to instantiate is null.");
  std::shared_ptr<GameObject> source = std::dynamic_pointer_cast<GameObject>(original);
  if (!source) {
    auto component = std::dynamic_pointer_cast<Component>(original);
    if (!component) throw core::ArgumentError(original->GetType().FullName() + " cannot be instantiated");
    source = component->gameObject();
    if (!source) throw core::ArgumentError("The Object you want to instantiate is null.");
  }
  World& world = Current();
  if (placement.parent && placement.parent->IsDestroyed()) throw core::ArgumentError("The parent is destroyed");

  // The whole tree is read before anything is made: the copy may be placed
  // inside the original.
  std::vector<const GameObject*> tree;
  source->CollectSubtree(tree);
  // Checked for the whole tree up front, so an unregistered component type is reported while there
  // is nothing to undo. Transforms are left out because Create already supplies one.
  for (const GameObject* go : tree)
    for (const auto& c : go->components_)
      if (!c->IsDestroyed() && c.get() != go->transform_.get() && !ComponentFactory::IsRegistered(c->GetType()))
        throw core::ArgumentError(c->GetType().FullName() + " cannot be copied: its type is not registered");

  CopyMap copies;
  std::vector<std::pair<const Component*, Component*>> components;
  std::shared_ptr<GameObject> root;
  try {
    for (const GameObject* go : tree) {
      auto copy = GameObject::Create(go == source.get() ? go->name() + "(Clone)" : go->name());
      // Must precede the map entries below: adding a derived transform replaces copy->transform_,
      // and the map has to record the final one.
      if (&go->transform_->GetType() != &core::TypeOf<Transform>()) ComponentFactory::Add(*copy, go->transform_->GetType());
      if (!root) {
        root = copy;
        // Attaching a behaviour to an active object awakens it at once, so the root is switched
        // off before it gets its components. Writing the flag directly sends no message.
        copy->activeSelf_ = false;
      } else {
        copy->activeSelf_ = go->activeSelf_;
        // The tree is in pre-order, so a parent's copy is in the map before its children are
        // reached and at() finds it.
        auto parent = std::static_pointer_cast<GameObject>(copies.at(go->transform_->parent_->gameObjectRaw()));
        // Done before the components are added, so the inactive root above already keeps this
        // object inactive in the hierarchy.
        copy->transform_->SetParent(parent->transform_, false);
      }
      copy->layer_ = go->layer_;
      copy->tag_ = go->tag_;
      copy->SetHideFlags(go->hideFlags());
      copies.emplace(go, copy);
      copies.emplace(go->transform_.get(), copy->transform_);
      components.emplace_back(go->transform_.get(), copy->transform_.get());
      for (const auto& c : go->components_) {
        // Destroyed components get no copy and no map entry.
        if (c->IsDestroyed() || c.get() == go->transform_.get()) continue;
        auto made = ComponentFactory::Add(*copy, c->GetType());
        made->SetHideFlags(c->hideFlags());
        copies.emplace(c.get(), made);
        components.emplace_back(c.get(), made.get());
      }
      copy->transform_->SetHideFlags(go->transform_->hideFlags());
    }
    // A second pass, because a component on the first object may refer to one on the last, whose
    // copy did not exist during the first pass.
    for (const auto& [from, to] : components) {
      for (const auto& field : ComponentFactory::FieldsOf(from->GetType())) {
        FieldValue value = field->get(*from);
        RemapValue(copies, value);
        field->set(*to, value);
      }
    }

    Transform& t = *root->transform_;
    const Transform& s = *source->transform_;
    // The parent comes first, since the world position and rotation set below are turned into
    // local values relative to it.
    if (placement.parent) t.SetParent(placement.parent, false);
    if (placement.position) {
      t.SetPosition(*placement.position);
      // Read whenever a position is given, so a Placement must carry both or neither.
      t.SetRotation(*placement.rotation);
    } else if (!placement.parent || placement.inWorldSpace) {
      t.SetPosition(s.position());
      t.SetRotation(s.rotation());
    }
  } catch (...) {
    if (root) world.DestroyNow(root);
    throw;
  }

  // Asset status is not copied, so a prefab whose own flag is on gives a live, active copy. Under
  // an inactive parent the flag is restored but nothing is awakened yet.
  root->activeSelf_ = source->activeSelf_;
  if (root->activeInHierarchy()) world.PropagateActivation(*root, true);

  auto it = copies.find(original.get());
  return it == copies.end() ? root : it->second;
}

std::shared_ptr<EngineObject> EngineObject::Instantiate(const std::shared_ptr<EngineObject>& original) {
  return World::Instantiate(original, {});
}

std::shared_ptr<EngineObject> EngineObject::Instantiate(const std::shared_ptr<EngineObject>& original,
                                                        const std::shared_ptr<Transform>& parent,
                                                        bool instantiateInWorldSpace) {
  return World::Instantiate(original, {parent, instantiateInWorldSpace, nullptr, nullptr});
}

// The pointers refer to the caller's arguments, which is enough because the Placement is used up
// before this call returns. A given position takes precedence over the world-space flag.
std::shared_ptr<EngineObject> EngineObject::Instantiate(const std::shared_ptr<EngineObject>& original,
                                                        const Vector3& position, const Quaternion& rotation,
                                                        const std::shared_ptr<Transform>& parent) {
  return World::Instantiate(original, {parent, true, &position, &rotation});
}

}  // namespace moon::engine
