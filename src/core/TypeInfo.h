// TypeInfo: the run-time type of a managed value: its names, base, kind
// flags, element and generic arguments, and the member tables that the
// binding declarations fill for reflection. TypeOf<T>() returns the one
// TypeInfo of T, so maps keyed by type use const TypeInfo*.
#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/Object.h"
#include "core/Variant.h"

namespace moon::core {

enum class TypeFlags : std::uint32_t {
  None = 0,
  ValueType = 1u << 0,  // copied by value; boxed when it must be an Object
  Enum = 1u << 1,
  Abstract = 1u << 2,
  Sealed = 1u << 3,  // Abstract | Sealed is a static class
  Interface = 1u << 4,
  Delegate = 1u << 5,
  Array = 1u << 6,
  ByRef = 1u << 7,
  Primitive = 1u << 8,
  GenericDefinition = 1u << 9,
  GenericParameter = 1u << 10,
};
constexpr TypeFlags operator|(TypeFlags a, TypeFlags b) {
  return static_cast<TypeFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr TypeFlags operator&(TypeFlags a, TypeFlags b) {
  return static_cast<TypeFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool HasFlag(TypeFlags set, TypeFlags flag) { return (set & flag) == flag; }

// --- Member tables ---------------------------------------------------------
// Invokers take the target (null for static members) and the arguments as a
// span, so by-ref parameters can be written back into their slots. They throw
// core exceptions on bad arguments.

struct ParameterInfo {
  std::string name{};
  const TypeInfo* type = nullptr;
  bool byRef = false;  // the slot holds the final value after the call
};

struct MethodInfo {
  using Invoker = std::function<Variant(const Variant& target, std::span<Variant> args)>;
  std::string name{};
  std::vector<ParameterInfo> parameters{};
  const TypeInfo* returnType = nullptr;  // TypeOf<void>() for none
  bool isStatic = false;
  bool isPublic = true;
  Invoker invoke{};
};

struct ConstructorInfo {
  using Invoker = std::function<Variant(std::span<Variant> args)>;
  std::vector<ParameterInfo> parameters{};
  bool isPublic = true;
  Invoker invoke{};
};

struct FieldInfo {
  using Getter = std::function<Variant(const Variant& target)>;
  using Setter = std::function<void(const Variant& target, const Variant& value)>;
  std::string name{};
  const TypeInfo* type = nullptr;
  bool isStatic = false;
  bool isPublic = true;
  Getter get{};
  Setter set{};  // empty for a read-only or constant field
  bool isConstant = false;  // a declared constant, not a read-only field
};

struct PropertyInfo {
  using Getter = std::function<Variant(const Variant& target, std::span<Variant> index)>;
  using Setter = std::function<void(const Variant& target, std::span<Variant> index, const Variant& value)>;
  std::string name{};
  const TypeInfo* type = nullptr;
  std::vector<ParameterInfo> indexParameters{};  // empty for a plain property
  bool isStatic = false;
  bool isPublic = true;
  Getter get{};  // empty when write-only
  Setter set{};  // empty when read-only
};

struct EnumEntry {
  std::string name{};
  std::int64_t value = 0;
};

// --- TypeInfo --------------------------------------------------------------

class TypeInfo final : public Object {
  MOON_OBJECT(TypeInfo)

  struct Desc {
    std::string name{};       // "Int32", "List`1", "Int32[]"
    std::string nameSpace{};  // "System"; empty for none
    const TypeInfo* base = nullptr;
    TypeFlags flags = TypeFlags::None;
    const TypeInfo* elementType = nullptr;  // arrays and by-ref types
    const TypeInfo* genericDefinition = nullptr;
    std::vector<const TypeInfo*> genericArguments{};
    const TypeInfo* enumUnderlyingType = nullptr;
    // The simple name of the code module (Assembly) the type belongs to;
    // empty: the element type's or generic definition's module, else the
    // default for the namespace (Assembly::DefaultNameFor).
    std::string assembly{};
  };

  // TypeInfos live for the process and are reached through shared_ptr, so
  // one can be handed to Lua like any other Object. Each one made here can
  // be found by full name in its module (Assembly::GetType).
  static std::shared_ptr<TypeInfo> Create(Desc desc);
  // A sealed value struct with base System.ValueType.
  static std::shared_ptr<TypeInfo> CreateValueType(std::string name, std::string nameSpace);
  // An enum with base System.Enum and its entries.
  static std::shared_ptr<TypeInfo> CreateEnum(std::string name, std::string nameSpace,
                                              const TypeInfo& underlying, std::vector<EnumEntry> entries);
  // A reference class.
  static std::shared_ptr<TypeInfo> CreateClass(std::string name, std::string nameSpace, const TypeInfo* base,
                                               TypeFlags flags = TypeFlags::None);

  explicit TypeInfo(Desc desc);
  TypeInfo(const TypeInfo&) = delete;
  TypeInfo& operator=(const TypeInfo&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Namespace() const { return nameSpace_; }
  // "System.Int32"; constructed generics add their arguments:
  // "System.Collections.Generic.List`1[System.Int32]".
  const std::string& FullName() const { return fullName_; }
  std::string ToString() const override { return fullName_; }
  // The simple name of its code module ("mscorlib", "UnityEngine", ...).
  const std::string& AssemblyName() const { return assemblyName_; }

  const TypeInfo* BaseType() const { return base_; }
  TypeFlags Flags() const { return flags_; }
  bool IsValueType() const { return HasFlag(flags_, TypeFlags::ValueType); }
  bool IsEnum() const { return HasFlag(flags_, TypeFlags::Enum); }
  bool IsAbstract() const { return HasFlag(flags_, TypeFlags::Abstract); }
  bool IsSealed() const { return HasFlag(flags_, TypeFlags::Sealed); }
  bool IsStatic() const { return IsAbstract() && IsSealed(); }
  bool IsInterface() const { return HasFlag(flags_, TypeFlags::Interface); }
  bool IsDelegate() const { return HasFlag(flags_, TypeFlags::Delegate); }
  bool IsArray() const { return HasFlag(flags_, TypeFlags::Array); }
  bool IsByRef() const { return HasFlag(flags_, TypeFlags::ByRef); }
  bool IsPrimitive() const { return HasFlag(flags_, TypeFlags::Primitive); }
  bool IsGenericTypeDefinition() const { return HasFlag(flags_, TypeFlags::GenericDefinition); }
  bool IsConstructedGenericType() const { return genericDefinition_ != nullptr; }
  bool IsGenericType() const { return IsGenericTypeDefinition() || IsConstructedGenericType(); }

  const TypeInfo* ElementType() const { return elementType_; }
  const TypeInfo* GenericDefinition() const { return genericDefinition_; }
  std::span<const TypeInfo* const> GenericArguments() const { return genericArguments_; }
  const TypeInfo* EnumUnderlyingType() const { return enumUnderlyingType_; }

  // Strictly derived from `other` through the base chain.
  bool IsSubclassOf(const TypeInfo& other) const;
  // A value of type `other` can be stored where this type is expected: the
  // same type, a subclass, or anything into System.Object.
  bool IsAssignableFrom(const TypeInfo& other) const;

  // The one array type of this element type ("Int32[]", base System.Array).
  const TypeInfo& MakeArrayType() const;
  // The one by-ref type ("Int32&").
  const TypeInfo& MakeByRefType() const;
  // The one instantiation of this generic definition with these arguments;
  // InvalidOperationError when this is no definition, ArgumentError when the
  // count differs from the arity after the '`' or an argument is null.
  const TypeInfo& MakeGenericType(std::span<const TypeInfo* const> arguments) const;
  const TypeInfo& MakeGenericType(std::initializer_list<const TypeInfo*> arguments) const {
    return MakeGenericType(std::span<const TypeInfo* const>(arguments.begin(), arguments.size()));
  }

  // Member tables, filled once at start-up on the main thread (through
  // MutableTypeOf) before anything reads them. Entries never move.
  const std::deque<MethodInfo>& Methods() const { return methods_; }
  const std::deque<ConstructorInfo>& Constructors() const { return constructors_; }
  const std::deque<FieldInfo>& Fields() const { return fields_; }
  const std::deque<PropertyInfo>& Properties() const { return properties_; }
  MethodInfo& AddMethod(MethodInfo method);
  ConstructorInfo& AddConstructor(ConstructorInfo constructor);
  FieldInfo& AddField(FieldInfo field);
  PropertyInfo& AddProperty(PropertyInfo property);
  // The first entry with this value; null when there is none.
  const EnumEntry* FindEnumEntry(std::int64_t value) const;
  const EnumEntry* FindEnumEntry(std::string_view name) const;

  // Roots without a C++ type of their own.
  static const TypeInfo& ValueTypeRoot();  // System.ValueType
  static const TypeInfo& EnumRoot();       // System.Enum
  static const TypeInfo& VoidType();       // System.Void, the return type of "no result"

 private:
  std::string name_;
  std::string nameSpace_;
  std::string fullName_;
  std::string assemblyName_;
  const TypeInfo* base_;
  TypeFlags flags_;
  const TypeInfo* elementType_;
  const TypeInfo* genericDefinition_;
  std::vector<const TypeInfo*> genericArguments_;
  const TypeInfo* enumUnderlyingType_;

  std::deque<MethodInfo> methods_;
  std::deque<ConstructorInfo> constructors_;
  std::deque<FieldInfo> fields_;
  std::deque<PropertyInfo> properties_;
  std::vector<EnumEntry> enumEntries_;

  // Derived types made on demand; each made once, then shared.
  mutable std::mutex derivedMutex_;
  mutable std::shared_ptr<TypeInfo> arrayType_;
  mutable std::shared_ptr<TypeInfo> byRefType_;
  mutable std::map<std::vector<const TypeInfo*>, std::shared_ptr<TypeInfo>> instantiations_;
};

// --- TypeOf ----------------------------------------------------------------
// A type names its TypeInfo in one of two ways:
//  - an Object subclass declares MOON_OBJECT(Self) and defines StaticType()
//    with MOON_DEFINE_TYPE (below);
//  - any other type (value structs, enums) declares, in its own namespace,
//      const moon::core::TypeInfo& MoonTypeOf(const T*);
//    found by argument-dependent lookup. The built-in types below do the same.

const TypeInfo& MoonTypeOf(const bool*);
const TypeInfo& MoonTypeOf(const std::int8_t*);
const TypeInfo& MoonTypeOf(const std::uint8_t*);
const TypeInfo& MoonTypeOf(const std::int16_t*);
const TypeInfo& MoonTypeOf(const std::uint16_t*);
const TypeInfo& MoonTypeOf(const std::int32_t*);
const TypeInfo& MoonTypeOf(const std::uint32_t*);
const TypeInfo& MoonTypeOf(const std::int64_t*);
const TypeInfo& MoonTypeOf(const std::uint64_t*);
const TypeInfo& MoonTypeOf(const float*);
const TypeInfo& MoonTypeOf(const double*);
const TypeInfo& MoonTypeOf(const char16_t*);
const TypeInfo& MoonTypeOf(const std::string*);
// A Variant slot can hold anything: System.Object.
const TypeInfo& MoonTypeOf(const Variant*);

template <class T>
concept DeclaresObjectType = requires {
  typename T::MoonTypeSelf;
  { T::StaticType() } -> std::same_as<const TypeInfo&>;
} && std::is_same_v<typename T::MoonTypeSelf, T>;

template <class T>
concept DeclaresTypeOf = requires(const T* p) {
  { MoonTypeOf(p) } -> std::same_as<const TypeInfo&>;
};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// True when TypeOf<T>() compiles.
template <class T>
concept HasTypeInfo =
    std::is_void_v<std::remove_cvref_t<T>> || IsSharedPtr<std::remove_cvref_t<T>>::value ||
    DeclaresObjectType<std::remove_cvref_t<T>> || std::is_integral_v<std::remove_cvref_t<T>> ||
    DeclaresTypeOf<std::remove_cvref_t<T>>;

template <class T>
const TypeInfo& TypeOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_void_v<U>) {
    return TypeInfo::VoidType();
  } else if constexpr (IsSharedPtr<U>::value) {
    return TypeOf<typename U::element_type>();
  } else if constexpr (DeclaresObjectType<U>) {
    return U::StaticType();
  } else if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool> && !std::is_same_v<U, char16_t>) {
    // long and long long are distinct C++ types of one managed type.
    if constexpr (std::is_signed_v<U>) {
      if constexpr (sizeof(U) == 1) return MoonTypeOf(static_cast<const std::int8_t*>(nullptr));
      else if constexpr (sizeof(U) == 2) return MoonTypeOf(static_cast<const std::int16_t*>(nullptr));
      else if constexpr (sizeof(U) == 4) return MoonTypeOf(static_cast<const std::int32_t*>(nullptr));
      else return MoonTypeOf(static_cast<const std::int64_t*>(nullptr));
    } else {
      if constexpr (sizeof(U) == 1) return MoonTypeOf(static_cast<const std::uint8_t*>(nullptr));
      else if constexpr (sizeof(U) == 2) return MoonTypeOf(static_cast<const std::uint16_t*>(nullptr));
      else if constexpr (sizeof(U) == 4) return MoonTypeOf(static_cast<const std::uint32_t*>(nullptr));
      else return MoonTypeOf(static_cast<const std::uint64_t*>(nullptr));
    }
  } else if constexpr (DeclaresTypeOf<U>) {
    return MoonTypeOf(static_cast<const U*>(nullptr));
  } else {
    static_assert(sizeof(U) == 0,
                  "no TypeInfo for this type: declare MOON_OBJECT(T) in the class or MoonTypeOf(const T*) beside it");
  }
}

namespace detail {

template <class Base>
const TypeInfo* DeclaredBaseType() {
  if constexpr (std::is_void_v<Base>) return nullptr;
  else return &Base::StaticType();
}

template <std::same_as<TypeFlags>... Flags>
constexpr TypeFlags CombineFlags(Flags... flags) {
  return (TypeFlags::None | ... | flags);
}

}  // namespace detail

// For the binding declarations that fill member tables at start-up.
template <class T>
TypeInfo& MutableTypeOf() {
  // Every TypeInfo is created non-const (TypeInfo::Create), so this is sound.
  return const_cast<TypeInfo&>(TypeOf<T>());
}

}  // namespace moon::core

