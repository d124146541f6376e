// BindingCall: the compile-time machinery behind the binders. For each bound
// C++ function it generates the Lua C function (count and type checks, the
// call, the pushes, C++ failures turned into Lua errors by LuaGuard) and the
// reflection invoker over Variants. Each parameter and result crosses by its
// LuaConvert<T>. Nothing on the Lua path touches Variant.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Array.h"
#include "core/Exception.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "core/VariantCast.h"
#include "lua/interop/LuaApi.h"
#include "lua/interop/LuaConvert.h"
#include "lua/interop/LuaGuard.h"
#include "lua/interop/LuaStack.h"
#include "lua/native/Trampoline.h"

namespace moon::bindings {

using lua::LuaConvert;

// An object passed by reference must be there.
template <class T>
struct RequiredObjectArg {
  static std::shared_ptr<T> Check(lua_State* L, int pos) {
    auto object = LuaConvert<std::shared_ptr<T>>::Check(L, pos);
    if (!object) lua::LuaApi::TypeError(L, pos, core::TypeOf<T>().FullName().c_str(), "nil");
    return object;
  }
  static bool Is(lua_State* L, int pos) {
    return ::lua_type(L, pos) != LUA_TNIL && LuaConvert<std::shared_ptr<T>>::Is(L, pos);
  }
};

// The decayed argument type a parameter is read as, and how the stored value
// is passed on (an object by reference is dereferenced).
template <class P>
struct ParamOf {
  using Decayed = std::remove_cvref_t<P>;
  static constexpr bool kByObjectRef =
      std::is_reference_v<P> && std::is_class_v<Decayed> && std::is_base_of_v<core::Object, Decayed>;
  using Arg = std::conditional_t<kByObjectRef, RequiredObjectArg<Decayed>, LuaConvert<Decayed>>;
  using Stored = std::remove_cvref_t<decltype(Arg::Check(nullptr, 0))>;
  static decltype(auto) Pass(Stored& stored) {
    if constexpr (kByObjectRef) return static_cast<P>(*stored);
    else return static_cast<P>(stored);
  }
};

// How a bound function takes its object: a member pointer, a free function
// whose first parameter is the object (T& or const T&), or none.
enum class CallKind { Member, SelfFree, Static };

template <class Sig>
struct Callable;
#define MOON_MEMBER_CALLABLE(Qualifiers)                      \
  template <class R, class C, class... A>                     \
  struct Callable<R (C::*)(A...) Qualifiers> {                \
    using Class = C;                                          \
    using Result = R;                                         \
    using Params = std::tuple<A...>;                          \
    static constexpr bool kMember = true;                     \
  };
MOON_MEMBER_CALLABLE()
MOON_MEMBER_CALLABLE(const)
MOON_MEMBER_CALLABLE(noexcept)
MOON_MEMBER_CALLABLE(const noexcept)
#undef MOON_MEMBER_CALLABLE
template <class R, class... A>
struct Callable<R (*)(A...)> {
  using Class = void;
  using Result = R;
  using Params = std::tuple<A...>;
  static constexpr bool kMember = false;
};
template <class R, class... A>
struct Callable<R (*)(A...) noexcept> : Callable<R (*)(A...)> {};

template <class Tuple>
struct DropFirst;
template <>
struct DropFirst<std::tuple<>> {
  using Type = std::tuple<>;
};
template <class First, class... Rest>
struct DropFirst<std::tuple<First, Rest...>> {
  using Type = std::tuple<Rest...>;
};

// The parameters Lua passes (without the object) for a function of a kind.
template <auto F, CallKind K>
using LuaParams = std::conditional_t<K == CallKind::SelfFree,
                                     typename DropFirst<typename Callable<decltype(F)>::Params>::Type,
                                     typename Callable<decltype(F)>::Params>;

template <auto F, CallKind K>
constexpr int kArity = static_cast<int>(std::tuple_size_v<LuaParams<F, K>>);

[[noreturn, gnu::cold, gnu::noinline]] inline void ThrowNullSelf(const core::TypeInfo& type) {
  throw core::NullReferenceError("the " + type.Name() + " this member was called on is null");
}

// The object a member is called on, checked like an object argument. No
// reference is taken: the registry entry of the userdata at position 1
// holds the object for the whole call (the userdata cannot be collected
// meanwhile, and no bound member retires or replaces its own entry).
template <class T>
T* CheckSelf(lua_State* L) {
  T* self = lua::LuaStack::CheckObjectRaw<T>(L, 1);
  if (!self) ThrowNullSelf(core::TypeOf<T>());
  return self;
}

template <class R>
int PushResult(lua_State* L, R&& value) {
  LuaConvert<std::remove_cvref_t<R>>::Push(L, value);
  return 1;
}

// Calls F with the arguments read from Lua and pushes its result. The braced
// tuple reads the arguments left to right.
template <class T, auto F, CallKind K, class... A, std::size_t... I>
int InvokeFromLua(lua_State* L, std::tuple<A...>*, std::index_sequence<I...>) {
  using R = typename Callable<decltype(F)>::Result;
  constexpr int first = K == CallKind::Static ? 1 : 2;
  // The object before its arguments, read once.
  [[maybe_unused]] T* self = nullptr;
  if constexpr (K != CallKind::Static) self = CheckSelf<T>(L);
  [[maybe_unused]] auto call = [&](auto&&... passed) -> decltype(auto) {
    if constexpr (K == CallKind::Member) {
      return (static_cast<typename Callable<decltype(F)>::Class&>(*self).*F)(std::forward<decltype(passed)>(passed)...);
    } else if constexpr (K == CallKind::SelfFree) {
      return F(*self, std::forward<decltype(passed)>(passed)...);
    } else {
      return F(std::forward<decltype(passed)>(passed)...);
    }
  };
  std::tuple<typename ParamOf<A>::Stored...> args{ParamOf<A>::Arg::Check(L, first + static_cast<int>(I))...};
  if constexpr (std::is_void_v<R>) {
    call(ParamOf<A>::Pass(std::get<I>(args))...);
    return 0;
  } else {
    return PushResult(L, call(ParamOf<A>::Pass(std::get<I>(args))...));
  }
}

template <class T, auto F, CallKind K>
int Invoke(lua_State* L) {
  using P = LuaParams<F, K>;
  return InvokeFromLua<T, F, K>(L, static_cast<P*>(nullptr), std::make_index_sequence<std::tuple_size_v<P>>{});
}

template <class T, auto F, CallKind K, class... A, std::size_t... I>
bool MatchesImpl([[maybe_unused]] lua_State* L, std::tuple<A...>*, std::index_sequence<I...>) {
  constexpr int first = K == CallKind::Static ? 1 : 2;
  return (ParamOf<A>::Arg::Is(L, first + static_cast<int>(I)) && ...);
}

// Overload selection: the count first, then the Lua types of the arguments.
template <class T, auto F, CallKind K>
bool Matches(lua_State* L, int top) {
  using P = LuaParams<F, K>;
  constexpr int expected = kArity<F, K> + (K == CallKind::Static ? 0 : 1);
  if (top != expected) return false;
  return MatchesImpl<T, F, K>(L, static_cast<P*>(nullptr), std::make_index_sequence<std::tuple_size_v<P>>{});
}

[[noreturn, gnu::cold]] void ThrowNoOverload(lua_State* L, const core::TypeInfo* type, int top);

// One function of an overload set with the way it takes its object.
template <class T, auto F, CallKind K>
struct Overload {
  // The Lua arguments it takes, the object included.
  static constexpr CallKind kKind = K;
  static constexpr int kExpected = kArity<F, K> + (K == CallKind::Static ? 0 : 1);
  static bool Matches(lua_State* L, int top) { return bindings::Matches<T, F, K>(L, top); }
  static int Invoke(lua_State* L) { return bindings::Invoke<T, F, K>(L); }
};

// The generated Lua C function of one function or of an overload set (each
// an Overload<T, F, K>). A lone function checks its count and reports the
// first bad argument; a set takes the first member whose count and Lua
// types fit.
template <class T, class... Os>
int LuaFunction(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] {
    if constexpr (sizeof...(Os) == 1) {
      lua::LuaStack::CheckArgsCount(L, (Os::kExpected + ...));
      return (Os::Invoke(L) + ...);
    } else {
      const int top = ::lua_gettop(L);
      int results = -1;
      ((Os::Matches(L, top) && ((results = Os::Invoke(L)), true)) || ...);
      if (results < 0) {
        // A member set counts the arguments after the object.
        constexpr int kOnObject = ((Os::kKind != CallKind::Static) || ...) ? 1 : 0;
        if constexpr (!std::is_void_v<T> && core::HasTypeInfo<T>) ThrowNoOverload(L, &core::TypeOf<T>(), top - kOnObject);
        else ThrowNoOverload(L, nullptr, top);
      }
      return results;
    }
  });
}

