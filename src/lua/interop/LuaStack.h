// LuaStack: how C++ values cross a Lua stack. The To readers convert
// whatever they find and never raise an argument error; the Check readers
// accept only what fits the expected type and otherwise throw LuaError with
// the auxiliary library's argument error ("bad argument #2 to 'f' (number
// expected, got table)"), which the bound function's guard (LuaGuard)
// raises in Lua. The pushes place exactly one value: one userdata per live
// object (reused through the native core's weak cache), engine value types
// as the base script's tables, 64-bit integers through the native
// int64/uint64 types. The conversion of each C++ type is LuaConvert<T>; the
// named functions of the simple types forward to it.
//
// Objects resolve through the object registry and the maps of the state's
// own LuaContext, so two VMs never see each other's objects. Main thread
// only.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <lua.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/Array.h"
#include "core/Object.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "engine/EngineObject.h"
#include "engine/TrackedReference.h"
#include "lua/interop/EngineValueTypes.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaContext.h"
#include "lua/interop/ObjectRegistry.h"

namespace moon::core {
class Delegate;
}  // namespace moon::core

namespace moon::engine {
class IEnumerator;
}  // namespace moon::engine

namespace moon::lua {

class LuaRef;
class LuaFunctionRef;
class LuaTableRef;
class LuaThreadRef;
class LuaByteString;
class LuaNamedObject;

class LuaStack {
 public:
  LuaStack() = delete;

  // ---- Numbers, booleans, 64-bit integers (LuaConvert) -------------------------------
  // A number or a numeric string.
  static double CheckNumber(lua_State* L, int pos);
  // A boolean, or nil read as false; no truthiness of other values.
  static bool CheckBoolean(lua_State* L, int pos);
  // An int64 userdata, a number, or a decimal or "0x" string.
  static std::int64_t CheckInt64(lua_State* L, int pos);

  // ---- Strings and buffers ---------------------------------------------------------
  // A string or number as its bytes; a userdata holding a string (or an
  // empty slot: none); none for anything else. A userdata holding another
  // class throws InvalidCastError.
  static std::optional<std::string> ToString(lua_State* L, int pos);
  // A string or number; nil as none; a userdata that holds a string.
  static std::optional<std::string> CheckString(lua_State* L, int pos);
  // CheckString without the copy: the bytes stay valid while the value stays
  // on the stack.
  static std::optional<std::string_view> CheckStringView(lua_State* L, int pos);
  // A string or number (its UTF-16 units / its bytes, copied with zero
  // bytes kept), nil as null, or a userdata holding such an array.
  static std::shared_ptr<core::Array<char16_t>> CheckCharBuffer(lua_State* L, int pos);
  static std::shared_ptr<core::ByteArray> CheckByteBuffer(lua_State* L, int pos);

