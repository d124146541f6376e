/*
 * Finds members of a TypeInfo and then calls, reads or writes them. Methods, properties and fields
 * are collected by name and flags from the type upwards through its bases, while constructors come
 * from the type alone. Where argument types are given, Fits drops the candidates that cannot take
 * them and MostSpecific picks among the rest. A Get lookup without a match returns an empty
 * result, and a tie throws AmbiguousMatchError. A result pairs the member with its owner type,
 * which the second half uses to check targets and word its errors before running the member's
 * stored function.
 */
#include "lua/runtime/ReflectionLookup.h"

#include <array>
#include <cctype>
#include <string>

#include "core/Object.h"
#include "lua/interop/LuaTypeCheck.h"
#include "lua/runtime/ReflectionTypes.h"

namespace moon::lua {

namespace {

using core::TypeInfo;
using core::Variant;
using Signature = std::vector<const TypeInfo*>;

// Locking the weak pointer gives null, not an exception, for a type no shared_ptr owns. MemberText
// and TargetFor therefore accept a null owner.
std::shared_ptr<const TypeInfo> Shared(const TypeInfo& type) {
  return std::static_pointer_cast<const TypeInfo>(type.weak_from_this().lock());
}

// ---- Primitive widening (the binder's conversions that lose nothing) ---------------

enum Primitive { kBool, kChar, kSByte, kByte, kInt16, kUInt16, kInt32, kUInt32, kInt64, kUInt64, kSingle, kDouble };

// The order of this table must match the Primitive enum, because the index serves both as row and
// as bit number in kWidening. Types are compared by address; -1 means not one of these primitives.
int PrimitiveIndex(const TypeInfo& type) {
  static const std::array<const TypeInfo*, 12> types = {
      &core::TypeOf<bool>(),          &core::TypeOf<char16_t>(),      &core::TypeOf<std::int8_t>(),
      &core::TypeOf<std::uint8_t>(),  &core::TypeOf<std::int16_t>(),  &core::TypeOf<std::uint16_t>(),
      &core::TypeOf<std::int32_t>(),  &core::TypeOf<std::uint32_t>(), &core::TypeOf<std::int64_t>(),
      &core::TypeOf<std::uint64_t>(), &core::TypeOf<float>(),         &core::TypeOf<double>()};
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] == &type) return static_cast<int>(i);
  }
  return -1;
}

// Sets one bit per target: Bits({kSingle, kDouble}) is 1 << 10 | 1 << 11, which is 3072.
constexpr unsigned Bits(std::initializer_list<int> targets) {
  unsigned bits = 0;
  for (int target : targets) bits |= 1u << target;
  return bits;
}

// Row: the source primitive; bits: the primitives it widens to.
constexpr std::array<unsigned, 12> kWidening = {
    0,                                                                          // Boolean
    Bits({kUInt16, kInt32, kUInt32, kInt64, kUInt64, kSingle, kDouble}),        // Char
    Bits({kInt16, kInt32, kInt64, kSingle, kDouble}),                           // SByte
    Bits({kChar, kInt16, kUInt16, kInt32, kUInt32, kInt64, kUInt64, kSingle, kDouble}),  // Byte
    Bits({kInt32, kInt64, kSingle, kDouble}),                                   // Int16
    Bits({kChar, kInt32, kUInt32, kInt64, kUInt64, kSingle, kDouble}),          // UInt16
    Bits({kInt64, kSingle, kDouble}),                                           // Int32
    Bits({kInt64, kUInt64, kSingle, kDouble}),                                  // UInt32
    Bits({kSingle, kDouble}),                                                   // Int64
    Bits({kSingle, kDouble}),                                                   // UInt64
    Bits({kDouble}),                                                            // Single
    0,                                                                          // Double
};

// Int32 to Int64 looks in row 6, which holds 256 + 1024 + 2048 = 3328, and finds bit 8 (256) set,
// so it widens. The other way, row 8 holds 3072 and lacks bit 6. No row contains its own type, so
// equal types give false and Fits has to test identity first.
bool Widens(const TypeInfo& from, const TypeInfo& to) {
  const int source = PrimitiveIndex(from);
  const int target = PrimitiveIndex(to);
  return source >= 0 && target >= 0 && (kWidening[static_cast<std::size_t>(source)] & (1u << target)) != 0;
}

