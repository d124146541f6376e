// SerializedField: one persistent value of a component or data-asset type,
// named and read/written through the object's own accessors. A type declares its
// fields once (ComponentFactory::DeclareFields); copying an object and
// reading or writing its stored form all walk that one list.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/EngineObject.h"
#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/math/Vector4.h"

namespace moon::engine {

class Component;

using ObjectRef = std::shared_ptr<EngineObject>;
using ObjectRefList = std::vector<ObjectRef>;
// Enumerations travel as their underlying int.
using FieldValue =
    std::variant<bool, int, float, std::string, Vector3, Vector4, Quaternion, Color, ObjectRef, ObjectRefList>;

struct SerializedField {
  std::string name;
  std::function<FieldValue(const EngineObject&)> get;
  // Throws ArgumentError for a value of the wrong kind.
  std::function<void(EngineObject&, const FieldValue&)> set;
};

namespace detail {

template <typename V>
struct FieldKind {
  using Stored = V;
  static Stored Out(const V& v) { return v; }
  static V In(const Stored& s) { return s; }
};
template <typename E>
  requires std::is_enum_v<E>
struct FieldKind<E> {
  using Stored = int;
  static int Out(E v) { return static_cast<int>(v); }
  static E In(int s) { return static_cast<E>(s); }
};
template <typename T>
  requires std::is_base_of_v<EngineObject, T>
struct FieldKind<std::shared_ptr<T>> {
  using Stored = ObjectRef;
  static ObjectRef Out(const std::shared_ptr<T>& v) { return v; }
  static std::shared_ptr<T> In(const ObjectRef& s) { return std::dynamic_pointer_cast<T>(s); }
};
template <typename T>
  requires std::is_base_of_v<EngineObject, T>
struct FieldKind<std::vector<std::shared_ptr<T>>> {
  using Stored = ObjectRefList;
  static ObjectRefList Out(const std::vector<std::shared_ptr<T>>& v) { return {v.begin(), v.end()}; }
  static std::vector<std::shared_ptr<T>> In(const ObjectRefList& s) {
    std::vector<std::shared_ptr<T>> out;
    out.reserve(s.size());
    for (const auto& o : s) out.push_back(std::dynamic_pointer_cast<T>(o));
    return out;
  }
};

[[noreturn]] void ThrowWrongFieldKind(const std::string& field);

}  // namespace detail

// A field of type C (a component or data asset) read by `get` (a const member function or a
// callable taking const C&) and written by `set` (a member function or a
// callable taking C& and the value).
template <typename C, typename Get, typename Set>
SerializedField Field(std::string name, Get get, Set set) {
  using V = std::remove_cvref_t<std::invoke_result_t<Get, const C&>>;
  using Kind = detail::FieldKind<V>;
  SerializedField f;
  f.name = name;
  f.get = [get](const EngineObject& c) -> FieldValue {
    return FieldValue(Kind::Out(std::invoke(get, static_cast<const C&>(c))));
  };
  f.set = [set, name](EngineObject& c, const FieldValue& value) {
    const auto* stored = std::get_if<typename Kind::Stored>(&value);
    if (stored == nullptr) detail::ThrowWrongFieldKind(name);
    std::invoke(set, static_cast<C&>(c), Kind::In(*stored));
  };
  return f;
}

}  // namespace moon::engine