// Defines Self::StaticType(), declared by MOON_OBJECT(Self), as the one class
// type with these names, base and flags, made on first use. Write it in the
// class's namespace, in its .cpp; a class without a .cpp puts `inline` before
// it in its header.
//   MOON_DEFINE_TYPE(Transform, "UnityEngine", Component, Sealed)
//   MOON_DEFINE_TYPE(IEnumerator, "System.Collections", core::Object, Interface | Abstract)
// The base is the C++ class whose type is the base (void for none); the
// flags are TypeFlags names, none for a plain class. The type is named after
// the class; MOON_DEFINE_NAMED_TYPE names it otherwise.
#define MOON_DEFINE_TYPE(Self, nameSpace, Base, ...) \
  MOON_DEFINE_NAMED_TYPE(Self, #Self, nameSpace, Base __VA_OPT__(, ) __VA_ARGS__)

#define MOON_DEFINE_NAMED_TYPE(Self, name, nameSpace, Base, ...)                              \
  const ::moon::core::TypeInfo& Self::StaticType() {                                          \
    static const auto type = ::moon::core::TypeInfo::CreateClass(                              \
        name, nameSpace, ::moon::core::detail::DeclaredBaseType<Base>(), [] {                  \
          using enum ::moon::core::TypeFlags;                                                  \
          return ::moon::core::detail::CombineFlags(__VA_ARGS__);                              \
        }());                                                                                  \
    return *type;                                                                              \
  }
