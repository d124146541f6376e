// DownloadJobData: a plain record of the framework: 1 object property, no behaviour.
#pragma once

#include <memory>

#include "core/Object.h"
#include "core/TypeInfo.h"

namespace moon::app {

class DownloadJobData final : public core::Object {
  MOON_OBJECT(DownloadJobData)

 public:
  DownloadJobData() = default;

  const std::shared_ptr<core::Object>& value1() const { return value1_; }
  void SetValue1(std::shared_ptr<core::Object> value) { value1_ = std::move(value); }

 private:
  std::shared_ptr<core::Object> value1_;
};

inline MOON_DEFINE_TYPE(DownloadJobData, "", core::Object, Sealed)

}  // namespace moon::app