// An object getter applied to its object: a member, or a free function
// taking the object (as the event properties do).
template <auto G, class Self>
decltype(auto) CallGetter(Self& self) {
  if constexpr (Callable<decltype(G)>::kMember) {
    using C = typename Callable<decltype(G)>::Class;
    return (static_cast<C&>(self).*G)();
  } else {
    return G(self);
  }
}

// Property accessors: the getter gets the object (or the static table) at
// 1, the setter the value last.
template <class T, auto G, bool kStatic>
int LuaGetter(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] {
    if constexpr (kStatic) {
      return PushResult(L, G());
    } else {
      return PushResult(L, CallGetter<G>(*CheckSelf<T>(L)));
    }
  });
}

// The value parameter of a setter: its only one, or the one after the object
// for a free function taking the object first.
template <auto S>
using SetterParam = std::tuple_element_t<Callable<decltype(S)>::kMember ? 0 : std::tuple_size_v<typename Callable<decltype(S)>::Params> - 1,
                                         typename Callable<decltype(S)>::Params>;

// An object setter applied to its object: a member, or a free function
// taking the object first.
template <auto S, class P, class Self, class V>
void ApplySetter(Self& self, V& value) {
  if constexpr (Callable<decltype(S)>::kMember) {
    using C = typename Callable<decltype(S)>::Class;
    (static_cast<C&>(self).*S)(ParamOf<P>::Pass(value));
  } else {
    S(self, ParamOf<P>::Pass(value));
  }
}