  // ---- Objects -----------------------------------------------------------------------
  // The object a userdata (or peer proxy table) stands for; null for any
  // other value and for an empty slot.
  static std::shared_ptr<core::Object> ToObject(lua_State* L, int pos);
  // Nil (as null) unless `type` is a value type; an object userdata holding
  // null or an object of `type` or a type assignable to it.
  static std::shared_ptr<core::Object> CheckObject(lua_State* L, int pos, const core::TypeInfo& type);
  template <class T>
  requires std::is_base_of_v<core::Object, T>
  static std::shared_ptr<T> CheckObject(lua_State* L, int pos) {
    const core::TypeInfo& type = core::TypeOf<T>();
    bool exact = false;
    core::Object* object = CheckObjectPtr(L, pos, type, &exact);
    return Downcast<T>(L, pos, type, object, exact);
  }
  // CheckObject (CheckUnityObject for engine classes) without a reference:
  // for the object a bound member is called on, which its registry entry
  // keeps alive while the userdata is on the stack, unless something
  // retires or replaces that entry (ObjectRegistry::Destroy, Replace).
  template <class T>
  requires std::is_base_of_v<core::Object, T>
  static T* CheckObjectRaw(lua_State* L, int pos) {
    const core::TypeInfo& type = core::TypeOf<T>();
    if (T* object = PeekExactObject<T>(L, pos, type)) return object;
    bool exact = false;
    if constexpr (std::is_base_of_v<engine::EngineObject, T> || std::is_base_of_v<engine::TrackedReference, T>) {
      core::Object* object = CheckUnityObjectCore(L, pos, type, &exact);
      return DowncastRaw<T>(L, pos, type, object, exact);
    } else {
      core::Object* object = CheckObjectPtr(L, pos, type, &exact);
      return DowncastRaw<T>(L, pos, type, object, exact);
    }
  }
  // CheckObjectRaw that never raises: null wherever the check would not
  // simply pass (nil, an empty slot, a destroyed engine object, another
  // type), for callers that then take the checked path for its error.
  template <class T>
  requires std::is_base_of_v<core::Object, T>
  // `metatable`, when not null, is the value's metatable as lua_topointer
  // gives it, which the caller has at hand.
  static T* TryObjectRaw(lua_State* L, int pos, const void* metatable = nullptr) {
    const core::TypeInfo& type = core::TypeOf<T>();
    bool exact = false;
    constexpr bool liveOnly = std::is_base_of_v<engine::EngineObject, T> || std::is_base_of_v<engine::TrackedReference, T>;
    if (T* fast = PeekExactObject<T>(L, pos, type, metatable)) return fast;
    core::Object* object = TryObjectPtr(L, pos, type, liveOnly, &exact);
    if (!object) return nullptr;
    if (exact) return static_cast<T*>(object);
    return dynamic_cast<T*>(object);
  }
  // Nil; a userdata holding a live engine object of `type` or a subclass;
  // null for an empty slot. A destroyed object is an argument error.
  static std::shared_ptr<engine::EngineObject> CheckUnityObject(lua_State* L, int pos, const core::TypeInfo& type);
  template <class T>
  requires std::is_base_of_v<engine::EngineObject, T>
  static std::shared_ptr<T> CheckUnityObject(lua_State* L, int pos) {
    return CheckLiveObject<T>(L, pos);
  }
  // The same for the engine's tracked references: one that tracks nothing
  // any more (equal to null) is an argument error.
  static std::shared_ptr<engine::TrackedReference> CheckTrackedReference(lua_State* L, int pos,
                                                                         const core::TypeInfo& type);
  template <class T>
  requires std::is_base_of_v<engine::TrackedReference, T>
  static std::shared_ptr<T> CheckTrackedReference(lua_State* L, int pos) {
    return CheckLiveObject<T>(L, pos);
  }

  // ---- Lua functions, tables and threads ----------------------------------------------
  // The state's cached handle of the value (one more holder: release it
  // once); null for nil and for a state without a runtime. The caller has
  // tested the type.
  static std::shared_ptr<LuaFunctionRef> ToLuaFunction(lua_State* L, int pos);
  static std::shared_ptr<LuaTableRef> ToLuaTable(lua_State* L, int pos);
  static std::shared_ptr<LuaThreadRef> ToLuaThread(lua_State* L, int pos);
  // Nil gives null; anything but the kind (an absent argument included) is
  // an argument error.
  static std::shared_ptr<LuaFunctionRef> CheckLuaFunction(lua_State* L, int pos);
  static std::shared_ptr<LuaTableRef> CheckLuaTable(lua_State* L, int pos);
  static std::shared_ptr<LuaThreadRef> CheckLuaThread(lua_State* L, int pos);
  // CheckLuaFunction for a holder that keeps the handle as an object.
  static std::shared_ptr<core::Object> CheckLuaFunctionObject(lua_State* L, int pos);

  // ---- Engine value types (LuaConvert) ------------------------------------------------
  // Read through the base script's Get functions, without a tag test.
  static engine::Vector3 ToVector3(lua_State* L, int pos);
  static engine::Vector2 ToVector2(lua_State* L, int pos);
  static engine::Vector4 ToVector4(lua_State* L, int pos);
  static engine::Quaternion ToQuaternion(lua_State* L, int pos);
  static engine::Color ToColor(lua_State* L, int pos);
  // A LayerMask table or a plain number.
  static engine::LayerMask ToLayerMask(lua_State* L, int pos);
  // Through the state's cached unpackers; a Lua error there throws LuaError.
  // The stack is left as it was.
  static engine::Ray ToRay(lua_State* L, int pos);
  static engine::Bounds ToBounds(lua_State* L, int pos);

  // A table whose value-type tag matches; otherwise an argument error that
  // names the expected type and the tag found.
  static engine::Vector3 CheckVector3(lua_State* L, int pos);
  static engine::Quaternion CheckQuaternion(lua_State* L, int pos);
  static engine::Vector2 CheckVector2(lua_State* L, int pos);
  static engine::Color CheckColor(lua_State* L, int pos);
  static engine::Vector4 CheckVector4(lua_State* L, int pos);
  static engine::Ray CheckRay(lua_State* L, int pos);
  static engine::Bounds CheckBounds(lua_State* L, int pos);
  static engine::LayerMask CheckLayerMask(lua_State* L, int pos);

