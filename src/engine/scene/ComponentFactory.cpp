#include "engine/scene/ComponentFactory.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Exception.h"
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/SkinnedMeshRenderer.h"

namespace moon::engine {

namespace {

struct Entry {
  const core::TypeInfo* type;
  ComponentFactory::Make make;
};

bool Named(const core::TypeInfo& type, std::string_view name) { return type.Name() == name || type.FullName() == name; }

// Registration happens at start-up on the main thread, but the lock keeps a
// late Register from a worker from tearing the list.
struct Registry {
  std::mutex mutex;
  std::vector<Entry> entries;

  void Put(const core::TypeInfo& type, ComponentFactory::Make make) {
    std::lock_guard lock(mutex);
    for (Entry& e : entries) {
      if (e.type == &type) {
        e.make = make;
        return;
      }
    }
    entries.push_back(Entry{&type, make});
  }
};

Registry& TheRegistry() {
  // The engine's component types, declared once before the first lookup.
  static Registry* registry = [] {
    auto* r = new Registry;
    r->Put(core::TypeOf<Camera>(), &ComponentFactory::Attached<Camera>);
    r->Put(core::TypeOf<Light>(), &ComponentFactory::Attached<Light>);
    r->Put(core::TypeOf<MeshFilter>(), &ComponentFactory::Attached<MeshFilter>);
    r->Put(core::TypeOf<MeshRenderer>(), &ComponentFactory::Attached<MeshRenderer>);
    r->Put(core::TypeOf<SkinnedMeshRenderer>(), &ComponentFactory::Attached<SkinnedMeshRenderer>);
    return r;
  }();
  return *registry;
}

}  // namespace

void ComponentFactory::Register(const core::TypeInfo& type, Make make) {
  if (!make) throw core::ArgumentError("a component type needs a maker");
  if (!type.IsSubclassOf(core::TypeOf<Component>()))
    throw core::ArgumentError(type.FullName() + " is not a component type");
  TheRegistry().Put(type, make);
}

const core::TypeInfo* ComponentFactory::Find(std::string_view typeName) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const Entry& e : r.entries)
    if (Named(*e.type, typeName)) return e.type;
  return nullptr;
}

std::shared_ptr<Component> ComponentFactory::Add(GameObject& gameObject, std::string_view typeName) {
  Make make = nullptr;
  {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const Entry& e : r.entries)
      if (Named(*e.type, typeName)) make = e.make;
  }
  if (!make) throw core::ArgumentError("no component type named '" + std::string(typeName) + "' can be added");
  return make(gameObject);
}

std::shared_ptr<Component> FindComponentByTypeName(const GameObject& gameObject, std::string_view typeName) {
  for (const auto& c : gameObject.components()) {
    if (c->IsDestroyed()) continue;
    for (const core::TypeInfo* t = &c->GetType(); t; t = t->BaseType())
      if (Named(*t, typeName)) return c;
  }
  return nullptr;
}

}  // namespace moon::engine