template <class T, auto S, bool kStatic>
int LuaSetter(lua_State* L) {
  return lua::LuaGuard::Run(L, [L] {
    using P = SetterParam<S>;
    if constexpr (kStatic) {
      auto value = ParamOf<P>::Arg::Check(L, ::lua_gettop(L));
      S(ParamOf<P>::Pass(value));
    } else {
      auto self = CheckSelf<T>(L);
      auto value = ParamOf<P>::Arg::Check(L, 2);
      ApplySetter<S, P>(*self, value);
    }
    return 0;
  });
}

// The generated setter of S, null when there is none (S is nullptr).
template <class T, auto S, bool kStatic>
constexpr lua_CFunction SetterFunction() {
  if constexpr (std::is_null_pointer_v<decltype(S)>) return nullptr;
  else return &LuaSetter<T, S, kStatic>;
}

// The direct forms of object accessors, called in the member reader's or
// writer's own frame (see native::RegisterDirectAccessor): the object at 1,
// a setter's value at 3, and the object's metatable when the caller has it. Each checks without raising and falls back to the
// ordinary call wherever a check would not simply pass, so every argument
// error still comes from the one checked path, worded the same.
template <class T, auto G>
int LuaGetterDirect(lua_State* L, const void* metatable) {
  return lua::LuaGuard::Run(L, [L, metatable] {
    T* self = lua::LuaStack::TryObjectRaw<T>(L, 1, metatable);
    if (!self) return lua::native::kDirectFallback;
    return PushResult(L, CallGetter<G>(*self));
  });
}

// Values whose Lua type test, with the range test where the type has one,
// implies that reading them cannot fail.
template <class P>
constexpr bool kDirectValue = [] {
  using D = std::remove_cvref_t<P>;
  if constexpr (!std::is_same_v<typename ParamOf<P>::Arg, LuaConvert<D>>) return false;
  else if constexpr (std::is_integral_v<D> && sizeof(D) == 8) return false;
  else return std::is_arithmetic_v<D> || std::is_enum_v<D> || std::is_same_v<D, std::string> ||
              std::is_same_v<D, std::string_view>;
}();

// The value at `pos` passes the parameter's check.
template <class P>
bool DirectFits(lua_State* L, int pos) {
  using Arg = typename ParamOf<P>::Arg;
  if (!Arg::Is(L, pos)) return false;
  if constexpr (requires { Arg::Fits(L, pos); }) return Arg::Fits(L, pos);
  else return true;
}

template <class T, auto S>
int LuaSetterDirect(lua_State* L, const void* metatable) {
  return lua::LuaGuard::Run(L, [L, metatable] {
    using P = SetterParam<S>;
    if (!DirectFits<P>(L, 3)) return lua::native::kDirectFallback;
    T* self = lua::LuaStack::TryObjectRaw<T>(L, 1, metatable);
    if (!self) return lua::native::kDirectFallback;
    auto value = ParamOf<P>::Arg::Check(L, 3);
    ApplySetter<S, P>(*self, value);
    return 0;
  });
}

// The direct setter of S, null when S is none or takes a value whose read
// can fail.
template <class T, auto S>
constexpr lua::native::DirectAccessor DirectSetterFunction() {
  if constexpr (std::is_null_pointer_v<decltype(S)>) return nullptr;
  else if constexpr (!kDirectValue<SetterParam<S>>) return nullptr;
  else return &LuaSetterDirect<T, S>;
}

// ---- Reflection side ---------------------------------------------------------------------

// Lists cross reflection as typed arrays (Array<E>, whose type is E[]).
template <class D>
struct IsList : std::false_type {};
template <class E>
struct IsList<std::vector<E>> : std::true_type {};