// ---- Names and flags ----------------------------------------------------------------

bool SameName(std::string_view a, std::string_view b, std::int32_t flags) {
  if (a.size() != b.size()) return false;
  if ((flags & ReflectionTypes::kIgnoreCase) == 0) return a == b;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values other than EOF, hence the casts to unsigned char.
    // The comparison goes byte by byte.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Inherited members: public ones only, statics only when flattened.
bool Admits(std::int32_t flags, bool isStatic, bool isPublic, bool inherited) {
  // The flags must name both a kind (static or instance) and a visibility (public or non-public).
  // With either half left out nothing is admitted, so flags of 0 find no member.
  if ((flags & (isStatic ? ReflectionTypes::kStatic : ReflectionTypes::kInstance)) == 0) return false;
  if ((flags & (isPublic ? ReflectionTypes::kPublic : ReflectionTypes::kNonPublic)) == 0) return false;
  if (inherited) {
    if (!isPublic) return false;
    // An inherited public static needs kStatic, kPublic and kFlattenHierarchy together.
    if (isStatic && (flags & ReflectionTypes::kFlattenHierarchy) == 0) return false;
  }
  return true;
}

// Uses ParameterType, so a by-ref parameter and a plain one of the same value type give different
// signatures.
Signature SignatureOf(const std::vector<core::ParameterInfo>& parameters) {
  Signature signature;
  signature.reserve(parameters.size());
  for (const auto& parameter : parameters) signature.push_back(ReflectionLookup::ParameterType(parameter));
  return signature;
}

// The members of `type` and (unless declared-only) its bases that the name
// and flags admit; `hides` tells whether an earlier one hides a later one.
template <class M, class Table, class Hides>
std::vector<FoundMember<M>> Collect(const TypeInfo& type, std::string_view name, std::int32_t flags, Table table,
                                    Hides hides) {
  std::vector<FoundMember<M>> found;
  // Goes from the type to its root, so members of more derived types come first in the result.
  // Hiding and GetField depend on that order.
  for (const TypeInfo* t = &type; t; t = t->BaseType()) {
    const bool inherited = t != &type;
    if (inherited && (flags & ReflectionTypes::kDeclaredOnly) != 0) break;
    std::shared_ptr<const TypeInfo> owner;
    for (const M& member : table(*t)) {
      if (!SameName(member.name, name, flags) || !Admits(flags, member.isStatic, member.isPublic, inherited)) continue;
      bool hidden = false;
      for (const auto& earlier : found) {
        // Only a member of a more derived type can hide; members of the same type never hide each
        // other. A derived F(Int32) hides the base's F(Int32), while the base's F(Double) stays as
        // a further overload.
        if (earlier.owner.get() != t && hides(*earlier.info, member)) {
          hidden = true;
          break;
        }
      }
      if (hidden) continue;
      // Fetched at the first admitted member of this type and shared by the others, so a type
      // without a match costs no lock.
      if (!owner) owner = Shared(*t);
      // The entry points into the type's own member table, and the owner beside it keeps that type
      // alive.
      found.push_back({&member, owner});
    }
  }
  return found;
}

// The counts must be equal, as no default values are filled in; two empty lists fit. The entries
// of types are dereferenced, so callers run CheckTypes first.
bool AllFit(const Signature& parameters, const TypeList& types) {
  if (parameters.size() != types.size()) return false;
  for (std::size_t j = 0; j < types.size(); ++j) {
    if (!ReflectionLookup::Fits(parameters[j], *types[j])) return false;
  }
  return true;
}

// Every parameter of `a` fits where `b` has its parameter.
bool AtLeastAsSpecific(const Signature& a, const Signature& b) {
  // Both signatures must have the same length, which holds for the callers because their matches
  // all took the same number of arguments. (Int32) is at least as specific as (Object), since an
  // Int32 fits an Object parameter, but not the reverse.
  for (std::size_t j = 0; j < a.size(); ++j) {
    if (a[j] == b[j]) continue;
    if (!a[j] || !ReflectionLookup::Fits(b[j], *a[j])) return false;
  }
  return true;
}

// Among the signatures at `matches`: the one exact match, else the one most
// specific; -1 for none, AmbiguousMatchError for a tie.
int MostSpecific(const std::vector<Signature>& signatures, const std::vector<int>& matches, const TypeList* exact,
                 const std::string& what) {
  if (matches.empty()) return -1;
  if (matches.size() == 1) return matches[0];
  // An exact match wins before specificity is considered. CreateInstance passes null here, having
  // values and no list of types.
  if (exact) {
    for (int m : matches) {
      if (signatures[static_cast<std::size_t>(m)] == *exact) return m;
    }
  }
  int best = -1;
  // The winner must be strictly more specific than each other match. For an Int32 argument
  // F(Int64) beats F(Double), as Int64 widens to Double and not back. For two Int32 arguments
  // F(Int64, Int32) and F(Int32, Int64) beat neither one the other, so best stays -1 and the call
  // is ambiguous.
  for (int m : matches) {
    bool beatsAll = true;
    for (int o : matches) {
      if (o == m) continue;
      const auto& sm = signatures[static_cast<std::size_t>(m)];
      const auto& so = signatures[static_cast<std::size_t>(o)];
      if (!AtLeastAsSpecific(sm, so) || AtLeastAsSpecific(so, sm)) {
        beatsAll = false;
        break;
      }
    }
    if (beatsAll) {
      best = m;
      break;
    }
  }
  if (best < 0) throw AmbiguousMatchError("Ambiguous match found for " + what + ".");
  return best;
}

// Runs before any matching, because AllFit dereferences each entry.
void CheckTypes(const TypeList& types) {
  for (const TypeInfo* type : types) {
    if (!type) throw core::ArgumentError("a parameter type in the list is null");
  }
}

std::string MemberText(const std::shared_ptr<const TypeInfo>& owner, const std::string& name) {
  return (owner ? owner->FullName() + "." : std::string()) + name;
}

// The target an instance member is called on; static members get null.
Variant TargetFor(bool isStatic, const std::shared_ptr<const TypeInfo>& owner, const std::string& name,
                  const Variant& target) {
  // A target passed for a static member is dropped without any check.
  if (isStatic) return Variant();
  if (target.IsNull()) throw core::NullReferenceError("Non-static member " + MemberText(owner, name) + " requires a target.");
  const TypeInfo* actual = target.GetType();
  // The exact owner type passes at once, and other types must be assignable to it. Without a known
  // owner or a known target type there is nothing to compare, and the target goes through as it
  // is.
  if (owner && actual && actual != owner.get() && !owner->IsAssignableFrom(*actual)) {
    throw core::ArgumentError("Object of type '" + actual->FullName() + "' does not match the target type of " +
                              MemberText(owner, name) + ".");
  }
  return target;
}

// The count must match exactly: optional parameters have to be supplied by the caller too.
void CheckCount(std::size_t expected, std::size_t given, const std::shared_ptr<const TypeInfo>& owner,
                const std::string& name) {
  if (expected != given) {
    throw core::ArgumentError("Parameter count mismatch for " + MemberText(owner, name) + ": expected " +
                              std::to_string(expected) + ", got " + std::to_string(given) + ".");
  }
}

bool ValueFits(const TypeInfo* parameter, const Variant& value) {
  if (!parameter) return false;
  // Null fits reference types and nullable value types, so it rules out an overload taking a plain
  // Int32.
  if (value.IsNull()) return !parameter->IsValueType() || LuaTypeCheck::IsNullable(*parameter);
  const TypeInfo* actual = value.GetType();
  return actual && ReflectionLookup::Fits(parameter, *actual);
}

}  // namespace

