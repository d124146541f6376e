// Object: root of every class whose instances cross into Lua as userdata.
// Instances are held by std::shared_ptr; identity (the raw pointer) is what
// the object registry keys on, so Object defines no value equality.
#pragma once

#include <memory>
#include <string>

namespace moon::core {

class TypeInfo;

class Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  // The run-time type. Classes that want their own declare MOON_OBJECT;
  // the rest report their nearest declared base ("System.Object" at worst).
  virtual const TypeInfo& GetType() const;
  // The text scripts and logs show; by default the type's full name.
  virtual std::string ToString() const;
  // True when the object stands for something that no longer exists (a
  // destroyed engine object), so that it compares equal to null.
  virtual bool IsNullEquivalent() const { return false; }

  static const TypeInfo& StaticType();
  using MoonTypeSelf = Object;

 protected:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
};

using ObjectPtr = std::shared_ptr<Object>;

// Null in the managed sense: no object, or one that equals null.
inline bool IsNull(const Object* object) { return object == nullptr || object->IsNullEquivalent(); }
inline bool IsNull(const std::shared_ptr<Object>& object) { return IsNull(object.get()); }

}  // namespace moon::core

// Declares the run-time type of an Object subclass; put it first in the class
// body and define it with MOON_DEFINE_TYPE (core/TypeInfo.h). Leaves the
// access public.
#define MOON_OBJECT(Self)                                                          \
 public:                                                                           \
  using MoonTypeSelf = Self;                                                       \
  static const ::moon::core::TypeInfo& StaticType();                               \
  const ::moon::core::TypeInfo& GetType() const override { return StaticType(); }