  // ---- Variants ------------------------------------------------------------------------
  // Any value as a Variant: numbers as double, light userdata as a boxed
  // IntPtr, int64 userdata as Int64, tables by their tag (ToVarTable),
  // functions, tables and threads as handles, object userdata as objects.
  static core::Variant ToVarObject(lua_State* L, int pos);
  // A number converted to `type` (LuaTypeCheck::ChangeType); anything else
  // as ToVarObject.
  static core::Variant ToVarObjectAs(lua_State* L, int pos, const core::TypeInfo& type);
  // A tagged table as its boxed engine value, a plain one as a table
  // handle; null for Touch, RaycastHit and unknown tags.
  static core::Variant ToVarTable(lua_State* L, int pos);
  // The value checked against `type` and boxed as a value of it.
  static core::Variant CheckVariant(lua_State* L, int pos, const core::TypeInfo& type);

  // ---- Generic self ------------------------------------------------------------------------
  // The object at `pos` (the method's self) when its type is constructed from
  // `definition`; a nil or non-object self throws NullReferenceError.
  static std::shared_ptr<core::Object> CheckGenericObject(lua_State* L, int pos, const core::TypeInfo& definition);
  // ... with its first type argument / its first two.
  static std::pair<std::shared_ptr<core::Object>, const core::TypeInfo*> CheckGenericObject1(
      lua_State* L, int pos, const core::TypeInfo& definition);
  static std::tuple<std::shared_ptr<core::Object>, const core::TypeInfo*, const core::TypeInfo*> CheckGenericObject2(
      lua_State* L, int pos, const core::TypeInfo& definition);

  // ---- Parameter lists (null for a count below 1) ----------------------------------------
  static std::shared_ptr<core::Array<core::Variant>> CheckParamsObject(lua_State* L, int start, int count);
  // Array<std::string> holds no null: a nil element reads as "".
  static std::shared_ptr<core::Array<std::string>> ToParamsString(lua_State* L, int start, int count);
  static std::shared_ptr<core::Array<std::string>> CheckParamsString(lua_State* L, int start, int count);
  static std::shared_ptr<core::Array<bool>> CheckParamsBool(lua_State* L, int start, int count);
  static std::shared_ptr<core::Array<char16_t>> ToParamsChar(lua_State* L, int start, int count);
  static std::shared_ptr<core::Array<char16_t>> CheckParamsChar(lua_State* L, int start, int count);

  // ---- Type tests (overload selection; nothing is converted) --------------------------
  // Object accepts everything; other types by the Lua type of the value. A
  // missing value or a thread throws LuaError for any other type.
  static bool CheckType(lua_State* L, const core::TypeInfo& type, int pos);
  template <class T>
  static bool CheckType(lua_State* L, int pos) {
    return CheckType(L, core::TypeOf<T>(), pos);
  }
  // Positions pos, pos+1, ... against the types in order; false at the
  // first mismatch. (The CheckTypes2 ... CheckTypes10 of every arity.)
  template <class... T>
  static bool CheckTypes(lua_State* L, int pos) {
    int i = pos;
    return (CheckType(L, core::TypeOf<T>(), i++) && ...);
  }
  static bool CheckTypes(lua_State* L, int pos, std::initializer_list<const core::TypeInfo*> types) {
    return CheckTypesArray(L, pos, std::span<const core::TypeInfo* const>(types.begin(), types.size()));
  }
  static bool CheckTypesArray(lua_State* L, int start, std::span<const core::TypeInfo* const> types);
  // Object or a count of 0 or less: true; else every position of the list.
  static bool CheckParamsType(lua_State* L, const core::TypeInfo& type, int start, int count);

  // ---- Argument counts -------------------------------------------------------------------
  // LuaError naming the actual count when the stack does not hold n values.
  static void CheckArgsCount(lua_State* L, int n) {
    const int top = ::lua_gettop(L);
    if (top != n) ThrowArgsCount(nullptr, top);
  }
  static void CheckArgsCountNamed(lua_State* L, const char* method, int n) {
    const int top = ::lua_gettop(L);
    if (top != n) ThrowArgsCount(method ? method : "?", top);
  }