// ---- Parameters ------------------------------------------------------------------------

bool ReflectionLookup::IsByRef(const core::ParameterInfo& parameter) {
  // By-ref can be marked in two ways, by the flag on the parameter or by the type itself being a
  // by-ref type; either one counts.
  return parameter.byRef || (parameter.type && parameter.type->IsByRef());
}

const TypeInfo* ReflectionLookup::ParameterType(const core::ParameterInfo& parameter) {
  if (!parameter.type) return nullptr;
  // Brings both ways of marking by-ref to one form, the by-ref type, so that signatures can be
  // compared by address. A parameter flagged by-ref with type Int32 yields the by-ref type of
  // Int32; one already of that type is left alone.
  if (parameter.byRef && !parameter.type->IsByRef()) return &parameter.type->MakeByRefType();
  return parameter.type;
}

// The reverse of ParameterType: a by-ref Int32 parameter gives Int32 in either form, which is the
// type a passed value must fit. A missing type stays null.
const TypeInfo* ReflectionLookup::ValueTypeOf(const core::ParameterInfo& parameter) {
  if (parameter.type && parameter.type->IsByRef()) return parameter.type->ElementType();
  return parameter.type;
}

// ---- Lookups -----------------------------------------------------------------------------

std::vector<FoundMethod> ReflectionLookup::GetMethods(const TypeInfo& type, std::string_view name,
                                                      std::int32_t flags) {
  return Collect<core::MethodInfo>(
      type, name, flags, [](const TypeInfo& t) -> const auto& { return t.Methods(); },
      [](const core::MethodInfo& earlier, const core::MethodInfo& later) {
        // Only the parameters decide hiding; a different return type does not keep the base's
        // method visible.
        return SignatureOf(earlier.parameters) == SignatureOf(later.parameters);
      });
}

