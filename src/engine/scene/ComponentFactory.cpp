/*
 * Maps component types to the functions that attach them and to the fields that are kept when they
 * are copied or stored. One process-wide Registry holds both lists; its first use fills in the
 * engine's own types, and Register and DeclareFields add or replace entries later. Add looks up a
 * maker by name or type, releases the lock and then calls it, while FieldsOf joins a type's fields
 * with those of its bases. Types are compared by the address of their TypeInfo.
 * FindComponentByTypeName stands apart: it searches an object's components and does not use the
 * registry.
 */
#include "engine/scene/ComponentFactory.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "UiComponents.h"
#include "core/Exception.h"
#include "engine/audio/AudioComponents.h"
#include "engine/eventsystems/EventSystemComponents.h"
#include "engine/ui/DropdownInputComponents.h"
#include "engine/animation/Animation.h"
#include "engine/animation/Animator.h"
#include "engine/render/Camera.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/RenderTexture.h"
#include "engine/render/Renderer.h"
#include "engine/scene/Behaviour.h"
#include "engine/scene/Transform.h"
#include "engine/render/Light.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/CharacterController.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "engine/physics/SpringJoint.h"
#include "engine/physics/TerrainCollider.h"
#include "engine/terrain/TerrainData.h"

namespace moon::engine {

namespace {

// One type that can be added, with its maker. The type is held by pointer and compared by address,
// so its TypeInfo must stay in place for as long as the registry is used.
struct Entry {
  const core::TypeInfo* type;
  ComponentFactory::Make make;
};

using FieldList = std::vector<std::shared_ptr<const SerializedField>>;

// The fields declared on exactly this type, without those of its bases; AllFields joins them on
// request. A type can have a FieldEntry without an Entry, such as a base class with no maker, and
// the other way round.
struct FieldEntry {
  const core::TypeInfo* type;
  FieldList fields;
};

// Exact, case-sensitive match on either the short or the full name, so callers can pass whichever
// they have.
bool Named(const core::TypeInfo& type, std::string_view name) { return type.Name() == name || type.FullName() == name; }

// Registration happens at start-up on the main thread, but the lock keeps a
// late Register from a worker from tearing the list.
struct Registry {
  // Guards both lists and is not recursive. Put takes it itself and must be called without it,
  // while OwnFields, AllFields and PutFields leave locking to the caller. The first fill in
  // TheRegistry calls PutFields without it, because no other thread can reach the object yet.
  std::mutex mutex;
  // Holds at most one entry per type, because Put overwrites in place; lookups walk it in order of
  // registration.
  std::vector<Entry> entries;
  std::vector<FieldEntry> fieldEntries;

  // Returns a copy of the list, empty for a type that declared nothing. The copy shares the
  // SerializedField objects, so only pointers are copied and they stay valid if the entry is
  // replaced.
  FieldList OwnFields(const core::TypeInfo& type) const {
    for (const FieldEntry& e : fieldEntries)
      if (e.type == &type) return e.fields;
    return {};
  }
  // Collects fields from the root base down to the type itself. The chain is built upwards and
  // then read backwards: if a base declares enabled and isTrigger and the type declares center and
  // size, the result is enabled, isTrigger, center, size. A type in the chain with no declared
  // fields adds nothing.
  FieldList AllFields(const core::TypeInfo& type) const {
    std::vector<const core::TypeInfo*> chain;
    for (const core::TypeInfo* t = &type; t; t = t->BaseType()) chain.push_back(t);
    FieldList out;
    // OwnFields hands back a temporary copy, so moving the pointers out of it leaves the stored
    // list intact.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      for (auto& f : OwnFields(**it)) out.push_back(std::move(f));
    return out;
  }
  // Replaces a type's whole list rather than adding to it: declaring a and b, then c, leaves just
  // c. Names and accessors are not checked here. DeclareFields does that before calling this,
  // while the built-in tables come straight in and must be right as written.
  void PutFields(const core::TypeInfo& type, std::vector<SerializedField> fields) {
    FieldList list;
    // Each field moves into a shared, const object of its own, so lists already handed out by
    // FieldsOf keep theirs after a later replacement.
    for (auto& f : fields) list.push_back(std::make_shared<const SerializedField>(std::move(f)));
    for (FieldEntry& e : fieldEntries) {
      if (e.type == &type) {
        e.fields = std::move(list);
        return;
      }
    }
    fieldEntries.push_back(FieldEntry{&type, std::move(list)});
  }

