/*
 * Stores a GameObject tree as a flat list of objects, each with its parent's index, its components
 * and their named field values. References inside the tree become a pair of object index and
 * component index, so the order in which Encode numbers things must be the order in which Decode
 * rebuilds them. Decode works in two passes: it first creates all objects and components while
 * collecting the field values, then resolves the references and sets the fields. Malformed input
 * ends in the reader's Fail, which is relied on not to return.
 */
#include "engine/assets/PrefabFormat.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/Exception.h"
#include "engine/detail/FieldCodec.h"
#include "engine/scene/ComponentFactory.h"

namespace moon::engine {
namespace {

using detail::kNoIndex;
// As a parent index it means no parent, in the object half of a reference null, and in the
// component half the GameObject itself.
constexpr std::uint32_t kNone = kNoIndex;

class Writer : public detail::FieldWriter {
 public:
  Writer() : FieldWriter("prefab") {}
};

class Reader : public detail::FieldReader {
 public:
  Reader(std::span<const std::uint8_t> bytes, std::string_view source) : FieldReader(bytes, "prefab", source) {}
};

// Where a reference target sits in the file: {2, 1} is the second component of the third object,
// {2, kNone} that object itself.
struct Place {
  std::uint32_t object;
  std::uint32_t component;
};

void PutRef(Writer& w, const std::unordered_map<const EngineObject*, Place>& places, const ObjectRef& ref) {
  if (!ref) {
    w.U32(kNone);
    w.U32(kNone);
    return;
  }
  auto it = places.find(ref.get());
  // An index can only name something in the tree, so encoding fails here instead of silently
  // dropping the reference. A destroyed component is not in the map either and fails the same way.
  if (it == places.end())
    throw core::ArgumentError("a prefab cannot keep a reference to '" + ref->name() + "', which is outside it");
  w.U32(it->second.object);
  w.U32(it->second.component);
}

// A field value read in the first pass and set in the second. The shared pointer keeps the field's
// description alive after the list it was found in is gone.
struct PendingField {
  Component* component;
  std::shared_ptr<const SerializedField> field;
  detail::StoredValue stored;
};

}  // namespace

std::vector<std::uint8_t> PrefabFormat::Encode(const GameObject& root) {
  std::vector<const GameObject*> tree;
  // The order of this list becomes the file order. Decode needs the root first and each parent
  // before its children.
  root.CollectSubtree(tree);
  std::unordered_map<const EngineObject*, Place> places;
  std::unordered_map<const GameObject*, std::uint32_t> indices;
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    indices.emplace(tree[i], i);
    places.emplace(tree[i], Place{i, kNone});
    // Counts only components that are not destroyed, just as the list of live ones below does.
    // With a Transform, a destroyed component and a third one, the third gets index 1 in both
    // places.
    std::uint32_t c = 0;
    for (const auto& component : tree[i]->components())
      if (!component->IsDestroyed()) places.emplace(component.get(), Place{i, c++});
  }
  Writer w;
  w.out.insert(w.out.end(), kMagic, kMagic + 4);
  detail::PutU16(w.out, kVersion);
  detail::PutU16(w.out, 0);
  w.U32(static_cast<std::uint32_t>(tree.size()));
  for (const GameObject* go : tree) {
    // The root is written without a parent even when it has one in the scene, as that parent is
    // outside the tree and has no index.
    auto parent = go == &root ? nullptr : go->transformRef().parent();
    w.U32(parent ? indices.at(parent->gameObject().get()) : kNone);
    w.Str(go->name());
    w.Str(go->tag());
    w.U8(static_cast<std::uint8_t>(go->layer()));
    w.U8(go->activeSelf() ? 1 : 0);
    w.U32(static_cast<std::uint32_t>(go->hideFlags()));
    std::vector<const Component*> live;
    for (const auto& component : go->components())
      if (!component->IsDestroyed()) live.push_back(component.get());
    w.U32(static_cast<std::uint32_t>(live.size()));
    for (const Component* component : live) {
      w.Str(component->GetType().FullName());
      auto fields = ComponentFactory::FieldsOf(component->GetType());
      w.U32(static_cast<std::uint32_t>(fields.size()));
      for (const auto& field : fields) {
        w.Str(field->name);
        w.Value(field->get(*component), [&](const ObjectRef& ref) { PutRef(w, places, ref); });
      }
    }
  }
  // The move is needed because out is a member of a local, which a plain return would copy.
  return std::move(w.out);
}