FoundMethod ReflectionLookup::GetMethod(const TypeInfo& type, std::string_view name, std::int32_t flags,
                                        const TypeList* types, std::int32_t callingConventions) {
  // Nothing here takes variable arguments.
  if ((callingConventions & ReflectionTypes::kAnyConvention) == ReflectionTypes::kVarArgs) return {};
  std::vector<FoundMethod> candidates = GetMethods(type, name, flags);
  const std::string what = type.FullName() + "." + std::string(name);
  // Without a type list the name alone must identify the method, so two overloads are already
  // ambiguous, even if only one has no parameters.
  if (!types) {
    if (candidates.size() > 1) throw AmbiguousMatchError("Ambiguous match found for " + what + ".");
    return candidates.empty() ? FoundMethod{} : candidates[0];
  }
  CheckTypes(*types);
  std::vector<Signature> signatures;
  std::vector<int> matches;
  for (const auto& candidate : candidates) {
    // Every candidate's signature is stored, also when it does not fit, so that an index in
    // matches is valid for signatures and candidates alike.
    signatures.push_back(SignatureOf(candidate.info->parameters));
    if (AllFit(signatures.back(), *types)) matches.push_back(static_cast<int>(signatures.size() - 1));
  }
  const int chosen = MostSpecific(signatures, matches, types, what);
  return chosen < 0 ? FoundMethod{} : candidates[static_cast<std::size_t>(chosen)];
}

// Looks at this type's constructors only, as constructors are not inherited. The list is checked
// before the flags, so a null entry throws even when kInstance is missing and the result would be
// empty.
FoundConstructor ReflectionLookup::GetConstructor(const TypeInfo& type, std::int32_t flags, const TypeList& types) {
  CheckTypes(types);
  if ((flags & ReflectionTypes::kInstance) == 0) return {};
  std::vector<Signature> signatures;
  std::vector<int> matches;
  const auto& constructors = type.Constructors();
  for (const auto& constructor : constructors) {
    // Added for each constructor, admitted or not, to keep the indices in step with the
    // constructors list.
    signatures.push_back(SignatureOf(constructor.parameters));
    const bool admitted = (flags & (constructor.isPublic ? ReflectionTypes::kPublic : ReflectionTypes::kNonPublic)) != 0;
    if (admitted && AllFit(signatures.back(), types)) matches.push_back(static_cast<int>(signatures.size() - 1));
  }
  const int chosen = MostSpecific(signatures, matches, &types, "the constructors of " + type.FullName());
  if (chosen < 0) return {};
  return {&constructors[static_cast<std::size_t>(chosen)], Shared(type)};
}