  // Keeps one maker per type: a second call swaps the maker in place, so the type keeps its
  // position and is not listed twice. A null maker is turned away by Register, not here.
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

// Pairs each field name with a getter and a setter of the physics types. What colliders have in
// common sits on Collider, and AllFields puts it in front of a derived type's own fields.
// PutFields does not compare with base lists, so a name added here must not already be declared on
// a base.
void DeclarePhysicsFields(Registry& r) {
  r.PutFields(core::TypeOf<Collider>(), {
                                            Field<Collider>("enabled", &Collider::enabled, &Collider::SetEnabled),
                                            Field<Collider>("isTrigger", &Collider::isTrigger, &Collider::SetIsTrigger),
                                        });
  r.PutFields(core::TypeOf<BoxCollider>(), {
                                               Field<BoxCollider>("center", &BoxCollider::center, &BoxCollider::SetCenter),
                                               Field<BoxCollider>("size", &BoxCollider::size, &BoxCollider::SetSize),
                                           });
  r.PutFields(core::TypeOf<SphereCollider>(),
              {
                  Field<SphereCollider>("center", &SphereCollider::center, &SphereCollider::SetCenter),
                  Field<SphereCollider>("radius", &SphereCollider::radius, &SphereCollider::SetRadius),
              });
  r.PutFields(core::TypeOf<CapsuleCollider>(),
              {
                  Field<CapsuleCollider>("center", &CapsuleCollider::center, &CapsuleCollider::SetCenter),
                  Field<CapsuleCollider>("radius", &CapsuleCollider::radius, &CapsuleCollider::SetRadius),
                  Field<CapsuleCollider>("height", &CapsuleCollider::height, &CapsuleCollider::SetHeight),
                  Field<CapsuleCollider>("direction", &CapsuleCollider::direction, &CapsuleCollider::SetDirection),
              });
  r.PutFields(core::TypeOf<MeshCollider>(),
              {
                  Field<MeshCollider>("sharedMesh", &MeshCollider::sharedMesh, &MeshCollider::SetSharedMesh),
                  Field<MeshCollider>("convex", &MeshCollider::convex, &MeshCollider::SetConvex),
              });
  r.PutFields(core::TypeOf<TerrainCollider>(), {Field<TerrainCollider>("terrainData", &TerrainCollider::terrainData,
                                                                       &TerrainCollider::SetTerrainData)});
  r.PutFields(core::TypeOf<Rigidbody>(), {
                                             Field<Rigidbody>("mass", &Rigidbody::mass, &Rigidbody::SetMass),
                                             Field<Rigidbody>("drag", &Rigidbody::drag, &Rigidbody::SetDrag),
                                             Field<Rigidbody>("angularDrag", &Rigidbody::angularDrag,
                                                              &Rigidbody::SetAngularDrag),
                                             Field<Rigidbody>("useGravity", &Rigidbody::useGravity,
                                                              &Rigidbody::SetUseGravity),
                                             Field<Rigidbody>("isKinematic", &Rigidbody::isKinematic,
                                                              &Rigidbody::SetIsKinematic),
                                         });
  using CC = CharacterController;
  // This center, radius and height are separate from those of CapsuleCollider: a list belongs to
  // one type and reaches others only through their base chain.
  r.PutFields(core::TypeOf<CC>(), {
                                      Field<CC>("center", &CC::center, &CC::SetCenter),
                                      Field<CC>("radius", &CC::radius, &CC::SetRadius),
                                      Field<CC>("height", &CC::height, &CC::SetHeight),
                                      Field<CC>("stepOffset", &CC::stepOffset, &CC::SetStepOffset),
                                      Field<CC>("slopeLimit", &CC::slopeLimit, &CC::SetSlopeLimit),
                                      Field<CC>("skinWidth", &CC::skinWidth, &CC::SetSkinWidth),
                                  });
  r.PutFields(core::TypeOf<SpringJoint>(),
              {
                  Field<SpringJoint>("connectedBody", &SpringJoint::connectedBody, &SpringJoint::SetConnectedBody),
                  Field<SpringJoint>("anchor", &SpringJoint::anchor, &SpringJoint::SetAnchor),
                  Field<SpringJoint>("connectedAnchor", &SpringJoint::connectedAnchor,
                                     &SpringJoint::SetConnectedAnchor),
                  Field<SpringJoint>("autoConfigureConnectedAnchor", &SpringJoint::autoConfigureConnectedAnchor,
                                     &SpringJoint::SetAutoConfigureConnectedAnchor),
                  Field<SpringJoint>("spring", &SpringJoint::spring, &SpringJoint::SetSpring),
                  Field<SpringJoint>("damper", &SpringJoint::damper, &SpringJoint::SetDamper),
                  Field<SpringJoint>("minDistance", &SpringJoint::minDistance, &SpringJoint::SetMinDistance),
                  Field<SpringJoint>("maxDistance", &SpringJoint::maxDistance, &SpringJoint::SetMaxDistance),
              });
}

// What an object of each engine type keeps when copied or stored.
void DeclareEngineFields(Registry& r) {
  // These tables go straight to PutFields because they run while TheRegistry is still initialising
  // its static. DeclareFields would call TheRegistry again before that had finished, which C++
  // leaves undefined.
  r.PutFields(core::TypeOf<Transform>(), {
                                             Field<Transform>("localPosition", &Transform::localPosition,
                                                              &Transform::SetLocalPosition),
                                             Field<Transform>("localRotation", &Transform::localRotation,
                                                              &Transform::SetLocalRotation),
                                             Field<Transform>("localScale", &Transform::localScale,
                                                              &Transform::SetLocalScale),
                                         });
  // Declared once on Behaviour, so a type derived from it gets enabled through AllFields and must
  // not list it again. Collider and Renderer each declare an enabled of their own.
  r.PutFields(core::TypeOf<Behaviour>(), {Field<Behaviour>("enabled", &Behaviour::enabled, &Behaviour::SetEnabled)});
  r.PutFields(core::TypeOf<Camera>(), {
                                          Field<Camera>("fieldOfView", &Camera::fieldOfView, &Camera::SetFieldOfView),
                                          Field<Camera>("nearClipPlane", &Camera::nearClipPlane,
                                                        &Camera::SetNearClipPlane),
                                          Field<Camera>("farClipPlane", &Camera::farClipPlane,
                                                        &Camera::SetFarClipPlane),
                                          Field<Camera>("orthographic", &Camera::orthographic,
                                                        &Camera::SetOrthographic),
                                          Field<Camera>("orthographicSize", &Camera::orthographicSize,
                                                        &Camera::SetOrthographicSize),
                                          Field<Camera>("depth", &Camera::depth, &Camera::SetDepth),
                                          Field<Camera>("cullingMask", &Camera::cullingMask, &Camera::SetCullingMask),
                                          Field<Camera>("clearFlags", &Camera::clearFlags, &Camera::SetClearFlags),
                                          Field<Camera>("backgroundColor", &Camera::backgroundColor,
                                                        &Camera::SetBackgroundColor),
                                          Field<Camera>("depthTextureMode", &Camera::depthTextureMode,
                                                        &Camera::SetDepthTextureMode),
                                          Field<Camera>("renderingPath", &Camera::renderingPath,
                                                        &Camera::SetRenderingPath),
                                          Field<Camera>("targetTexture", &Camera::targetTexture,
                                                        &Camera::SetTargetTexture),
                                      });
  r.PutFields(core::TypeOf<Light>(), {
                                         Field<Light>("type", &Light::type, &Light::SetType),
                                         Field<Light>("color", &Light::color, &Light::SetColor),
                                         Field<Light>("intensity", &Light::intensity, &Light::SetIntensity),
                                         Field<Light>("range", &Light::range, &Light::SetRange),
                                         Field<Light>("spotAngle", &Light::spotAngle, &Light::SetSpotAngle),
                                         Field<Light>("shadows", &Light::shadows, &Light::SetShadows),
                                         Field<Light>("shadowStrength", &Light::shadowStrength,
                                                      &Light::SetShadowStrength),
                                         Field<Light>("shadowBias", &Light::shadowBias, &Light::SetShadowBias),
                                         Field<Light>("renderMode", &Light::renderMode, &Light::SetRenderMode),
                                         Field<Light>("cullingMask", &Light::cullingMask, &Light::SetCullingMask),
                                     });
  r.PutFields(core::TypeOf<MeshFilter>(),
              {Field<MeshFilter>("sharedMesh", &MeshFilter::sharedMesh, &MeshFilter::SetSharedMesh)});
  // MeshRenderer has no list of its own in this function, so what these tables make it keep comes
  // from its bases.
  r.PutFields(core::TypeOf<Renderer>(), {
                                            Field<Renderer>("enabled", &Renderer::enabled, &Renderer::SetEnabled),
                                            Field<Renderer>("sharedMaterials", &Renderer::sharedMaterials,
                                                            &Renderer::SetSharedMaterials),
                                            Field<Renderer>("lightmapIndex", &Renderer::lightmapIndex,
                                                            &Renderer::SetLightmapIndex),
                                            Field<Renderer>("lightmapScaleOffset", &Renderer::lightmapScaleOffset,
                                                            &Renderer::SetLightmapScaleOffset),
                                            Field<Renderer>("sortingLayerID", &Renderer::sortingLayerID,
                                                            &Renderer::SetSortingLayerID),
                                            Field<Renderer>("sortingOrder", &Renderer::sortingOrder,
                                                            &Renderer::SetSortingOrder),
                                            Field<Renderer>("shadowCastingMode", &Renderer::shadowCastingMode,
                                                            &Renderer::SetShadowCastingMode),
                                            Field<Renderer>("receiveShadows", &Renderer::receiveShadows,
                                                            &Renderer::SetReceiveShadows),
                                        });
  r.PutFields(core::TypeOf<Animator>(), {
                                            Field<Animator>("runtimeAnimatorController",
                                                            &Animator::runtimeAnimatorController,
                                                            &Animator::SetRuntimeAnimatorController),
                                            Field<Animator>("speed", &Animator::speed, &Animator::SetSpeed),
                                        });
  r.PutFields(core::TypeOf<Animation>(), {
                                             Field<Animation>("clip", &Animation::clip, &Animation::SetClip),
                                             Field<Animation>("clips", &Animation::clips, &Animation::SetClips),
                                             Field<Animation>("playAutomatically", &Animation::playAutomatically,
                                                              &Animation::SetPlayAutomatically),
                                         });
  r.PutFields(core::TypeOf<SkinnedMeshRenderer>(),
              {
                  Field<SkinnedMeshRenderer>("sharedMesh", &SkinnedMeshRenderer::sharedMesh,
                                             &SkinnedMeshRenderer::SetSharedMesh),
                  Field<SkinnedMeshRenderer>("bones", &SkinnedMeshRenderer::bones, &SkinnedMeshRenderer::SetBones),
                  Field<SkinnedMeshRenderer>("rootBone", &SkinnedMeshRenderer::rootBone,
                                             &SkinnedMeshRenderer::SetRootBone),
                  Field<SkinnedMeshRenderer>("quality", &SkinnedMeshRenderer::quality, &SkinnedMeshRenderer::SetQuality),
                  Field<SkinnedMeshRenderer>("updateWhenOffscreen", &SkinnedMeshRenderer::updateWhenOffscreen,
                                             &SkinnedMeshRenderer::SetUpdateWhenOffscreen),
              });
  DeclarePhysicsFields(r);
}

// Returns the one registry, built by whichever call comes first. C++ runs the initialiser of a
// local static once and makes other threads wait for it, so the fill needs no lock around it.
// Nothing called during the fill may come back here, which rules out ComponentFactory's lookup and
// registration functions.
Registry& TheRegistry() {
  // The engine's component types, declared once before the first lookup.
  static Registry* registry = [] {
    // Not deleted anywhere, so code that runs during static destruction at exit can still use it.
    auto* r = new Registry;
    // Having a maker and having fields are separate matters: Transform gets fields in
    // DeclareEngineFields but no maker in this run of Put calls.
    r->Put(core::TypeOf<Camera>(), &ComponentFactory::Attached<Camera>);
    r->Put(core::TypeOf<Light>(), &ComponentFactory::Attached<Light>);
    r->Put(core::TypeOf<MeshFilter>(), &ComponentFactory::Attached<MeshFilter>);
    r->Put(core::TypeOf<MeshRenderer>(), &ComponentFactory::Attached<MeshRenderer>);
    r->Put(core::TypeOf<SkinnedMeshRenderer>(), &ComponentFactory::Attached<SkinnedMeshRenderer>);
    r->Put(core::TypeOf<Animator>(), &ComponentFactory::Attached<Animator>);
    r->Put(core::TypeOf<Animation>(), &ComponentFactory::Attached<Animation>);
    r->Put(core::TypeOf<BoxCollider>(), &ComponentFactory::Attached<BoxCollider>);
    r->Put(core::TypeOf<SphereCollider>(), &ComponentFactory::Attached<SphereCollider>);
    r->Put(core::TypeOf<CapsuleCollider>(), &ComponentFactory::Attached<CapsuleCollider>);
    r->Put(core::TypeOf<MeshCollider>(), &ComponentFactory::Attached<MeshCollider>);
    r->Put(core::TypeOf<TerrainCollider>(), &ComponentFactory::Attached<TerrainCollider>);
    r->Put(core::TypeOf<Rigidbody>(), &ComponentFactory::Attached<Rigidbody>);
    r->Put(core::TypeOf<CharacterController>(), &ComponentFactory::Attached<CharacterController>);
    r->Put(core::TypeOf<SpringJoint>(), &ComponentFactory::Attached<SpringJoint>);
    // UI components come in two tables, makers here and fields in the last loop below. The three
    // loops in between set both for each of their types.
    for (const auto& [type, make] : UiComponentTypes()) r->Put(*type, make);
    DeclareEngineFields(*r);
    // The fields are moved out of each declaration, since PutFields takes its list by value and
    // keeps the contents.
    for (auto& d : AudioComponentDeclarations()) {
      r->Put(*d.type, d.make);
      r->PutFields(*d.type, std::move(d.fields));
    }
    for (auto& d : EventSystemComponentDeclarations()) {
      r->Put(*d.type, d.make);
      r->PutFields(*d.type, std::move(d.fields));
    }
    for (auto& d : DropdownInputComponentDeclarations()) {
      r->Put(*d.type, d.make);
      r->PutFields(*d.type, std::move(d.fields));
    }
    // Runs last, so if a type was already given fields above, this list replaces the earlier one
    // whole.
    for (auto& [type, fields] : UiComponentFields()) r->PutFields(*type, std::move(fields));
    return r;
  }();
  return *registry;
}

}  // namespace

// Makes a type available to Add, or replaces the maker it has, engine types included. Both checks
// come before the registry is touched, so a rejected call changes nothing.
void ComponentFactory::Register(const core::TypeInfo& type, Make make) {
  if (!make) throw core::ArgumentError("a component type needs a maker");
  if (!type.IsSubclassOf(core::TypeOf<Component>()))
    throw core::ArgumentError(type.FullName() + " is not a component type");
  // The mutex is not taken here because Put locks it; holding it as well would lock a
  // non-recursive mutex twice.
  TheRegistry().Put(type, make);
}

// Returns the first type, in registration order, whose short or full name matches, or null. Bases
// are not looked at, so the name of a base class is found only if that class is registered itself.
const core::TypeInfo* ComponentFactory::Find(std::string_view typeName) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const Entry& e : r.entries)
    if (Named(*e.type, typeName)) return e.type;
  return nullptr;
}

