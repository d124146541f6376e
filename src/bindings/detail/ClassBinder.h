// ClassBinder<T>: one declaration per bound class feeds both its Lua class
// table and its reflection entries.
//
//   ClassBinder<Transform>(registrar)
//       .Method<&Transform::Translate>("Translate")
//       .Property<&Transform::position, &Transform::SetPosition>("position");
//
// Methods take member pointers or free functions whose first parameter is
// the object; several functions under one name are overloads chosen by
// argument count and Lua types. The class's Lua base is the nearest base of
// its TypeInfo that has a class table in this VM (a base without members of
// its own, as MonoBehaviour, is skipped); failing that the direct base, whose
// table is then made for it to fill later. The class table is closed on
// End() or when the binder goes out of scope. Must be used inside an open
// module.
#pragma once

#include <string>

#include "bindings/detail/BindingCall.h"
#include "lua/runtime/Registrar.h"

namespace moon::bindings {

// The member tables are per process, the class tables per VM: a type's
// members are recorded by the first binding only.
template <class T>
bool& RecordedFlag() {
  static bool recorded = false;
  return recorded;
}

inline constexpr const char* kConstructorName = "New";

template <class T>
class ClassBinder {
 public:
  explicit ClassBinder(lua::Registrar& registrar, const char* name = nullptr)
      : registrar_(registrar), record_(!RecordedFlag<T>()) {
    metatable_ = registrar_.BeginClass(core::TypeOf<T>(), LuaBase(registrar, core::TypeOf<T>()), name);
    open_ = true;
  }
  ~ClassBinder() { End(); }
  ClassBinder(const ClassBinder&) = delete;
  ClassBinder& operator=(const ClassBinder&) = delete;

  std::int32_t MetatableRef() const { return metatable_; }

  void End() {
    if (!open_) return;
    open_ = false;
    registrar_.EndClass();
    RecordedFlag<T>() = true;
  }

  template <auto... Fs>
  ClassBinder& Method(const char* name) {
    static_assert(sizeof...(Fs) > 0);
    static_assert(((KindOf<Fs>() != CallKind::Static) && ...), "a method takes the object; use StaticMethod");
    // Member pointers and object-first free functions share one overload set.
    registrar_.template RegFunction<&LuaFunction<T, Overload<T, Fs, KindOf<Fs>()>...>>(name);
    if (record_) (RecordMethod<Fs, KindOf<Fs>()>(name, false), ...);
    return *this;
  }

  template <auto... Fs>
  ClassBinder& StaticMethod(const char* name) {
    static_assert(sizeof...(Fs) > 0);
    registrar_.template RegFunction<&LuaFunction<T, Overload<T, Fs, CallKind::Static>...>>(name);
    if (record_) (RecordMethod<Fs, CallKind::Static>(name, true), ...);
    return *this;
  }

  // Factories returning std::shared_ptr<T>, registered under "New".
  template <auto... Fs>
  ClassBinder& Constructor() {
    static_assert(sizeof...(Fs) > 0);
    registrar_.template RegFunction<&LuaFunction<T, Overload<T, Fs, CallKind::Static>...>>(kConstructorName);
    if (record_) {
      (core::MutableTypeOf<T>().AddConstructor(core::ConstructorInfo{
           ParametersOf<Fs, CallKind::Static>(), true,
           [](std::span<core::Variant> args) {
             return InvokeVariants<T, Fs, CallKind::Static>(core::Variant(), args);
           }}),
       ...);
    }
    return *this;
  }

  // A getter member and an optional setter member.
  template <auto G, auto S = nullptr>
  ClassBinder& Property(const char* name) {
    registrar_.template RegVar<&LuaGetter<T, G, false>, SetterFunction<T, S, false>(), &LuaGetterDirect<T, G>,
                        DirectSetterFunction<T, S>()>(name);
    if (record_) RecordProperty<G, S>(name, false);
    return *this;
  }

  // A static getter function and an optional static setter.
  template <auto G, auto S = nullptr>
  ClassBinder& StaticProperty(const char* name) {
    registrar_.template RegVar<&LuaGetter<T, G, true>, SetterFunction<T, S, true>()>(name);
    if (record_) RecordProperty<G, S>(name, true);
    return *this;
  }

 private:
  static const core::TypeInfo* LuaBase(const lua::Registrar& registrar, const core::TypeInfo& type) {
    for (const core::TypeInfo* base = type.BaseType(); base; base = base->BaseType()) {
      if (registrar.GetMetaReference(base) > 0) return base;
    }
    return type.BaseType();
  }

  template <auto F>
  static constexpr CallKind KindOf() {
    using C = Callable<decltype(F)>;
    if constexpr (C::kMember) {
      static_assert(std::is_base_of_v<typename C::Class, T>, "a member of another class");
      return CallKind::Member;
    } else if constexpr (std::tuple_size_v<typename C::Params> > 0) {
      using First = std::tuple_element_t<0, typename C::Params>;
      if constexpr (std::is_lvalue_reference_v<First> && std::is_base_of_v<std::remove_cvref_t<First>, T>) {
        return CallKind::SelfFree;
      } else {
        return CallKind::Static;
      }
    } else {
      return CallKind::Static;
    }
  }

  template <auto F, CallKind K>
  static void RecordMethod(const char* name, bool isStatic) {
    using R = std::remove_cvref_t<typename Callable<decltype(F)>::Result>;
    core::MutableTypeOf<T>().AddMethod(core::MethodInfo{
        name, ParametersOf<F, K>(), TypeOrNull<R>(), isStatic, true,
        [](const core::Variant& target, std::span<core::Variant> args) {
          return InvokeVariants<T, F, K>(target, args);
        }});
  }

  // A free getter without parameters is static; one taking the object is not.
  template <auto G>
  static constexpr bool kStaticGetter =
      !Callable<decltype(G)>::kMember && std::tuple_size_v<typename Callable<decltype(G)>::Params> == 0;

  template <auto G, auto S>
  static void RecordProperty(const char* name, bool isStatic) {
    using R = std::remove_cvref_t<typename Callable<decltype(G)>::Result>;
    core::PropertyInfo property{name, TypeOrNull<R>(), {}, isStatic, true, {}, {}};
    property.get = [](const core::Variant& target, std::span<core::Variant>) -> core::Variant {
      if constexpr (kStaticGetter<G>) {
        return ToVar(G());
      } else {
        auto self = TargetOf<T>(target);
        return ToVar(CallGetter<G>(*self));
      }
    };
    if constexpr (!std::is_null_pointer_v<decltype(S)>) {
      property.set = [](const core::Variant& target, std::span<core::Variant>, const core::Variant& value) {
        using P = SetterParam<S>;
        auto stored = FromVar<P>(value);
        if constexpr (Callable<decltype(S)>::kMember) {
          auto self = TargetOf<T>(target);
          using C = typename Callable<decltype(S)>::Class;
          (static_cast<C&>(*self).*S)(PassVar<P>(stored));
        } else if constexpr (!isStaticSetter<S>) {
          S(*TargetOf<T>(target), PassVar<P>(stored));
        } else {
          S(PassVar<P>(stored));
        }
      };
    }
    core::MutableTypeOf<T>().AddProperty(std::move(property));
  }

  template <auto S>
  static constexpr bool isStaticSetter = !Callable<decltype(S)>::kMember && std::tuple_size_v<typename Callable<decltype(S)>::Params> == 1;

  lua::Registrar& registrar_;
  bool record_;
  bool open_ = false;
  std::int32_t metatable_ = 0;
};

}  // namespace moon::bindings
