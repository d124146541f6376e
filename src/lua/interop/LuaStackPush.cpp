// The pushing side of LuaStack: objects as userdata (one per live object),
// value types through the base script's constructors, variants by their
// run-time type.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/Array.h"
#include "core/Boxed.h"
#include "core/Delegate.h"
#include "core/Exception.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/scene/Transform.h"
#include "lua/interop/IntPtr.h"
#include "lua/interop/LuaByteString.h"
#include "lua/interop/LuaContext.h"
#include "lua/interop/LuaError.h"
#include "lua/interop/LuaNamedObject.h"
#include "lua/interop/LuaStack.h"
#include "lua/interop/LuaTopGuard.h"
#include "lua/interop/LuaTypeCheck.h"
#include "lua/interop/TypeNameUtil.h"

namespace moon::lua {

using core::TypeInfo;
using core::TypeOf;
using core::Variant;

namespace {

constexpr const char* kNoMetatableFormat = "no class metatable is registered for %s";
constexpr const char* kForeignRef = "the Lua reference belongs to another Lua state";

// Runs the constructor pushed below its `args` arguments for one result; on
// a Lua error the stack goes back to `top` and LuaError carries the message.
void CallConstructor(lua_State* L, int top, int args) {
  // lua_pcall removes the function and its arguments in both cases, leaving one result on success
  // or one error value on failure.
  if (::lua_pcall(L, args, 1, 0) == 0) return;
  const char* message = ::lua_tostring(L, -1);
  // Copies the message before the stack is cut back, because the pointer belongs to a Lua string
  // that may be collected once it is popped. lua_tostring gives null for an error value such as a
  // table, hence the substitute text.
  std::string text = message ? message : "(error object is not a string)";
  ::lua_settop(L, top);
  throw LuaError(text, nullptr, 2);
}

// The result points into the box, so it is valid only while the object lives. It is null when the
// box holds some other type, which lets callers use it as a type test and a read in one.
template <class T>
const T* BoxedValue(const core::Object& object) {
  auto* box = dynamic_cast<const core::Boxed<T>*>(&object);
  return box ? &box->value : nullptr;
}

// The metatable reference in `slot` of the state's common class metatables;
// 0 without a context.
std::int32_t CommonMetatable(lua_State* L, std::int32_t LuaClassMetatables::*slot) {
  // The slot is a pointer to member, so one lookup serves all the common metatables. Callers treat
  // 0 like any other reference that is not positive: no metatable.
  const LuaContext* context = LuaContext::Find(L);
  return context ? context->Metatables().*slot : 0;
}

}  // namespace

// ---- Metatables -----------------------------------------------------------------------------

std::int32_t LuaStack::RunTypeRegistrar(lua_State* L, lua_CFunction registrar) {
  LuaTopGuard guard(L);
  LuaContext* context = LuaContext::Find(L);
  // Cleared before the call so that the error taken after a failure cannot be one left over from
  // earlier work.
  if (context) context->ClearLastError();
  LuaApi::bridge_push_managed_function(L, registrar);
  // The number of results is left open because a registrar may return nothing; the comparison of
  // tops below tells the cases apart.
  if (::lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
    const char* message = ::lua_tostring(L, -1);
    std::string text = message ? message : "(error object is not a string)";
    ::lua_settop(L, guard.Top());
    throw LuaError(text, LuaError::TakeLastError(L), 2);
  }
  // Takes the metatable reference of the last value the registrar returned. With no result it
  // gives -1, and callers then look for a fallback.
  return ::lua_gettop(L) > guard.Top() ? ::bridge_get_metatable_ref(L, -1) : -1;
}

// Tries three sources in order: the reference already registered, the one made by running the
// type's pending registrar, and the registered fallback for a miss. Callers must test for a
// positive result, since -1 comes back without a context.
std::int32_t LuaStack::MetatableFor(lua_State* L, const TypeInfo& type) {
  LuaContext* context = LuaContext::Find(L);
  if (!context) return -1;
  std::int32_t reference = context->Types().GetMetaReference(&type);
  if (reference > 0) return reference;
  if (lua_CFunction registrar = context->Types().GetPreModule(&type)) {
    reference = RunTypeRegistrar(L, registrar);
    if (reference > 0) return reference;
  }
  // Also reached when a registrar ran but yielded no usable reference.
  return context->Types().GetMissMetaReference(&type);
}

// When nil stands in for the function, the protected call in CallConstructor fails, so the caller
// gets a LuaError and a restored stack, not a half-built value.
void LuaStack::PushValueTypeFunction(lua_State* L, std::int32_t LuaValueTypeFunctions::*slot) {
  const LuaContext* context = LuaContext::Find(L);
  const std::int32_t reference = context ? context->ValueTypes().*slot : 0;
  // Reference 0 would read the registry's free-list slot: nil stands in.
  if (reference > 0) {
    ::lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
  } else {
    ::lua_pushnil(L);
  }
}

// ---- Object pushes --------------------------------------------------------------------------

void LuaStack::PushUserData(lua_State* L, const std::shared_ptr<core::Object>& object, std::int32_t metatableRef) {
  ObjectRegistry& registry = Registry(L);
  // The lookup comes before the metatable test: an object that already has a live userdata is
  // pushed as that same userdata, which keeps identity in Lua, and needs no valid reference.
  if (PushCachedUserData(L, registry, object.get())) return;
  if (metatableRef <= 0) {
    // Without a class metatable the userdata would get no "__gc", and its
    // index would never return to the registry.
    char message[512];
    // snprintf cuts a very long type name to fit the buffer, so the message stays terminated.
    std::snprintf(message, sizeof message, kNoMetatableFormat,
                  TypeNameUtil::GetTypeName(object->GetType()).c_str());
    throw LuaError(message, nullptr, 2);
  }
  // The registry takes the object first, and the index it returns is what the new userdata
  // carries.
  LuaApi::NewUserData(L, metatableRef, registry.AddObject(object));
}

// Makes a new userdata without looking for a live one, so pushing the same object twice gives two
// userdata. PushUserData is the variant that reuses them.
void LuaStack::PushNewObject(lua_State* L, const std::shared_ptr<core::Object>& object) {
  if (!object) {
    ::lua_pushnil(L);
    return;
  }
  const std::int32_t reference = MetatableFor(L, object->GetType());
  // Checked before AddObject, so a failed push leaves no entry behind in the registry.
  if (reference <= 0) {
    char message[512];
    std::snprintf(message, sizeof message, kNoMetatableFormat,
                  TypeNameUtil::GetTypeName(object->GetType()).c_str());
    throw LuaError(message, nullptr, 2);
  }
  LuaApi::NewUserData(L, reference, Registry(L).AddObject(object));
}

void LuaStack::PushNewUserDataCore(lua_State* L, const std::shared_ptr<core::Object>& value) {
  if (!value) {
    ::lua_pushnil(L);
    return;
  }
  // The value goes under the shared metatable of the "out" slot, not that of its own type. Only
  // when this slot is empty does the type's own metatable serve, through PushNewObject.
  const std::int32_t holder = CommonMetatable(L, &LuaClassMetatables::out);
  if (holder <= 0) {
    PushNewObject(L, value);
    return;
  }
  LuaApi::NewUserData(L, holder, Registry(L).AddObject(value));
}

void LuaStack::PushByRuntimeType(lua_State* L, const std::shared_ptr<core::Object>& object) {
  // Null is an error here, not nil, so callers that may hold null must deal with it first, as the
  // push functions below do.
  if (!object) throw core::NullReferenceError("PushByRuntimeType of a null object");
  // The live userdata needs no metatable: look for it first.
  ObjectRegistry& registry = Registry(L);
  if (PushCachedUserData(L, registry, object.get())) return;
  const TypeInfo& type = object->GetType();
  const LuaContext* context = LuaContext::Find(L);
  // Reads only what is registered already. Running a registrar is left to PushByLazyType, which
  // keeps the common path short.
  const std::int32_t reference = context ? context->Types().GetMetaReference(&type) : -1;
  if (reference > 0) {
    LuaApi::NewUserData(L, reference, registry.AddObject(object));
    return;
  }
  PushByLazyType(L, object, type);
}

// Handles a type with no registered metatable yet. Unlike PushNewObject, it pushes nil when
// nothing can be found, and does not throw.
void LuaStack::PushByLazyType(lua_State* L, const std::shared_ptr<core::Object>& object, const TypeInfo& type) {
  LuaContext* context = LuaContext::Find(L);
  std::int32_t reference = -1;
  if (!context) {
    // No maps: nothing to push the object with.
  } else if (lua_CFunction registrar = context->Types().GetPreModule(&type)) {
    reference = RunTypeRegistrar(L, registrar);
  }
  // Covers both a type without a registrar and a registrar that gave no positive reference.
  if (context && reference <= 0) reference = context->Types().GetMissMetaReference(&type);
  if (reference <= 0) {
    ::lua_pushnil(L);
    return;
  }
  PushUserData(L, object, reference);
}

void LuaStack::PushAliveObject(lua_State* L, const std::shared_ptr<core::Object>& object) {
  if (core::IsNull(object)) {
    ::lua_pushnil(L);
    return;
  }
  PushByRuntimeType(L, object);
}

void LuaStack::PushUnityObject(lua_State* L, const std::shared_ptr<engine::EngineObject>& object) {
  // A destroyed engine object can still be held by a shared_ptr. It is pushed as nil, so a nil
  // test in a script also covers destruction.
  if (!object || object->IsDestroyed()) {
    ::lua_pushnil(L);
    return;
  }
  PushByRuntimeType(L, object);
}

void LuaStack::PushTrackedReference(lua_State* L, const std::shared_ptr<engine::TrackedReference>& object) {
  // Goes through the type's own equality, not a bare pointer test, to decide what counts as null.
  if (engine::TrackedReference::op_Equality(object.get(), nullptr)) {
    ::lua_pushnil(L);
    return;
  }
  PushByRuntimeType(L, object);
}

void LuaStack::PushCommonObjectA(lua_State* L, const std::shared_ptr<core::ArrayBase>& array) {
  if (!array) {
    ::lua_pushnil(L);
    return;
  }
  // All arrays share one metatable whatever their element type. If it is missing, PushUserData
  // throws unless the array already has a live userdata.
  PushUserData(L, array, CommonMetatable(L, &LuaClassMetatables::array));
}

void LuaStack::PushCommonObjectB(lua_State* L, const TypeInfo* type) {
  if (!type) {
    ::lua_pushnil(L);
    return;
  }
  // Every TypeInfo is made by TypeInfo::Create, so shared ownership exists.
  auto object = std::const_pointer_cast<core::Object>(type->shared_from_this());
  // The const was dropped above only because the registry holds non-const objects. The push goes
  // through the cache, so a type that is already live in Lua keeps its userdata.
  PushUserData(L, object, CommonMetatable(L, &LuaClassMetatables::type));
}

void LuaStack::PushWithBaseMetaC(lua_State* L, const std::shared_ptr<core::Delegate>& function) {
  if (!function) {
    ::lua_pushnil(L);
    return;
  }
  PushUserData(L, function, CommonMetatable(L, &LuaClassMetatables::delegate));
}

void LuaStack::PushWithOwnOrBaseMetaE(lua_State* L, const std::shared_ptr<engine::IEnumerator>& enumerator) {
  if (!enumerator) {
    ::lua_pushnil(L);
    return;
  }
  const LuaContext* context = LuaContext::Find(L);
  // A metatable registered for the concrete enumerator class comes first, so its own members stay
  // reachable. No registrar is run here; the shared enumerator metatable serves in its place.
  std::int32_t reference = context ? context->Types().GetMetaReference(&enumerator->GetType()) : -1;
  if (reference <= 0) reference = CommonMetatable(L, &LuaClassMetatables::enumerator);
  PushUserData(L, enumerator, reference);
}

void LuaStack::PushWithBaseMetaF(lua_State* L, const std::shared_ptr<LuaNamedObject>& event) {
  if (!event) {
    ::lua_pushnil(L);
    return;
  }
  PushUserData(L, event, CommonMetatable(L, &LuaClassMetatables::event));
}

void LuaStack::PushObject(lua_State* L, const core::EnumValue& value) {
  LuaContext* context = LuaContext::Find(L);
  // An enum value without a type cannot be matched to an object, so it becomes nil.
  if (!context || !value.type) {
    ::lua_pushnil(L);
    return;
  }
  // The context supplies the object for this value, and the userdata cache is keyed by that
  // object, not by the caller's copy of the value.
  PushUserData(L, context->Types().GetEnumObject(value), context->Metatables().enumeration);
}

void LuaStack::PushLuaRef(lua_State* L, const LuaRef* ref) {
  if (!ref) {
    ::lua_pushnil(L);
    return;
  }
  const LuaContext* context = LuaContext::Find(L);
  // Without a runtime on this state the handle can only be another state's.
  if (!context || !context->Runtime()) throw LuaError(kForeignRef, nullptr, 2);
  context->Runtime()->PushHandle(L, ref);
}

// ---- Value pushes ---------------------------------------------------------------------------

void LuaStack::PushRay(lua_State* L, const engine::Ray& ray) {
  // Taken before the function is pushed, so a failed constructor also removes everything this push
  // added.
  const int top = ::lua_gettop(L);
  PushValueTypeFunction(L, &LuaValueTypeFunctions::packRay);
  // Argument order is a contract with the script constructor: direction goes first, then origin.
  PushVector3(L, ray.direction);
  PushVector3(L, ray.origin);
  CallConstructor(L, top, 2);
}

void LuaStack::PushBounds(lua_State* L, const engine::Bounds& bounds) {
  const int top = ::lua_gettop(L);
  PushValueTypeFunction(L, &LuaValueTypeFunctions::packBounds);
  PushVector3(L, bounds.center);
  // The second argument is the full size, computed by size(), and follows the center.
  PushVector3(L, bounds.size());
  CallConstructor(L, top, 2);
}

void LuaStack::PushRaycastHitFields(lua_State* L, const engine::RaycastHit& hit, int mask) {
  // The mask picks the optional fields: 1 collider, 2 normal, 4 point, 8 rigidbody, 16 transform;
  // distance is always sent. A field left out still takes its place as nil, so the argument count
  // stays at 6. Mask 6 gives nil, distance, normal, point, nil, nil.
  const int top = ::lua_gettop(L);
  PushValueTypeFunction(L, &LuaValueTypeFunctions::packRaycastHit);
  if (mask & 1) {
    // Goes through the engine object push, so a collider that is null or destroyed arrives as nil,
    // just as if its bit were clear.
    PushUnityObject(L, hit.collider);
  } else {
    ::lua_pushnil(L);
  }
  ::lua_pushnumber(L, hit.distance);
  if (mask & 2) {
    PushVector3(L, hit.normal);
  } else {
    ::lua_pushnil(L);
  }
  if (mask & 4) {
    PushVector3(L, hit.point);
  } else {
    ::lua_pushnil(L);
  }
  if (mask & 8) {
    PushUnityObject(L, hit.rigidbody);
  } else {
    ::lua_pushnil(L);
  }
  if (mask & 16) {
    PushUnityObject(L, hit.transform);
  } else {
    ::lua_pushnil(L);
  }
  CallConstructor(L, top, 6);
}

void LuaStack::PushTouchFields(lua_State* L, const engine::Touch& touch, int mask) {
  // Only the three vectors depend on the mask: 1 deltaPosition, 2 position, 4 rawPosition. The
  // bits do not follow the argument order, so mask 1 sends the finger id, nil, nil, deltaPosition
  // and then the three numbers that are always present.
  const int top = ::lua_gettop(L);
  PushValueTypeFunction(L, &LuaValueTypeFunctions::packTouch);
  ::lua_pushnumber(L, touch.fingerId);
  if (mask & 2) {
    PushVector2(L, touch.position);
  } else {
    ::lua_pushnil(L);
  }
  if (mask & 4) {
    PushVector2(L, touch.rawPosition);
  } else {
    ::lua_pushnil(L);
  }
  if (mask & 1) {
    PushVector2(L, touch.deltaPosition);
  } else {
    ::lua_pushnil(L);
  }
  ::lua_pushnumber(L, touch.deltaTime);
  ::lua_pushnumber(L, touch.tapCount);
  ::lua_pushnumber(L, static_cast<int>(touch.phase));
  // One result, like every push (the constructor may return more).
  CallConstructor(L, top, 7);
}

void LuaStack::PushByteString(lua_State* L, const LuaByteString* bytes) {
  if (!bytes) {
    ::lua_pushnil(L);
    return;
  }
  const core::ByteArray* array = bytes->Bytes().get();
  // A wrapper without an array is an empty string, whereas a null wrapper is nil.
  if (!array) {
    ::lua_pushlstring(L, "", 0);
    return;
  }
  const std::vector<std::uint8_t>& items = array->Items();
  const std::size_t size = items.size();
  // Beyond int32 the length is reported as just over the limit.
  const auto length = static_cast<std::int32_t>(
      size > static_cast<std::size_t>(LuaApi::MaxLStringLength) ? LuaApi::MaxLStringLength + 1u : size);
  // The view covers the array's own memory with an explicit size, so zero bytes inside it do not
  // end the string.
  LuaApi::PushLString(L, std::string_view(reinterpret_cast<const char*>(items.data()), size), length);
}

void LuaStack::PushByteArray(lua_State* L, const core::ByteArray* bytes) {
  if (!bytes) {
    ::lua_pushnil(L);
    return;
  }
  // This pushes the bytes as a Lua string. To hand the array itself to Lua as an object, use
  // PushCommonObjectA.
  const std::vector<std::uint8_t>& items = bytes->Items();
  ::lua_pushlstring(L, reinterpret_cast<const char*>(items.data()), items.size());
}

// ---- Variants ------------------------------------------------------------------------------

void LuaStack::PushBoxed(lua_State* L, const std::shared_ptr<core::Object>& object) {
  // The object must not be null, since it is dereferenced at once; PushVarObject filters out
  // null-equivalent values before it gets here.
  const core::Object& o = *object;
  const TypeInfo& type = o.GetType();
  if (type.IsValueType()) {
    // Types are compared by address, which relies on one TypeInfo per type. If the type matches
    // but the box does not hold the expected C++ value, control falls to the struct tests below
    // and at last to PushNewObject.
    if (&type == &TypeOf<bool>()) {
      if (const bool* b = BoxedValue<bool>(o)) {
        ::lua_pushboolean(L, *b ? 1 : 0);
        return;
      }
    } else if (type.IsEnum()) {
      // Enums are tested before the primitive branch, so they reach Lua as enum objects and not as
      // plain numbers.
      if (const core::EnumValue* e = BoxedValue<core::EnumValue>(o)) {
        PushObject(L, *e);
      } else {
        // An enum box of another kind cannot be interned by value.
        PushUserData(L, object, CommonMetatable(L, &LuaClassMetatables::enumeration));
      }
      return;
    } else if (&type == &TypeOf<std::int64_t>()) {
      // The 64-bit integers must be caught before the primitive branch, because a double is exact
      // only up to 2^53: 9007199254740993 would arrive as 9007199254740992.
      if (const std::int64_t* v = BoxedValue<std::int64_t>(o)) {
        ::bridge_int64_push(L, *v);
        return;
      }
    } else if (&type == &TypeOf<std::uint64_t>()) {
      if (const std::uint64_t* v = BoxedValue<std::uint64_t>(o)) {
        ::bridge_uint64_push(L, *v);
        return;
      }
    } else if (type.IsPrimitive()) {
      ::lua_pushnumber(L, NumberToDouble(Variant(object)));
      return;
    }
    // Each test is an exact cast to one box type, so at most one can match and their order does
    // not affect the result.
    if (const auto* v = BoxedValue<engine::Vector3>(o)) return PushVector3(L, *v);
    if (const auto* v = BoxedValue<engine::Quaternion>(o)) return PushQuaternion(L, *v);
    if (const auto* v = BoxedValue<engine::Vector2>(o)) return PushVector2(L, *v);
    if (const auto* v = BoxedValue<engine::Vector4>(o)) return PushVector4(L, *v);
    if (const auto* v = BoxedValue<engine::Color>(o)) return PushColor(L, *v);
    // 31 is 1+2+4+8+16, so all five optional fields are sent.
    if (const auto* v = BoxedValue<engine::RaycastHit>(o)) return PushRaycastHitFields(L, *v, 31);
    // 7 is 1+2+4, so all three vectors are sent.
    if (const auto* v = BoxedValue<engine::Touch>(o)) return PushTouchFields(L, *v, 7);
    if (const auto* v = BoxedValue<engine::Ray>(o)) return PushRay(L, *v);
    if (const auto* v = BoxedValue<engine::Bounds>(o)) return PushBounds(L, *v);
    if (const auto* v = BoxedValue<engine::LayerMask>(o)) return PushLayerMask(L, *v);
    // Other value types get a fresh userdata on each push, even when the same box is pushed again.
    PushNewObject(L, object);
    return;
  }

  // From here on the object is a reference type. The order of the tests matters where a class
  // could satisfy several of them, since the first match decides the metatable.
  if (auto array = std::dynamic_pointer_cast<core::ArrayBase>(object)) return PushCommonObjectA(L, array);
  if (const std::string* text = BoxedValue<std::string>(o)) {
    LuaApi::PushString(L, std::string_view(*text));
    return;
  }
  if (const LuaContext* context = LuaContext::Find(L); context && context->Runtime()) {
    // A Lua reference goes back through its runtime's handle push and is not wrapped as an
    // ordinary object.
    if (const LuaRef* ref = context->Runtime()->AsHandle(o)) return PushLuaRef(L, ref);
  }
  // Comes before the delegate and enumerator tests, so an engine object that also implements
  // IEnumerator still gets the check for destruction.
  if (auto engineObject = std::dynamic_pointer_cast<engine::EngineObject>(object)) {
    return PushUnityObject(L, engineObject);
  }
  if (auto tracked = std::dynamic_pointer_cast<engine::TrackedReference>(object)) {
    return PushTrackedReference(L, tracked);
  }
  // The static_cast rests on this exact type comparison; a subclass would not match and would go
  // on to the later tests.
  if (&type == &LuaByteString::StaticType()) return PushByteString(L, static_cast<const LuaByteString*>(&o));
  if (auto function = std::dynamic_pointer_cast<core::Delegate>(object)) return PushWithBaseMetaC(L, function);
  if (auto enumerator = std::dynamic_pointer_cast<engine::IEnumerator>(object)) {
    return PushWithOwnOrBaseMetaE(L, enumerator);
  }
  if (&type == &LuaNamedObject::StaticType()) {
    return PushWithBaseMetaF(L, std::static_pointer_cast<LuaNamedObject>(object));
  }
  // A TypeInfo is itself an object, so a type held in a variant reaches Lua under the shared type
  // metatable.
  if (&type == &LuaTypeCheck::TypeObjectClass()) {
    return PushCommonObjectB(L, static_cast<const TypeInfo*>(&o));
  }
  // Whatever is left is pushed by its run-time type, which may run a registrar and may end in nil.
  PushAliveObject(L, object);
}

void LuaStack::PushVarObject(lua_State* L, const Variant& value) {
  // Must come before the switch: the Object case passes its pointer to PushBoxed, which does not
  // accept null.
  if (value.IsNullEquivalent()) {
    ::lua_pushnil(L);
    return;
  }
  switch (value.Kind()) {
    case core::VariantKind::Boolean:
      ::lua_pushboolean(L, value.Get<bool>() ? 1 : 0);
      return;
    case core::VariantKind::Enum:
      PushObject(L, value.Get<core::EnumValue>());
      return;
    // Kept apart from the default case for the same reason as in PushBoxed: a double would lose
    // the low bits of large values.
    case core::VariantKind::Int64:
      ::bridge_int64_push(L, value.Get<std::int64_t>());
      return;
    case core::VariantKind::UInt64:
      ::bridge_uint64_push(L, value.Get<std::uint64_t>());
      return;
    case core::VariantKind::String:
      LuaApi::PushString(L, std::string_view(value.Get<std::string>()));
      return;
    // A byte array goes to Lua as an array userdata and not as a string, so it keeps its identity
    // as an object.
    case core::VariantKind::Bytes:
      PushCommonObjectA(L, value.Get<std::shared_ptr<core::ByteArray>>());
      return;
    case core::VariantKind::Object:
      PushBoxed(L, value.Get<std::shared_ptr<core::Object>>());
      return;
    // A character arrives in Lua as its numeric code, not as a one-letter string.
    default:  // the other numbers and characters
      ::lua_pushnumber(L, NumberToDouble(value));
      return;
  }
}

}  // namespace moon::lua