// Looks up a maker by type name and runs it on the object; an unknown name is an ArgumentError,
// thrown before anything is attached.
std::shared_ptr<Component> ComponentFactory::Add(GameObject& gameObject, std::string_view typeName) {
  Make make = nullptr;
  {
    // The inner block releases the lock before the maker runs. If a maker added another component
    // or registered a type while the lock was held, the same thread would lock the mutex twice.
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const Entry& e : r.entries)
      if (Named(*e.type, typeName)) make = e.make;
  }
  // Register refuses null makers, which lets null stand for "not found" here.
  if (!make) throw core::ArgumentError("no component type named '" + std::string(typeName) + "' can be added");
  return make(gameObject);
}

// Asks for exactly this type: one derived from a registered type does not count unless it was
// registered too.
bool ComponentFactory::IsRegistered(const core::TypeInfo& type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  for (const Entry& e : r.entries)
    if (e.type == &type) return true;
  return false;
}

// Works as the overload by name does, but matches the TypeInfo address, so two types that share a
// short name cannot be confused.
std::shared_ptr<Component> ComponentFactory::Add(GameObject& gameObject, const core::TypeInfo& type) {
  Make make = nullptr;
  {
    // Again only the lookup is locked; the maker is copied out and called after the block.
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const Entry& e : r.entries)
      if (e.type == &type) make = e.make;
  }
  if (!make) throw core::ArgumentError(type.FullName() + " is not a registered component type");
  return make(gameObject);
}