  // ---- Others ------------------------------------------------------------------------------
  // A boxed number as a double: floating kinds and every integer kind, the
  // character's code; 0 for any other value; null throws NullReferenceError.
  static double NumberToDouble(const core::Variant& value);
  // After a bound method changed a copied value-type self: the userdata at
  // `pos` now stands for `value`. Nothing when it is no object userdata.
  static void SetBack(lua_State* L, int pos, std::shared_ptr<core::Object> value);
  // Retires the registry entry of the object userdata at position 1.
  static int DestroySelf(lua_State* L);

  // ---- Object pushes --------------------------------------------------------------------
  // The object's live userdata, else a new index and userdata with
  // `metatableRef`. The object must not be null; a metatable reference of
  // 0 or less throws LuaError before anything is registered.
  static void PushUserData(lua_State* L, const std::shared_ptr<core::Object>& object, std::int32_t metatableRef);
  // Always a new index and userdata (value types that have no transfer of
  // their own, fresh objects); nil for null.
  static void PushNewObject(lua_State* L, const std::shared_ptr<core::Object>& object);
  // With the run-time type's metatable, else its lazy registration, else
  // the nearest registered base. Null throws NullReferenceError.
  static void PushByRuntimeType(lua_State* L, const std::shared_ptr<core::Object>& object);
  static void PushByLazyType(lua_State* L, const std::shared_ptr<core::Object>& object, const core::TypeInfo& type);
  // Nil for null and for an object equal to null (a destroyed engine object).
  static void PushAliveObject(lua_State* L, const std::shared_ptr<core::Object>& object);
  static void PushUnityObject(lua_State* L, const std::shared_ptr<engine::EngineObject>& object);
  template <class T>
  requires std::is_base_of_v<engine::EngineObject, T>
  static void PushUnityObject(lua_State* L, const std::shared_ptr<T>& object) {
    PushUnityObject(L, std::static_pointer_cast<engine::EngineObject>(object));
  }
  // Nil for null and for a tracked reference equal to null.
  static void PushTrackedReference(lua_State* L, const std::shared_ptr<engine::TrackedReference>& object);
  template <class T>
  requires std::is_base_of_v<engine::TrackedReference, T>
  static void PushTrackedReference(lua_State* L, const std::shared_ptr<T>& object) {
    PushTrackedReference(L, std::static_pointer_cast<engine::TrackedReference>(object));
  }
  // With the context's common metatables of arrays, type objects, delegates,
  // enumerators (when the run-time type has none) and LuaNamedObject; nil
  // for null.
  static void PushCommonObjectA(lua_State* L, const std::shared_ptr<core::ArrayBase>& array);
  static void PushCommonObjectB(lua_State* L, const core::TypeInfo* type);
  static void PushWithBaseMetaC(lua_State* L, const std::shared_ptr<core::Delegate>& function);
  static void PushWithOwnOrBaseMetaE(lua_State* L, const std::shared_ptr<engine::IEnumerator>& enumerator);
  static void PushWithBaseMetaF(lua_State* L, const std::shared_ptr<LuaNamedObject>& event);
  // An enumeration value, interned in the state's type map so equal values
  // share one userdata; nil for a value without a type.
  static void PushObject(lua_State* L, const core::EnumValue& value);
  // Always a new index and userdata, with the object's own class metatable
  // (or the context's holder metatable once one is set).
  template <class T>
  requires std::is_base_of_v<core::Object, T>
  static void PushNewUserData(lua_State* L, const std::shared_ptr<T>& value) {
    PushNewUserDataCore(L, std::static_pointer_cast<core::Object>(value));
  }
  // The registry value behind the handle; nil for null, released or unset.
  static void PushLuaRef(lua_State* L, const LuaRef* ref);

  // ---- Value pushes (LuaConvert) -------------------------------------------------------
  static void PushVector3(lua_State* L, const engine::Vector3& v);
  static void PushVector2(lua_State* L, const engine::Vector2& v);
  static void PushVector4(lua_State* L, const engine::Vector4& v);
  static void PushQuaternion(lua_State* L, const engine::Quaternion& q);
  static void PushColor(lua_State* L, const engine::Color& c);
  static void PushLayerMask(lua_State* L, const engine::LayerMask& mask);
  // The base script's constructors, called protected: Ray(direction,
  // origin), Bounds(centre, size). A Lua error throws LuaError.
  static void PushRay(lua_State* L, const engine::Ray& ray);
  static void PushBounds(lua_State* L, const engine::Bounds& bounds);
  // All fields: collider, distance, normal, point, rigid body, transform.
  static void PushRaycastHit(lua_State* L, const engine::RaycastHit& hit);
  // Bits 1 collider, 2 normal, 4 point, 8 rigid body, 16 transform; a
  // clear bit passes nil (the distance always goes).
  static void PushRaycastHitFields(lua_State* L, const engine::RaycastHit& hit, int mask);
  static void PushTouch(lua_State* L, const engine::Touch& touch);
  // Finger id, position (bit 2), raw position (bit 4), delta (bit 1), time
  // delta, tap count, phase.
  static void PushTouchFields(lua_State* L, const engine::Touch& touch, int mask);
  // All bytes as one Lua string, zeros kept; nil for null. The byte string
  // refuses more than LuaApi::MaxLStringLength bytes with LuaError.
  static void PushByteString(lua_State* L, const LuaByteString* bytes);
  static void PushByteArray(lua_State* L, const core::ByteArray* bytes);
  // Any value by its run-time type.
  static void PushVarObject(lua_State* L, const core::Variant& value);

