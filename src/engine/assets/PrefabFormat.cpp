#include "engine/assets/PrefabFormat.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/Exception.h"
#include "engine/detail/ByteImage.h"
#include "engine/scene/ComponentFactory.h"

namespace moon::engine {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

enum Kind : std::uint8_t { kBool, kInt, kFloat, kString, kVector3, kVector4, kQuaternion, kColor, kRef, kRefList };

class Writer {
 public:
  std::vector<std::uint8_t> out;

  void U8(std::uint8_t v) { detail::PutU8(out, v); }
  void U32(std::uint32_t v) { detail::PutU32(out, v); }
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  void Str(const std::string& s) {
    if (s.size() >= kNone) throw core::ArgumentError("a prefab string of 4 GiB or more");
    U32(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }
};

// The byte reader with the prefab's own value forms.
class Reader : public detail::ByteReader {
 public:
  Reader(std::span<const std::uint8_t> bytes, std::string_view source) : ByteReader(bytes, "prefab", source) {}

  bool AtEnd() const { return Remaining() == 0; }
  std::string Str(const char* what) {
    std::uint32_t size = U32(what);
    auto b = Take(size, what);
    return std::string(b.begin(), b.end());
  }
  // A count of items each at least `minSize` bytes long, checked against
  // what is left before anything is reserved for it.
  std::uint32_t Count(std::size_t minSize, const char* what) {
    std::uint32_t n = U32(what);
    if (static_cast<std::uint64_t>(n) * minSize > Remaining())
      Fail(std::string(what) + " of " + std::to_string(n) + " does not fit in the rest of the file");
    return n;
  }
  bool Bool(const char* what) {
    std::uint8_t v = U8(what);
    if (v > 1) Fail(std::string(what) + " is neither 0 nor 1");
    return v == 1;
  }
};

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
  if (it == places.end())
    throw core::ArgumentError("a prefab cannot keep a reference to '" + ref->name() + "', which is outside it");
  w.U32(it->second.object);
  w.U32(it->second.component);
}

void PutValue(Writer& w, const std::unordered_map<const EngineObject*, Place>& places, const FieldValue& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          w.U8(kBool);
          w.U8(v ? 1 : 0);
        } else if constexpr (std::is_same_v<V, int>) {
          w.U8(kInt);
          w.U32(static_cast<std::uint32_t>(v));
        } else if constexpr (std::is_same_v<V, float>) {
          w.U8(kFloat);
          w.F32(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          w.U8(kString);
          w.Str(v);
        } else if constexpr (std::is_same_v<V, Vector3>) {
          w.U8(kVector3);
          w.F32(v.x), w.F32(v.y), w.F32(v.z);
        } else if constexpr (std::is_same_v<V, Vector4>) {
          w.U8(kVector4);
          w.F32(v.x), w.F32(v.y), w.F32(v.z), w.F32(v.w);
        } else if constexpr (std::is_same_v<V, Quaternion>) {
          w.U8(kQuaternion);
          w.F32(v.x), w.F32(v.y), w.F32(v.z), w.F32(v.w);
        } else if constexpr (std::is_same_v<V, Color>) {
          w.U8(kColor);
          w.F32(v.r), w.F32(v.g), w.F32(v.b), w.F32(v.a);
        } else if constexpr (std::is_same_v<V, ObjectRef>) {
          w.U8(kRef);
          PutRef(w, places, v);
        } else {
          w.U8(kRefList);
          if (v.size() >= kNone) throw core::ArgumentError("a prefab reference list of 2^32 or more");
          w.U32(static_cast<std::uint32_t>(v.size()));
          for (const auto& r : v) PutRef(w, places, r);
        }
      },
      value);
}

// A reference as read: resolved once every object of the prefab exists.
struct PendingRef {
  std::uint32_t object, component;
};
struct PendingField {
  Component* component;
  std::shared_ptr<const SerializedField> field;
  FieldValue value;
  std::vector<PendingRef> refs;  // one for kRef, each of the list for kRefList
  bool isRef = false, isList = false;
};

PendingRef ReadRef(Reader& r) {
  PendingRef ref;
  ref.object = r.U32("reference object");
  ref.component = r.U32("reference component");
  return ref;
}

}  // namespace