// The index types and the property type each narrow the candidates when given, and null leaves
// that condition out. The index types alone decide between several matches; the property type only
// filters.
FoundProperty ReflectionLookup::GetProperty(const TypeInfo& type, std::string_view name, std::int32_t flags,
                                            const TypeInfo* propertyType, const TypeList* indexTypes) {
  if (indexTypes) CheckTypes(*indexTypes);
  std::vector<FoundProperty> candidates = Collect<core::PropertyInfo>(
      type, name, flags, [](const TypeInfo& t) -> const auto& { return t.Properties(); },
      [](const core::PropertyInfo& earlier, const core::PropertyInfo& later) {
        return SignatureOf(earlier.indexParameters) == SignatureOf(later.indexParameters);
      });
  std::vector<Signature> signatures;
  std::vector<int> matches;
  for (const auto& candidate : candidates) {
    signatures.push_back(SignatureOf(candidate.info->indexParameters));
    const TypeInfo* actual = candidate.info->type;
    if (indexTypes && !AllFit(signatures.back(), *indexTypes)) continue;
    // The property's type may be wider than the one asked for: a request for Int32 also accepts an
    // Int64 property, but a request for Int64 does not accept an Int32 one.
    if (propertyType && actual != propertyType && !(actual && Fits(actual, *propertyType))) continue;
    matches.push_back(static_cast<int>(signatures.size() - 1));
  }
  const std::string what = type.FullName() + "." + std::string(name);
  // Indexers count here as well, so a name shared by several indexers is ambiguous until index
  // types are given.
  if (!indexTypes) {
    if (matches.size() > 1) throw AmbiguousMatchError("Ambiguous match found for " + what + ".");
    return matches.empty() ? FoundProperty{} : candidates[static_cast<std::size_t>(matches[0])];
  }
  const int chosen = MostSpecific(signatures, matches, indexTypes, what);
  return chosen < 0 ? FoundProperty{} : candidates[static_cast<std::size_t>(chosen)];
}

FoundField ReflectionLookup::GetField(const TypeInfo& type, std::string_view name, std::int32_t flags) {
  // A field has no signature, so one in a derived type hides every base field the name matches.
  // When case is ignored, a single type can still contribute several fields, and the first in its
  // table is returned.
  std::vector<FoundField> found = Collect<core::FieldInfo>(
      type, name, flags, [](const TypeInfo& t) -> const auto& { return t.Fields(); },
      [](const core::FieldInfo&, const core::FieldInfo&) { return true; });
  return found.empty() ? FoundField{} : found[0];
}

// The order of the tests matters. Identity comes first because Widens is false for equal types,
// and Object takes any argument. A primitive parameter is then decided by the widening table
// alone, and only other types reach IsAssignableFrom.
bool ReflectionLookup::Fits(const TypeInfo* parameter, const TypeInfo& argument) {
  if (!parameter) return false;
  if (parameter == &argument || parameter == &core::Object::StaticType()) return true;
  if (parameter->IsPrimitive()) return argument.IsPrimitive() && Widens(argument, *parameter);
  return parameter->IsAssignableFrom(argument);
}

// ---- Instance creation --------------------------------------------------------------------

Variant ReflectionLookup::CreateInstance(const TypeInfo& type, std::span<Variant> args) {
  // Rejected up front, before a constructor that an abstract type declares could be matched and
  // run.
  if (type.IsAbstract() || type.IsInterface()) {
    throw MissingMemberError("Cannot create an instance of the abstract type " + type.FullName() + ".");
  }
  const auto& constructors = type.Constructors();
  std::vector<Signature> signatures;
  std::vector<int> matches;
  for (const auto& constructor : constructors) {
    signatures.push_back(SignatureOf(constructor.parameters));
    if (!constructor.isPublic || constructor.parameters.size() != args.size()) continue;
    bool fits = true;
    for (std::size_t j = 0; j < args.size() && fits; ++j) {
      // By-ref is stripped from the parameter, because the arguments are plain values: an Int32
      // value fits a by-ref Int32 parameter here, whereas the type lists of GetConstructor must
      // name the by-ref type.
      fits = ValueFits(ValueTypeOf(constructor.parameters[j]), args[j]);
    }
    if (fits) matches.push_back(static_cast<int>(signatures.size() - 1));
  }
  // With a null argument several constructors can fit. One taking a class then wins over one
  // taking Object, because the class fits Object and not the reverse; two unrelated classes are
  // ambiguous.
  const int chosen = MostSpecific(signatures, matches, nullptr, "the constructors of " + type.FullName());
  if (chosen < 0) {
    if (args.empty()) throw MissingMemberError("No parameterless constructor defined for type '" + type.FullName() + "'.");
    throw MissingMemberError("Constructor on type '" + type.FullName() + "' not found.");
  }
  // Goes through Construct, which also reports a constructor that has no function to run.
  return Construct({&constructors[static_cast<std::size_t>(chosen)], Shared(type)}, args);
}