  // ---- Shared with the binding code ------------------------------------------------------
  // The registry of the state's context; LuaError when none is attached.
  static ObjectRegistry& Registry(lua_State* L);
  // The metatable reference for pushing an object of `type`: its own, else
  // its lazy registration's, else the nearest registered base's.
  static std::int32_t MetatableFor(lua_State* L, const core::TypeInfo& type);
  // Runs a lazy registrar under the error trampoline and returns the ".ref"
  // of the class it left; LuaError (with the reported C++ error as inner
  // error) when it fails. The stack is left as it was.
  static std::int32_t RunTypeRegistrar(lua_State* L, lua_CFunction registrar);
  // Pushes the base script's cached function in `slot` of the state's
  // context; nil before the VM started.
  static void PushValueTypeFunction(lua_State* L, std::int32_t LuaValueTypeFunctions::*slot);

 private:
  // An object of T or a subclass that is not equal to null; nil gives null.
  template <class T>
  static std::shared_ptr<T> CheckLiveObject(lua_State* L, int pos) {
    const core::TypeInfo& type = core::TypeOf<T>();
    bool exact = false;
    core::Object* object = CheckUnityObjectCore(L, pos, type, &exact);
    return Downcast<T>(L, pos, type, object, exact);
  }
  [[noreturn, gnu::cold]] static void ThrowArgsCount(const char* method, int actual);
  [[noreturn, gnu::cold]] static void ThrowNoRegistry();
  [[noreturn, gnu::cold]] static void ThrowDowncast(lua_State* L, int pos, const core::TypeInfo& type,
                                                    const core::Object& object);

