/*
 * Builds run-time type descriptors and answers subclass and assignability questions about them.
 * The factories go through Create, which constructs the TypeInfo and passes it to Assembly; the
 * constructor works out the full name and module name from the parts it is given. Root, primitive
 * and string types sit in function-local statics, while array, by-ref and generic types are cached
 * inside the type they derive from, under derivedMutex_. Repeated requests therefore yield the
 * same address, and the type tests compare pointers instead of names.
 */
#include "core/TypeInfo.h"

#include <charconv>

#include "core/Array.h"
#include "core/Assembly.h"
#include "core/Exception.h"

namespace moon::core {

namespace {

// Composes the name recursively from the full names of the parts, so an array of Int32 arrays
// becomes "System.Int32[][]". The array and by-ref cases return early because the element's full
// name already holds the namespace and any generic arguments. A generic type lists its arguments
// without spaces, as in "System.Collections.Generic.Dictionary`2[System.String,System.Int32]".
std::string MakeFullName(const TypeInfo::Desc& desc) {
  if (desc.elementType && HasFlag(desc.flags, TypeFlags::Array)) return desc.elementType->FullName() + "[]";
  if (desc.elementType && HasFlag(desc.flags, TypeFlags::ByRef)) return desc.elementType->FullName() + "&";
  std::string full = desc.nameSpace.empty() ? desc.name : desc.nameSpace + "." + desc.name;
  if (!desc.genericArguments.empty()) {
    full += '[';
    for (std::size_t i = 0; i < desc.genericArguments.size(); ++i) {
      if (i > 0) full += ',';
      full += desc.genericArguments[i]->FullName();
    }
    full += ']';
  }
  return full;
}

// The arity a generic definition's name declares after its '`'; 0 if none.
std::size_t DeclaredArity(const std::string& name) {
  // The search runs from the end, so with several ticks the last one counts: "Outer`1+Inner`2"
  // gives 2.
  auto tick = name.rfind('`');
  if (tick == std::string::npos) return 0;
  std::size_t arity = 0;
  auto [end, error] = std::from_chars(name.data() + tick + 1, name.data() + name.size(), arity);
  // Digits must run to the end of the name. "List`1" gives 1, but "List`1x" and "List`" give 0, as
  // does a number too large for size_t.
  if (error != std::errc() || end != name.data() + name.size()) return 0;
  return arity;
}

std::shared_ptr<TypeInfo> Primitive(const char* name) {
  return TypeInfo::Create({.name = name,
                           .nameSpace = "System",
                           .base = &TypeInfo::ValueTypeRoot(),
                           .flags = TypeFlags::ValueType | TypeFlags::Primitive | TypeFlags::Sealed});
}

}  // namespace

TypeInfo::TypeInfo(Desc desc)
    : name_(std::move(desc.name)),
      nameSpace_(std::move(desc.nameSpace)),
      base_(desc.base),
      flags_(desc.flags),
      elementType_(desc.elementType),
      genericDefinition_(desc.genericDefinition),
      genericArguments_(std::move(desc.genericArguments)),
      enumUnderlyingType_(desc.enumUnderlyingType) {
  // The initializers have already moved the strings and arguments out of desc, so the name is
  // built from a second Desc that copies the members. Reading desc.name here would see a
  // moved-from string.
  Desc names{.name = name_,
             .nameSpace = nameSpace_,
             .flags = flags_,
             .elementType = elementType_,
             .genericArguments = genericArguments_};
  fullName_ = MakeFullName(names);
  // An explicit module wins. Otherwise a derived type follows its element type or definition,
  // which keeps Int32[] in the same module as Int32; the namespace default is the last resort.
  if (!desc.assembly.empty()) {
    assemblyName_ = std::move(desc.assembly);
  } else if (elementType_) {
    assemblyName_ = elementType_->AssemblyName();
  } else if (genericDefinition_) {
    assemblyName_ = genericDefinition_->AssemblyName();
  } else {
    assemblyName_ = Assembly::DefaultNameFor(nameSpace_);
  }
}

std::shared_ptr<TypeInfo> TypeInfo::Create(Desc desc) {
  // Registration needs a shared_ptr, so it happens here and not in the constructor. A TypeInfo
  // constructed directly would not be passed to Assembly.
  auto type = std::make_shared<TypeInfo>(std::move(desc));
  Assembly::AddType(type);
  return type;
}

std::shared_ptr<TypeInfo> TypeInfo::CreateValueType(std::string name, std::string nameSpace) {
  return Create({.name = std::move(name),
                 .nameSpace = std::move(nameSpace),
                 .base = &ValueTypeRoot(),
                 .flags = TypeFlags::ValueType | TypeFlags::Sealed});
}

std::shared_ptr<TypeInfo> TypeInfo::CreateEnum(std::string name, std::string nameSpace, const TypeInfo& underlying,
                                               std::vector<EnumEntry> entries) {
  auto type = Create({.name = std::move(name),
                      .nameSpace = std::move(nameSpace),
                      .base = &EnumRoot(),
                      .flags = TypeFlags::ValueType | TypeFlags::Enum | TypeFlags::Sealed,
                      .enumUnderlyingType = &underlying});
  // Desc has no room for entries, so they are stored once the type exists. Their order is kept,
  // and it decides which name a shared value resolves to.
  type->enumEntries_ = std::move(entries);
  return type;
}

std::shared_ptr<TypeInfo> TypeInfo::CreateClass(std::string name, std::string nameSpace, const TypeInfo* base,
                                                TypeFlags flags) {
  return Create({.name = std::move(name), .nameSpace = std::move(nameSpace), .base = base, .flags = flags});
}

MOON_DEFINE_NAMED_TYPE(TypeInfo, "Type", "System", Object)

const TypeInfo& TypeInfo::ValueTypeRoot() {
  // A function-local static is built on first call, so types defined in other source files can use
  // this root during their own start-up, whatever the initialization order. EnumRoot relies on
  // this to get its base.
  static const auto type = CreateClass("ValueType", "System", &Object::StaticType(), TypeFlags::Abstract);
  return *type;
}

const TypeInfo& TypeInfo::EnumRoot() {
  static const auto type = CreateClass("Enum", "System", &ValueTypeRoot(), TypeFlags::Abstract);
  return *type;
}

const TypeInfo& TypeInfo::VoidType() {
  static const auto type = Create({.name = "Void",
                                   .nameSpace = "System",
                                   .base = &ValueTypeRoot(),
                                   .flags = TypeFlags::ValueType | TypeFlags::Sealed});
  return *type;
}

bool TypeInfo::IsSubclassOf(const TypeInfo& other) const {
  // The walk starts at the base, so a type is not a subclass of itself. A type without a base,
  // such as a by-ref type, is a subclass of nothing.
  for (const TypeInfo* t = base_; t; t = t->base_) {
    if (t == &other) return true;
  }
  return false;
}

bool TypeInfo::IsAssignableFrom(const TypeInfo& other) const {
  if (this == &other) return true;
  // This must come before the Object test; otherwise Int32& would be accepted where an Object is
  // expected. A by-ref type matches only itself.
  if (other.IsByRef() || IsByRef()) return false;
  if (this == &Object::StaticType()) return true;
  if (other.IsSubclassOf(*this)) return true;
  // Arrays of reference types are covariant in their element type.
  if (IsArray() && other.IsArray() && elementType_ && other.elementType_ && !elementType_->IsValueType() &&
      !other.elementType_->IsValueType()) {
    // Recursion handles nested arrays. Object[] accepts String[] and also Int32[][], whose
    // elements are arrays and thus references, but not Int32[], whose elements are values.
    return elementType_->IsAssignableFrom(*other.elementType_);
  }
  return false;
}

const TypeInfo& TypeInfo::MakeArrayType() const {
  // The lock is held across Create so that two threads cannot both make the type. The mutex is not
  // recursive, so nothing called from here may ask this same TypeInfo for another derived type.
  // Other TypeInfos have their own mutex.
  std::lock_guard lock(derivedMutex_);
  if (!arrayType_) {
    // The short name grows from name_, while MakeFullName uses the element's full name. For a
    // constructed List`1 of Int32, Name is "List`1[]" but FullName ends in
    // "List`1[System.Int32][]".
    arrayType_ = Create({.name = name_ + "[]",
                         .nameSpace = nameSpace_,
                         .base = &ArrayBase::StaticType(),
                         .flags = TypeFlags::Array,
                         .elementType = this});
  }
  return *arrayType_;
}

const TypeInfo& TypeInfo::MakeByRefType() const {
  std::lock_guard lock(derivedMutex_);
  if (!byRefType_) {
    byRefType_ =
        Create({.name = name_ + "&", .nameSpace = nameSpace_, .flags = TypeFlags::ByRef, .elementType = this});
  }
  return *byRefType_;
}

// Arguments are checked before the lock is taken and before the map is touched, so a rejected call
// leaves no empty slot behind.
const TypeInfo& TypeInfo::MakeGenericType(std::span<const TypeInfo* const> arguments) const {
  if (!IsGenericTypeDefinition()) throw InvalidOperationError(fullName_ + " is not a generic type definition");
  if (arguments.size() != DeclaredArity(name_)) {
    throw ArgumentError(fullName_ + " takes " + std::to_string(DeclaredArity(name_)) + " type arguments, got " +
                        std::to_string(arguments.size()));
  }
  for (const TypeInfo* argument : arguments) {
    if (!argument) throw ArgumentError("null type argument for " + fullName_);
  }
  std::vector<const TypeInfo*> key(arguments.begin(), arguments.end());
  std::lock_guard lock(derivedMutex_);
  // The key is the ordered list of argument addresses, so swapping two different arguments gives
  // another type. The map copies the key on insertion, which is why key can be moved into the Desc
  // below.
  auto& slot = instantiations_[key];
  if (!slot) {
    // The instantiation inherits the definition's base and flags except GenericDefinition. If that
    // bit stayed, the result would pass for a definition and accept type arguments again.
    slot = Create({.name = name_,
                   .nameSpace = nameSpace_,
                   .base = base_,
                   .flags = static_cast<TypeFlags>(static_cast<std::uint32_t>(flags_) &
                                                   ~static_cast<std::uint32_t>(TypeFlags::GenericDefinition)),
                   .genericDefinition = this,
                   .genericArguments = std::move(key)});
  }
  return *slot;
}

// Nothing checks for an existing name, so overloads sit side by side in the order added. The deque
// keeps the returned reference valid when more are appended.
MethodInfo& TypeInfo::AddMethod(MethodInfo method) { return methods_.emplace_back(std::move(method)); }
ConstructorInfo& TypeInfo::AddConstructor(ConstructorInfo constructor) {
  return constructors_.emplace_back(std::move(constructor));
}
FieldInfo& TypeInfo::AddField(FieldInfo field) { return fields_.emplace_back(std::move(field)); }
PropertyInfo& TypeInfo::AddProperty(PropertyInfo property) { return properties_.emplace_back(std::move(property)); }

const EnumEntry* TypeInfo::FindEnumEntry(std::int64_t value) const {
  // Entries are scanned in declaration order, so with A = 1 and B = 1 the value 1 finds A.
  for (const EnumEntry& entry : enumEntries_) {
    if (entry.value == value) return &entry;
  }
  return nullptr;
}

const EnumEntry* TypeInfo::FindEnumEntry(std::string_view name) const {
  // The match is exact and case-sensitive.
  for (const EnumEntry& entry : enumEntries_) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// The pointer parameter only selects the overload and is never read; TypeOf passes null. Each
// expansion holds its own static, giving one TypeInfo per C++ type.
#define MOON_PRIMITIVE_TYPE(CppType, Name)           \
  const TypeInfo& MoonTypeOf(const CppType*) {       \
    static const auto type = Primitive(Name);         \
    return *type;                                     \
  }
MOON_PRIMITIVE_TYPE(bool, "Boolean")
MOON_PRIMITIVE_TYPE(std::int8_t, "SByte")
MOON_PRIMITIVE_TYPE(std::uint8_t, "Byte")
MOON_PRIMITIVE_TYPE(std::int16_t, "Int16")
MOON_PRIMITIVE_TYPE(std::uint16_t, "UInt16")
MOON_PRIMITIVE_TYPE(std::int32_t, "Int32")
MOON_PRIMITIVE_TYPE(std::uint32_t, "UInt32")
MOON_PRIMITIVE_TYPE(std::int64_t, "Int64")
MOON_PRIMITIVE_TYPE(std::uint64_t, "UInt64")
MOON_PRIMITIVE_TYPE(float, "Single")
MOON_PRIMITIVE_TYPE(double, "Double")
MOON_PRIMITIVE_TYPE(char16_t, "Char")
#undef MOON_PRIMITIVE_TYPE

const TypeInfo& MoonTypeOf(const std::string*) {
  // String is a class, not a value type, so String[] takes part in array covariance.
  static const auto type = TypeInfo::CreateClass("String", "System", &Object::StaticType(), TypeFlags::Sealed);
  return *type;
}

const TypeInfo& MoonTypeOf(const Variant*) { return Object::StaticType(); }

}  // namespace moon::core