// ---- Invocation ----------------------------------------------------------------------------

Variant ReflectionLookup::Invoke(const FoundMethod& method, const Variant& target, std::span<Variant> args) {
  if (!method) throw core::NullReferenceError("the method is null");
  const core::MethodInfo& info = *method.info;
  const Variant self = TargetFor(info.isStatic, method.owner, info.name, target);
  CheckCount(info.parameters.size(), args.size(), method.owner, info.name);
  if (!info.invoke) throw core::NotSupportedError("the method " + MemberText(method.owner, info.name) + " cannot be called");
  // The span is a view of the caller's arguments, so whatever the function writes into a slot is
  // visible to the caller afterwards.
  return info.invoke(self, args);
}

Variant ReflectionLookup::Construct(const FoundConstructor& constructor, std::span<Variant> args) {
  if (!constructor) throw core::NullReferenceError("the constructor is null");
  const core::ConstructorInfo& info = *constructor.info;
  // A constructor has no target, so only the count is checked; ".ctor" stands in for the name in
  // the message.
  CheckCount(info.parameters.size(), args.size(), constructor.owner, ".ctor");
  if (!info.invoke) throw core::NotSupportedError("the constructor of " + MemberText(constructor.owner, "") + " cannot be called");
  return info.invoke(args);
}

Variant ReflectionLookup::GetValue(const FoundField& field, const Variant& target) {
  if (!field) throw core::NullReferenceError("the field is null");
  const core::FieldInfo& info = *field.info;
  const Variant self = TargetFor(info.isStatic, field.owner, info.name, target);
  // Reached only with a valid target, so a missing target is reported before a field that cannot
  // be read.
  if (!info.get) throw core::NotSupportedError("the field " + MemberText(field.owner, info.name) + " cannot be read");
  return info.get(self);
}

void ReflectionLookup::SetValue(const FoundField& field, const Variant& target, const Variant& value) {
  if (!field) throw core::NullReferenceError("the field is null");
  const core::FieldInfo& info = *field.info;
  const Variant self = TargetFor(info.isStatic, field.owner, info.name, target);
  // A field without a setter is treated as read-only and throws before anything is written.
  if (!info.set) throw core::InvalidOperationError("the field " + MemberText(field.owner, info.name) + " is read-only");
  info.set(self, value);
}

Variant ReflectionLookup::GetValue(const FoundProperty& property, const Variant& target, std::span<Variant> index) {
  if (!property) throw core::NullReferenceError("the property is null");
  const core::PropertyInfo& info = *property.info;
  // Tested before the target, unlike for fields: a property without a getter gives this error even
  // when the target is null.
  if (!info.get) throw core::ArgumentError("Property get method not found for " + MemberText(property.owner, info.name) + ".");
  const Variant self = TargetFor(info.isStatic, property.owner, info.name, target);
  // An ordinary property has no index parameters and needs an empty span; an indexer needs one
  // value for each.
  CheckCount(info.indexParameters.size(), index.size(), property.owner, info.name);
  return info.get(self, index);
}

void ReflectionLookup::SetValue(const FoundProperty& property, const Variant& target, std::span<Variant> index,
                                const Variant& value) {
  if (!property) throw core::NullReferenceError("the property is null");
  const core::PropertyInfo& info = *property.info;
  if (!info.set) throw core::ArgumentError("Property set method not found for " + MemberText(property.owner, info.name) + ".");
  const Variant self = TargetFor(info.isStatic, property.owner, info.name, target);
  // The new value travels apart from the index values and is not counted among them.
  CheckCount(info.indexParameters.size(), index.size(), property.owner, info.name);
  info.set(self, index, value);
}

// ---- Conversions -----------------------------------------------------------------------------

Variant ReflectionLookup::ConvertTo(const Variant& value, const TypeInfo& type) {
  // A value already of the type, or assignable to it, is returned without conversion. Null carries
  // no type to test, so it goes on to ChangeType together with the values that need converting.
  if (!value.IsNull()) {
    const TypeInfo* actual = value.GetType();
    if (actual && (actual == &type || type.IsAssignableFrom(*actual))) return value;
  }
  return LuaTypeCheck::ChangeType(value, type);
}

}  // namespace moon::lua