std::vector<std::uint8_t> PrefabFormat::Encode(const GameObject& root) {
  std::vector<const GameObject*> tree;
  root.CollectSubtree(tree);
  std::unordered_map<const EngineObject*, Place> places;
  std::unordered_map<const GameObject*, std::uint32_t> indices;
  for (std::uint32_t i = 0; i < tree.size(); ++i) {
    indices.emplace(tree[i], i);
    places.emplace(tree[i], Place{i, kNone});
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
        PutValue(w, places, field->get(*component));
      }
    }
  }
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
  if (count == 0) r.Fail("no object");

  std::vector<std::shared_ptr<GameObject>> objects;
  std::vector<std::vector<Component*>> components;
  std::vector<PendingField> pending;
  objects.reserve(count);
  components.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t parent = r.U32("parent index");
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

    const std::uint32_t componentCount = r.Count(8, "component count");
    if (componentCount == 0) r.Fail("object " + std::to_string(i) + " has no Transform");
    for (std::uint32_t c = 0; c < componentCount; ++c) {
      std::string typeName = r.Str("component type");
      Component* component = nullptr;
      if (c == 0) {
        if (typeName != core::TypeOf<Transform>().FullName())
          r.Fail("object " + std::to_string(i) + " does not start with its Transform");
        component = &go->transformRef();
      } else {
        const core::TypeInfo* type = ComponentFactory::Find(typeName);
        if (!type || type->FullName() != typeName || type == &core::TypeOf<Transform>())
          r.Fail("unknown component type '" + typeName + "'");
        component = ComponentFactory::Add(*go, *type).get();
      }
      components.back().push_back(component);
      auto fields = ComponentFactory::FieldsOf(component->GetType());
      const std::uint32_t fieldCount = r.Count(4 + 1, "field count");
      for (std::uint32_t f = 0; f < fieldCount; ++f) {
        std::string fieldName = r.Str("field name");
        PendingField p;
        p.component = component;
        for (const auto& declared : fields)
          if (declared->name == fieldName) p.field = declared;
        if (!p.field) r.Fail("'" + typeName + "' has no field '" + fieldName + "'");
        switch (r.U8("field kind")) {
          case kBool: p.value = r.Bool("bool value"); break;
          case kInt: p.value = static_cast<int>(r.U32("int value")); break;
          case kFloat: p.value = r.F32("float value"); break;
          case kString: p.value = r.Str("string value"); break;
          case kVector3: {
            float x = r.F32("Vector3"), y = r.F32("Vector3"), z = r.F32("Vector3");
            p.value = Vector3(x, y, z);
            break;
          }
          case kVector4: {
            float x = r.F32("Vector4"), y = r.F32("Vector4"), z = r.F32("Vector4"), w = r.F32("Vector4");
            p.value = Vector4(x, y, z, w);
            break;
          }
          case kQuaternion: {
            float x = r.F32("Quaternion"), y = r.F32("Quaternion"), z = r.F32("Quaternion"), w = r.F32("Quaternion");
            p.value = Quaternion(x, y, z, w);
            break;
          }
          case kColor: {
            float cr = r.F32("Color"), cg = r.F32("Color"), cb = r.F32("Color"), ca = r.F32("Color");
            p.value = Color(cr, cg, cb, ca);
            break;
          }
          case kRef:
            p.isRef = true;
            p.refs.push_back(ReadRef(r));
            break;
          case kRefList: {
            p.isRef = p.isList = true;
            const std::uint32_t n = r.Count(8, "reference list");
            p.refs.reserve(n);
            for (std::uint32_t k = 0; k < n; ++k) p.refs.push_back(ReadRef(r));
            break;
          }
          default: r.Fail("field '" + fieldName + "' has an unknown kind");
        }
        pending.push_back(std::move(p));
      }
    }
  }
  if (!r.AtEnd()) r.Fail("bytes after the last object");

  auto resolve = [&](const PendingRef& ref) -> ObjectRef {
    if (ref.object == kNone) return nullptr;
    if (ref.object >= objects.size()) r.Fail("a reference to object " + std::to_string(ref.object) + " of " + std::to_string(objects.size()));
    const auto& go = objects[ref.object];
    if (ref.component == kNone) return go;
    const auto& list = components[ref.object];
    if (ref.component >= list.size()) r.Fail("a reference to a component that is not there");
    return std::static_pointer_cast<Component>(list[ref.component]->shared_from_this());
  };
  for (PendingField& p : pending) {
    if (p.isList) {
      ObjectRefList list;
      for (const auto& ref : p.refs) list.push_back(resolve(ref));
      p.value = std::move(list);
    } else if (p.isRef) {
      p.value = resolve(p.refs[0]);
    }
    try {
      p.field->set(*p.component, p.value);
    } catch (const core::ArgumentError&) {
      r.Fail("field '" + p.field->name + "' holds a value of the wrong kind");
    }
  }
  objects[0]->assetParts_.assign(objects.begin() + 1, objects.end());
  return objects[0];
}

}  // namespace moon::engine
