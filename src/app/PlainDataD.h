// PlainDataD: a plain record of the framework: 6 object properties, no behaviour.
#pragma once

#include <memory>

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::app {

// Shares ownership of the objects it is given: each lives at least as long as the record refers to
// it. Nothing is locked, so threads sharing a record must synchronise themselves.
class PlainDataD final : public core::Object {
  MOON_OBJECT(PlainDataD)

 public:
  PlainDataD() = default;

  // Returns a reference to the member, not a copy; a caller that needs the old object after the
  // next SetValue1 must copy the pointer first.
  const std::shared_ptr<core::Object>& value1() const { return value1_; }
  // Taken by value and moved in, so a caller that moves its pointer avoids a reference-count
  // change. Null is accepted and empties the property.
  void SetValue1(std::shared_ptr<core::Object> value) { value1_ = std::move(value); }
  const std::shared_ptr<core::Object>& value2() const { return value2_; }
  void SetValue2(std::shared_ptr<core::Object> value) { value2_ = std::move(value); }
  const std::shared_ptr<core::Object>& value3() const { return value3_; }
  void SetValue3(std::shared_ptr<core::Object> value) { value3_ = std::move(value); }
  const std::shared_ptr<core::Object>& value4() const { return value4_; }
  void SetValue4(std::shared_ptr<core::Object> value) { value4_ = std::move(value); }
  const std::shared_ptr<core::Object>& value5() const { return value5_; }
  void SetValue5(std::shared_ptr<core::Object> value) { value5_ = std::move(value); }
  const std::shared_ptr<core::Object>& value6() const { return value6_; }
  void SetValue6(std::shared_ptr<core::Object> value) { value6_ = std::move(value); }

 private:
  // Empty until its setter is called.
  std::shared_ptr<core::Object> value1_;
  std::shared_ptr<core::Object> value2_;
  std::shared_ptr<core::Object> value3_;
  std::shared_ptr<core::Object> value4_;
  std::shared_ptr<core::Object> value5_;
  std::shared_ptr<core::Object> value6_;
};

inline MOON_DEFINE_TYPE(PlainDataD, "", core::Object, Sealed)

}  // namespace moon::app
