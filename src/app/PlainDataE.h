// PlainDataE: a plain record of the framework: 2 object properties, no behaviour.
#pragma once

#include <memory>

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::app {

// Co-owns both objects, so two records that refer to each other would keep each other alive until
// one property is cleared.
class PlainDataE final : public core::Object {
  MOON_OBJECT(PlainDataE)

 public:
  PlainDataE() = default;

  const std::shared_ptr<core::Object>& value1() const { return value1_; }
  // Replaces the earlier object and drops this record's share in it; null just clears the
  // property.
  void SetValue1(std::shared_ptr<core::Object> value) { value1_ = std::move(value); }
  const std::shared_ptr<core::Object>& value2() const { return value2_; }
  void SetValue2(std::shared_ptr<core::Object> value) { value2_ = std::move(value); }

 private:
  std::shared_ptr<core::Object> value1_;
  std::shared_ptr<core::Object> value2_;
};

inline MOON_DEFINE_TYPE(PlainDataE, "", core::Object, Sealed)

}  // namespace moon::app