std::shared_ptr<GameObject> PrefabFormat::Decode(std::span<const std::uint8_t> bytes, std::string_view source) {
  Reader r(bytes, source);
  auto magic = r.Take(4, "magic");
  if (std::memcmp(magic.data(), kMagic, 4) != 0) r.Fail("not a prefab (bad magic)");
  if (std::uint16_t version = r.U16("version"); version != kVersion)
    r.Fail("unsupported version " + std::to_string(version));
  if (r.U16("reserved") != 0) r.Fail("reserved field is not 0");
  // The smallest object: parent, two empty strings, layer, active, flags,
  // one component with an empty name and no field.
  const std::uint32_t count = r.Count(4 + 4 + 4 + 1 + 1 + 4 + 4 + 4 + 4, "object count");
  // The end of the function uses the first object, so there must be one.
  if (count == 0) r.Fail("no object");

  std::vector<std::shared_ptr<GameObject>> objects;
  std::vector<std::vector<Component*>> components;
  std::vector<PendingField> pending;
  objects.reserve(count);
  components.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t parent = r.U32("parent index");
    // Only the root lacks a parent, and the others may name only an earlier object: object 2 can
    // have parent 0 or 1. This rules out cycles and makes sure that the parent already exists when
    // it is looked up below.
    if (i == 0 ? parent != kNone : parent >= i) r.Fail("object " + std::to_string(i) + " has a bad parent index");
    auto go = GameObject::CreateAsset(r.Str("name"));
    go->SetTag(r.Str("tag"));
    std::uint8_t layer = r.U8("layer");
    if (layer > 31) r.Fail("layer " + std::to_string(layer) + " is out of range");
    go->SetLayer(layer);
    go->SetActiveSelfQuietly(r.Bool("active flag"));
    go->SetHideFlags(static_cast<HideFlags>(r.U32("hide flags")));
    if (i > 0) go->transform()->SetParent(objects[parent]->transform(), false);
    objects.push_back(go);
    components.emplace_back();

    // A component takes at least 8 bytes: an empty type name and a field count, 4 each.
    const std::uint32_t componentCount = r.Count(8, "component count");
    if (componentCount == 0) r.Fail("object " + std::to_string(i) + " has no Transform");
    for (std::uint32_t c = 0; c < componentCount; ++c) {
      std::string typeName = r.Str("component type");
      Component* component = nullptr;
      // A GameObject already has its Transform, so the first component is fetched, not added. A
      // further Transform is refused below.
      if (c == 0) {
        if (typeName != core::TypeOf<Transform>().FullName())
          r.Fail("object " + std::to_string(i) + " does not start with its Transform");
        component = &go->transformRef();
      } else {
        const core::TypeInfo* type = ComponentFactory::Find(typeName);
        // The name is compared again so that only the full name, as Encode writes it, is accepted,
        // whatever else Find may match.
        if (!type || type->FullName() != typeName || type == &core::TypeOf<Transform>())
          r.Fail("unknown component type '" + typeName + "'");
        component = ComponentFactory::Add(*go, *type).get();
      }
      // Kept in file order, since the component half of a reference is an index into this list.
      components.back().push_back(component);
      auto fields = ComponentFactory::FieldsOf(component->GetType());
      const std::uint32_t fieldCount = r.Count(4 + 1, "field count");
      for (std::uint32_t f = 0; f < fieldCount; ++f) {
        std::string fieldName = r.Str("field name");
        PendingField p;
        p.component = component;
        // Fields are matched by name, so their order in the file does not matter, and a declared
        // field that the file leaves out keeps the value it has from creation.
        for (const auto& declared : fields)
          if (declared->name == fieldName) p.field = declared;
        if (!p.field) r.Fail("'" + typeName + "' has no field '" + fieldName + "'");
        p.stored = r.Value(fieldName);
        pending.push_back(std::move(p));
      }
    }
  }
  if (!r.AtEnd()) r.Fail("bytes after the last object");

  // Both indices come from the file and are checked against what was really built before use.
  auto resolve = [&](const detail::StoredRef& ref) -> ObjectRef {
    if (ref.object == kNone) return nullptr;
    if (ref.object >= objects.size()) r.Fail("a reference to object " + std::to_string(ref.object) + " of " + std::to_string(objects.size()));
    const auto& go = objects[ref.object];
    if (ref.component == kNone) return go;
    const auto& list = components[ref.object];
    if (ref.component >= list.size()) r.Fail("a reference to a component that is not there");
    return std::static_pointer_cast<Component>(list[ref.component]->shared_from_this());
  };
  // Set only now because a reference may point forward: a field of object 0 can name object 5,
  // which did not exist when the field was read.
  for (PendingField& p : pending) {
    detail::StoredValue& v = p.stored;
    if (v.isList) {
      ObjectRefList list;
      for (const auto& ref : v.refs) list.push_back(resolve(ref));
      v.value = std::move(list);
    } else if (v.isRef) {
      v.value = resolve(v.refs[0]);
    }
    // A value that does not fit the field is the file's error here, so it is reported as a bad
    // prefab and not as a bad argument.
    try {
      p.field->set(*p.component, v.value);
    } catch (const core::ArgumentError&) {
      r.Fail("field '" + p.field->name + "' holds a value of the wrong kind");
    }
  }
  // The caller gets only the root, and the local list that held the other objects goes away on
  // return, so the root takes shared ownership of them. For a single object the range is empty.
  objects[0]->assetParts_.assign(objects.begin() + 1, objects.end());
  return objects[0];
}

}  // namespace moon::engine
