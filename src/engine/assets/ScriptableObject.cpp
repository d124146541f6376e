/*
 * Keeps a process-wide table of data asset types, each with its maker and own fields, and uses it
 * to create, store and read instances. Encode writes a header and then each field that FieldsOf
 * lists; Decode checks the header, creates an instance by its stored type name and sets the fields
 * the bytes name. A type must be registered before it can be created or decoded. One mutex guards
 * the table, and it is released before makers or field accessors run.
 */
#include "engine/assets/ScriptableObject.h"

#include <cstring>
#include <mutex>

#include "core/Exception.h"
#include "engine/detail/FieldCodec.h"

namespace moon::engine {

MOON_DEFINE_TYPE(ScriptableObject, "UnityEngine", EngineObject)

namespace {

using FieldList = std::vector<std::shared_ptr<const SerializedField>>;

struct Entry {
  const core::TypeInfo* type;
  ScriptableObject::Make make;
  FieldList fields;  // only the type's own
};

// Get and AllFields don't lock; the caller must hold the mutex. It isn't recursive, so code that
// already holds it has to call AllFields rather than ScriptableObject::FieldsOf.
struct Registry {
  std::mutex mutex;
  std::vector<Entry> entries;

  const Entry* Get(const core::TypeInfo& type) const {
    for (const Entry& e : entries)
      if (e.type == &type) return &e;
    return nullptr;
  }
  // Recurses to the root type first, so a base with fields a and b and a derived type with c give
  // a, b, c. A type in the chain that isn't registered adds nothing.
  FieldList AllFields(const core::TypeInfo& type) const {
    FieldList all = type.BaseType() ? AllFields(*type.BaseType()) : FieldList{};
    if (const Entry* e = Get(type)) all.insert(all.end(), e->fields.begin(), e->fields.end());
    return all;
  }
};

// Built on first use, so registering during static initialization works, and never deleted, so it
// stays usable while other statics are destroyed.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

bool Named(const core::TypeInfo& type, std::string_view name) { return type.Name() == name || type.FullName() == name; }

}  // namespace

void ScriptableObject::Register(const core::TypeInfo& type, Make make, std::vector<SerializedField> fields) {
  if (!make) throw core::ArgumentError("a data asset type needs a maker");
  if (!type.IsSubclassOf(core::TypeOf<ScriptableObject>()))
    throw core::ArgumentError(type.FullName() + " is not a ScriptableObject type");
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // The subclass check above guarantees a base type here. Only bases registered by now contribute
  // names to the duplicate check below.
  const FieldList inherited = r.AllFields(*type.BaseType());
  FieldList own;
  for (auto& field : fields) {
    if (!field.get || !field.set) throw core::ArgumentError("field '" + field.name + "' needs both accessors");
    bool taken = false;
    for (const auto& f : own) taken = taken || f->name == field.name;
    for (const auto& f : inherited) taken = taken || f->name == field.name;
    if (taken) throw core::ArgumentError(type.FullName() + " declares field '" + field.name + "' twice");
    // The move empties the name, so the checks and messages that use it have to come before this.
    own.push_back(std::make_shared<const SerializedField>(std::move(field)));
  }
  // A repeated registration replaces the entry in place. Field lists handed out earlier stay valid
  // because they share ownership of the old fields.
  for (Entry& e : r.entries) {
    if (e.type == &type) {
      e.make = make;
      e.fields = std::move(own);
      return;
    }
  }
  r.entries.push_back({&type, make, std::move(own)});
}

const core::TypeInfo* ScriptableObject::Find(std::string_view typeName) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const Entry& e : r.entries)
    if (Named(*e.type, typeName)) return e.type;
  return nullptr;
}

std::vector<std::shared_ptr<const SerializedField>> ScriptableObject::FieldsOf(const core::TypeInfo& type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.AllFields(type);
}