  // The object the checks accept (null for nil or an empty slot); throws
  // the argument error otherwise. No reference count traffic.
  // `exact`, when given, tells whether the object's run-time type is `type`.
  static core::Object* CheckObjectPtr(lua_State* L, int pos, const core::TypeInfo& type, bool* exact = nullptr);
  // What both checks start with: the object behind the value (null for nil
  // where `type` allows it, and for an empty slot), else the argument error.
  static core::Object* CheckedObjectAt(lua_State* L, int pos, const core::TypeInfo& type);
  static engine::EngineObject* CheckUnityObjectPtr(lua_State* L, int pos, const core::TypeInfo& type);
  // CheckUnityObjectPtr without the cast to EngineObject, for callers that
  // cast to their own class anyway.
  static core::Object* CheckUnityObjectCore(lua_State* L, int pos, const core::TypeInfo& type, bool* exact = nullptr);
  static core::Object* TryObjectPtr(lua_State* L, int pos, const core::TypeInfo& type, bool engineObject, bool* exact);
  // The object of the userdata at `pos` when its metatable is a class
  // metatable the registry has already verified (see
  // ObjectRegistry::IsKnownClassMetatable), read inline; null whenever that
  // shortcut does not apply, and callers take the full check. A caller
  // that holds the value's metatable passes it (lua_topointer), else null.
  [[gnu::always_inline]] static core::Object* PeekVerifiedObject(lua_State* L, int pos, const void* metatable) {
    LuaContext* context = LuaContext::Find(L);
    ObjectRegistry* registry = context ? context->Objects() : nullptr;
    if (!registry) return nullptr;
    void* data = ::lua_touserdata(L, pos);
    if (!data) return nullptr;
    if (!metatable) {
      if (!::lua_getmetatable(L, pos)) return nullptr;
      metatable = ::lua_topointer(L, -1);
      ::lua_settop(L, -2);
    }
    if (!registry->IsKnownClassMetatable(metatable) || ::lua_objlen(L, pos) != sizeof(std::int32_t)) return nullptr;
    std::int32_t index;
    std::memcpy(&index, data, sizeof index);
    return registry->PeekObject(index);
  }
  // The common case of the self and object checks, decided inline: a live
  // object of exactly `type`. Null for everything else, which the full
  // check then accepts or reports.
  template <class T>
  [[gnu::always_inline]] static T* PeekExactObject(lua_State* L, int pos, const core::TypeInfo& type,
                                                   const void* metatable = nullptr) {
    core::Object* object = PeekVerifiedObject(L, pos, metatable);
    if (!object || &object->GetType() != &type) return nullptr;
    if constexpr (std::is_base_of_v<engine::EngineObject, T> || std::is_base_of_v<engine::TrackedReference, T>) {
      if (object->IsNullEquivalent()) return nullptr;
    }
    return static_cast<T*>(object);
  }
  template <class T, class U>
  static T* DowncastRaw(lua_State* L, int pos, const core::TypeInfo& type, U* object, bool exact) {
    if (!object) return nullptr;
    // The exact class (or a subclass that declares no type of its own).
    if (exact) return static_cast<T*>(object);
    T* cast = dynamic_cast<T*>(object);
    if (!cast) ThrowDowncast(L, pos, type, *object);
    return cast;
  }
  template <class T, class U>
  static std::shared_ptr<T> Downcast(lua_State* L, int pos, const core::TypeInfo& type, U* object) {
    return Downcast<T>(L, pos, type, object, object && &object->GetType() == &type);
  }
  template <class T, class U>
  static std::shared_ptr<T> Downcast(lua_State* L, int pos, const core::TypeInfo& type, U* object, bool exact) {
    T* cast = DowncastRaw<T>(L, pos, type, object, exact);
    if (!cast) return nullptr;
    return std::shared_ptr<T>(object->shared_from_this(), cast);
  }
  static void PushNewUserDataCore(lua_State* L, const std::shared_ptr<core::Object>& value);
  // The object's live userdata, when there is one, pushed; else false.
  static bool PushCachedUserData(lua_State* L, ObjectRegistry& registry, const core::Object* object) {
    std::int32_t index;
    return registry.TryGetIndex(object, index) && LuaApi::PushUserDataIndex(L, index);
  }
  static void PushBoxed(lua_State* L, const std::shared_ptr<core::Object>& object);

  // ==== Arrays and typed parameter lists (bodies in LuaStackArrays.h) ======================
 public:
  // An array argument: nil gives null; an array userdata gives the array
  // itself (T[] or a covariant subtype of the same C++ class); a Lua
  // sequence (raw t[1], t[2], ... up to the first nil) gives a new array
  // of its elements, each tested with CheckType against T. Anything else,
  // an absent argument and a sequence with one unfit element included, is
  // an argument error naming the array type. A table walk leaves one copy
  // of the table on the stack (bound functions reset their stack).
  // T: std::shared_ptr of an Object class, std::string, core::Variant
  // (object[]), engine value structs, enums.
  template <class T>
  static std::shared_ptr<core::Array<T>> CheckArray(lua_State* L, int pos);
  // Elements must be Lua numbers, converted to T (ChangeType); the error
  // names the readable array type ("int[]").
  template <class T>
  static std::shared_ptr<core::Array<T>> CheckNumberArray(lua_State* L, int pos);
  static std::shared_ptr<core::Array<bool>> CheckBoolArray(lua_State* L, int pos);
  // A null element (an empty userdata slot) reads as "".
  static std::shared_ptr<core::Array<std::string>> CheckStringArray(lua_State* L, int pos);
  // Positions start .. start+count-1 as T; null for a count below 1.
  // CheckParams reads each with CheckVariant, ToParams with ToVarObject;
  // the Number variants read Lua numbers (ToParamsNumber: 0 for anything
  // else) converted to T.
  template <class T>
  static std::shared_ptr<core::Array<T>> CheckParams(lua_State* L, int start, int count);
  template <class T>
  static std::shared_ptr<core::Array<T>> ToParams(lua_State* L, int start, int count);
  template <class T>
  static std::shared_ptr<core::Array<T>> CheckParamsNumber(lua_State* L, int start, int count);
  template <class T>
  static std::shared_ptr<core::Array<T>> ToParamsNumber(lua_State* L, int start, int count);
};

}  // namespace moon::lua

#include "lua/interop/LuaStackArrays.h"
#include "lua/interop/LuaConvert.h"