// Sets the fields a component type keeps, replacing any earlier list of its own. The checks all
// come before PutFields, so an exception leaves the registered fields as they were. A base's field
// must not be repeated, since AllFields would then return the same name twice.
void ComponentFactory::DeclareFields(const core::TypeInfo& type, std::vector<SerializedField> fields) {
  // Component itself is accepted besides its subclasses; fields declared on it reach every
  // component type through AllFields.
  if (!type.IsSubclassOf(core::TypeOf<Component>()) && &type != &core::TypeOf<Component>())
    throw core::ArgumentError(type.FullName() + " is not a component type");
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // Starts at the base and not at the type, so declaring a type again does not clash with its own
  // former fields.
  FieldList inherited = type.BaseType() ? r.AllFields(*type.BaseType()) : FieldList{};
  for (size_t i = 0; i < fields.size(); ++i) {
    // An empty getter or setter is stopped at declaration, before anything could try to read or
    // write through it.
    if (!fields[i].get || !fields[i].set) throw core::ArgumentError("field '" + fields[i].name + "' needs both accessors");
    bool taken = false;
    // Comparing with earlier fields alone still finds every pair: with a, b, a, the third field
    // meets the first at i = 2, j = 0.
    for (size_t j = 0; j < i; ++j) taken = taken || fields[j].name == fields[i].name;
    for (const auto& f : inherited) taken = taken || f->name == fields[i].name;
    if (taken) throw core::ArgumentError(type.FullName() + " declares field '" + fields[i].name + "' twice");
  }
  r.PutFields(type, std::move(fields));
}

// Gives a type's fields, root base first, or an empty list when nothing in its chain declared any.
// The pointers share ownership, so the caller can go on using them after the lock is released and
// even after the type is declared again. The type needs no maker.
std::vector<std::shared_ptr<const SerializedField>> ComponentFactory::FieldsOf(const core::TypeInfo& type) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.AllFields(type);
}

// Returns the first live component, in the object's own order, whose type or one of its bases has
// the name, or null. The name Component therefore matches whichever live component comes first.
std::shared_ptr<Component> FindComponentByTypeName(const GameObject& gameObject, std::string_view typeName) {
  for (const auto& c : gameObject.components()) {
    // A destroyed component can still be in the list; skipping it lets a later live one match.
    if (c->IsDestroyed()) continue;
    // Unlike Find, this tests the bases as well, and it works for types that were not registered.
    for (const core::TypeInfo* t = &c->GetType(); t; t = t->BaseType())
      if (Named(*t, typeName)) return c;
  }
  return nullptr;
}

}  // namespace moon::engine