std::shared_ptr<ScriptableObject> ScriptableObject::CreateInstance(std::string_view typeName) {
  Make make = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const Entry& e : r.entries)
      if (Named(*e.type, typeName)) make = e.make;
  }
  if (!make) throw core::ArgumentError("no ScriptableObject type named '" + std::string(typeName) + "'");
  // Called after the lock is released, so a maker may itself use the registry without a deadlock.
  return make();
}

std::vector<std::uint8_t> ScriptableObject::Encode(const ScriptableObject& object) {
  detail::FieldWriter w("data asset");
  w.out.insert(w.out.end(), kMagic, kMagic + 4);
  detail::PutU16(w.out, kVersion);
  detail::PutU16(w.out, 0);
  w.Str(object.GetType().FullName());
  w.Str(object.name());
  const auto fields = FieldsOf(object.GetType());
  w.U32(static_cast<std::uint32_t>(fields.size()));
  for (const auto& field : fields) {
    w.Str(field->name);
    // A set reference is refused, and an empty one becomes two kNoIndex words, the only pair
    // Decode accepts.
    w.Value(field->get(object), [&](const ObjectRef& ref) {
      if (ref) throw core::ArgumentError("a data asset cannot keep a reference to '" + ref->name() + "'");
      w.U32(detail::kNoIndex);
      w.U32(detail::kNoIndex);
    });
  }
  return std::move(w.out);
}

std::shared_ptr<ScriptableObject> ScriptableObject::Decode(std::span<const std::uint8_t> bytes,
                                                           std::string_view source) {
  detail::FieldReader r(bytes, "data asset", source);
  auto magic = r.Take(4, "magic");
  if (std::memcmp(magic.data(), kMagic, 4) != 0) r.Fail("not a data asset (bad magic)");
  if (std::uint16_t version = r.U16("version"); version != kVersion)
    r.Fail("unsupported version " + std::to_string(version));
  if (r.U16("reserved") != 0) r.Fail("reserved field is not 0");
  const std::string typeName = r.Str("type name");
  const core::TypeInfo* type = Find(typeName);
  // Find also matches the short name, so the second test insists on the full name that Encode
  // writes.
  if (!type || type->FullName() != typeName) r.Fail("unknown data asset type '" + typeName + "'");
  std::shared_ptr<ScriptableObject> object = CreateInstance(typeName);
  object->SetName(r.Str("name"));
  const auto fields = FieldsOf(*type);
  // The smallest possible field takes 4 + 1 bytes: the length of its name and its kind.
  const std::uint32_t count = r.Count(4 + 1, "field count");
  // Fields are matched by name, so their stored order doesn't matter. A declared field missing
  // from the bytes keeps the value the maker gave it, and one stored twice ends with the later
  // value.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::string name = r.Str("field name");
    std::shared_ptr<const SerializedField> field;
    for (const auto& declared : fields)
      if (declared->name == name) field = declared;
    if (!field) r.Fail("'" + typeName + "' has no field '" + name + "'");
    detail::StoredValue stored = r.Value(name);
    for (const detail::StoredRef& ref : stored.refs)
      if (ref.object != detail::kNoIndex || ref.component != detail::kNoIndex)
        r.Fail("field '" + name + "' refers to an object outside the data asset");
    // The references were just checked to be empty, so no lookup is needed: a list keeps only its
    // count and a single reference becomes an empty one.
    if (stored.isList) stored.value = ObjectRefList(stored.refs.size());
    else if (stored.isRef) stored.value = ObjectRef();
    // The setter is what notices a value of the wrong kind; its ArgumentError is turned into a
    // reader failure that names the field.
    try {
      field->set(*object, stored.value);
    } catch (const core::ArgumentError&) {
      r.Fail("field '" + name + "' holds a value of the wrong kind");
    }
  }
  if (!r.AtEnd()) r.Fail("bytes after the last field");
  return object;
}

}  // namespace moon::engine