template <class D>
const core::TypeInfo* TypeOrNull() {
  if constexpr (std::is_void_v<D>) return &core::TypeOf<void>();
  else if constexpr (IsList<D>::value) return &core::TypeOf<typename D::value_type>().MakeArrayType();
  else if constexpr (core::HasTypeInfo<D>) return &core::TypeOf<D>();
  else return nullptr;
}

// A Variant as a parameter: numbers and enums take any numeric kind (a Lua
// number arrives as a double), the rest converts exactly.
template <class P>
auto FromVar(const core::Variant& value) {
  using D = std::remove_cvref_t<P>;
  if constexpr (std::is_same_v<D, bool>) {
    return core::FromVariant<bool>(value);
  } else if constexpr ((std::is_arithmetic_v<D> || std::is_enum_v<D>) && !std::is_same_v<D, char16_t>) {
    return static_cast<D>(lua::LuaStack::NumberToDouble(value));
  } else if constexpr (std::is_same_v<D, std::string_view>) {
    return core::FromVariant<std::string>(value);
  } else if constexpr (IsList<D>::value) {
    auto array = core::FromVariant<std::shared_ptr<core::Array<typename D::value_type>>>(value);
    if (!array) throw core::NullReferenceError(TypeOrNull<D>()->Name() + " argument is null");
    return array->Items();
  } else if constexpr (ParamOf<P>::kByObjectRef) {
    auto object = core::FromVariant<std::shared_ptr<D>>(value);
    if (!object) throw core::NullReferenceError(core::TypeOf<D>().Name() + " argument is null");
    return object;
  } else {
    return core::FromVariant<D>(value);
  }
}

template <class P, class S>
decltype(auto) PassVar(S& stored) {
  if constexpr (ParamOf<P>::kByObjectRef) return static_cast<P>(*stored);
  else return static_cast<P>(stored);
}

template <class R>
core::Variant ToVar(R&& value) {
  using D = std::remove_cvref_t<R>;
  if constexpr (std::is_enum_v<D>) return core::Variant(static_cast<std::int64_t>(value));
  else if constexpr (IsList<D>::value) return core::Variant(std::make_shared<core::Array<typename D::value_type>>(value));
  else return core::ToVariant(std::forward<R>(value));
}

template <class T>
std::shared_ptr<T> TargetOf(const core::Variant& target) {
  auto self = core::FromVariant<std::shared_ptr<T>>(target);
  if (!self) throw core::NullReferenceError("the " + core::TypeOf<T>().Name() + " target is null");
  return self;
}

template <class T, auto F, CallKind K, class... A, std::size_t... I>
core::Variant InvokeFromVariants(const core::Variant& target, std::span<core::Variant> args, std::tuple<A...>*,
                                 std::index_sequence<I...>) {
  using R = typename Callable<decltype(F)>::Result;
  if (args.size() != sizeof...(A)) {
    throw core::ArgumentError("expected " + std::to_string(sizeof...(A)) + " arguments, got " +
                              std::to_string(args.size()));
  }
  std::tuple<decltype(FromVar<A>(args[I]))...> stored{FromVar<A>(args[I])...};
  auto call = [&]() -> decltype(auto) {
    if constexpr (K == CallKind::Member) {
      auto self = TargetOf<T>(target);
      return (static_cast<typename Callable<decltype(F)>::Class&>(*self).*F)(PassVar<A>(std::get<I>(stored))...);
    } else if constexpr (K == CallKind::SelfFree) {
      auto self = TargetOf<T>(target);
      return F(*self, PassVar<A>(std::get<I>(stored))...);
    } else {
      return F(PassVar<A>(std::get<I>(stored))...);
    }
  };
  if constexpr (std::is_void_v<R>) {
    call();
    return core::Variant();
  } else {
    return ToVar(call());
  }
}

template <class T, auto F, CallKind K>
core::Variant InvokeVariants(const core::Variant& target, std::span<core::Variant> args) {
  using P = LuaParams<F, K>;
  return InvokeFromVariants<T, F, K>(target, args, static_cast<P*>(nullptr),
                                     std::make_index_sequence<std::tuple_size_v<P>>{});
}

template <class... A>
std::vector<core::ParameterInfo> ParametersOf(std::tuple<A...>*) {
  std::vector<core::ParameterInfo> parameters;
  int index = 0;
  ((parameters.push_back(core::ParameterInfo{"arg" + std::to_string(index++), TypeOrNull<std::remove_cvref_t<A>>(),
                                             false})),
   ...);
  return parameters;
}

template <auto F, CallKind K>
std::vector<core::ParameterInfo> ParametersOf() {
  return ParametersOf(static_cast<LuaParams<F, K>*>(nullptr));
}

}  // namespace moon::bindings
