// LuaStubBehaviour: the operations of a platform service that is absent
// here, bound for scripts so that code written against the service runs.
// Each takes its arguments (the binding checks their count and types) and
// does nothing; GetToken answers nil, and the three-argument form of
// TrackEventWith logs the lengths of its two arrays.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Array.h"
#include "core/Variant.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

class LuaStubBehaviour final : public engine::MonoBehaviour {
  MOON_OBJECT(LuaStubBehaviour)

 public:
  using Strings = std::vector<std::string>;

  static constexpr const char* kKeysLengthText = "stub event keys: ";
  static constexpr const char* kValuesLengthText = "stub event values: ";

  LuaStubBehaviour() = default;

  static void Init() {}
  static void Shutdown() {}
  static std::optional<std::string> GetToken() { return std::nullopt; }
  static void SendData(const std::shared_ptr<core::ByteArray>&) {}
  static void SetDebug(bool) {}
  static void SetEnabled(bool) {}
  static void SetAutoLogin(bool) {}
  static void SetNotifications(bool) {}
  static void SetUserId(const std::string&) {}
  static void SetChannel(const std::string&) {}
  static void SetLanguage(const std::string&) {}
  static void SetServer(const std::string&) {}
  static void TrackEvent(const std::string&) {}
  static void OpenUrl(const std::string&) {}
  static void ShowMessage(const std::string&) {}
  static void RegisterPush(const std::string&) {}
  static void ReportError(const std::string&) {}
  static void SetTag(const std::string&, const std::string&) {}
  static void Share(const std::string&, const std::string&, const std::string&) {}
  static void ReportRole(const std::string&, const std::string&, const std::string&) {}
  static void SetProperties(const core::Variant&) {}
  static void SetProperties(const Strings&, const Strings&) {}
  static void Pay(const std::string&, const std::string&, const std::string&, const Strings&, const Strings&) {}
  static void Pay(const std::string&, const std::string&, const std::string&, const std::string&, const Strings&,
                  const Strings&) {}
  static void Pay(const std::string&, const std::string&, const std::string&, const std::string&,
                  const std::string&, const Strings&, const Strings&) {}
  static void TrackEventWith(const std::string&, const core::Variant&) {}
  static void TrackEventWith(const std::string& name, const Strings& keys, const Strings& values);
};

}  // namespace moon::app
