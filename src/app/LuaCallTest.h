// LuaCallTest: a process-wide component that posts small reports to the
// game's web service. The short report first fetches, once per run, a value
// the service issues and sends it along; the detailed one sends seven
// values. Each report is a form post run as a routine on the component,
// and the service's reply goes to the log. Scripts call the two starters
// (or run the routines in coroutines of their own) and read and change the
// report addresses.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "core/TypeInfo.h"
#include "engine/coroutine/IEnumerator.h"
#include "engine/coroutine/Routine.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

// A report routine as scripts hold it.
class LuaCallTestRoutine final : public engine::IEnumerator {
  MOON_OBJECT(LuaCallTestRoutine)

 public:
  explicit LuaCallTestRoutine(engine::Routine routine) : inner_(std::move(routine).ToEnumerator()) {}
  bool MoveNext() override { return inner_->MoveNext(); }
  std::shared_ptr<core::Object> Current() const override { return inner_->Current(); }
  void Reset() override { inner_->Reset(); }
  void Dispose() override { inner_->Dispose(); }

 private:
  std::shared_ptr<engine::IEnumerator> inner_;
};

class LuaCallTest final : public engine::MonoBehaviour {
  MOON_OBJECT(LuaCallTest)

 public:
  static constexpr float kInitialNumber = 60.0f;
  static constexpr const char* kInitialFirstUrl = "https://localhost/luacall/fetch";
  static constexpr const char* kInitialSecondUrl = "https://localhost/luacall/form";
  static constexpr const char* kInitialThirdUrl = "https://localhost/luacall/upload";
  static constexpr const char* kObjectName = "LuaCallTest";
  // The addresses a new component starts with; settable so that a build (or
  // a test) points them elsewhere.
  static inline std::string initialFirstUrl = kInitialFirstUrl;
  static inline std::string initialSecondUrl = kInitialSecondUrl;
  static inline std::string initialThirdUrl = kInitialThirdUrl;

  // Form field names. The issued value comes under kIssuedField in the
  // service's JSON reply and goes out under the same name.
  static constexpr const char* kAccountField = "account";
  static constexpr const char* kServerField = "server";
  static constexpr const char* kChannelField = "channel";
  static constexpr const char* kDeviceField = "device";
  static constexpr const char* kVersionField = "version";
  static constexpr const char* kIssuedField = "token";
  static constexpr const char* kTimeField = "time";
  static constexpr const char* kEventField = "event";
  static constexpr const char* kReportedAtField = "reported_at";
  static constexpr const char* kLevelField = "level";
  static constexpr const char* kMessageField = "message";
  static constexpr const char* kExtraField = "extra";

  static constexpr const char* kNoConfiguration = "LuaCallTest: no start-up configuration, report not sent";
  static constexpr const char* kReplyFormat = "LuaCallTest reply: {0}";
  static constexpr const char* kFailedFormat = "LuaCallTest: the report failed: {0}";

  // What the reports take from the start-up component: its configuration
  // text (empty when none was read), a value read from it, and the slot
  // that keeps the issued value for the rest of the run. The start-up
  // layer points these at its own; until then they point at spare strings.
  struct StartupValues {
    std::string* configText;
    std::string* configValue;
    std::string* issuedValue;
  };
  static StartupValues startupValues;

  LuaCallTest() = default;

  float number() const { return number_; }
  const std::string& firstUrl() const { return firstUrl_; }
  const std::string& secondUrl() const { return secondUrl_; }
  void SetSecondUrl(std::string url) { secondUrl_ = std::move(url); }
  const std::string& thirdUrl() const { return thirdUrl_; }

  // The live component, made (and kept across scene loads) on first use.
  static std::shared_ptr<LuaCallTest> Instance();

  // Start the routines on the instance.
  static void PostReport(std::string account, std::string event, std::string device, std::string version);
  static void PostDetailedReport(std::string server, std::string account, std::string version, std::string device,
                                 std::string level, std::string message, std::string extra);
  // The routines themselves, not started.
  static std::shared_ptr<LuaCallTestRoutine> ReportRoutine(std::string account, std::string event,
                                                           std::string device, std::string version);
  static std::shared_ptr<LuaCallTestRoutine> DetailedReportRoutine(std::string server, std::string account,
                                                                   std::string version, std::string device,
                                                                   std::string level, std::string message,
                                                                   std::string extra);

 private:
  static engine::Routine Report(std::string account, std::string event, std::string device, std::string version);
  static engine::Routine DetailedReport(std::string server, std::string account, std::string version,
                                        std::string device, std::string level, std::string message,
                                        std::string extra);

  float number_ = kInitialNumber;
  std::string firstUrl_ = initialFirstUrl;
  std::string secondUrl_ = initialSecondUrl;
  std::string thirdUrl_ = initialThirdUrl;
};

inline MOON_DEFINE_TYPE(LuaCallTest, "", engine::MonoBehaviour, Sealed)

// LuaTestValues: calls for scripts that check how arguments cross the
// binding; each logs a fixed text, or its arguments in a fixed format.
class LuaTestValues final : public core::Object {
  MOON_OBJECT(LuaTestValues)

 public:
  static constexpr const char* kFirstText = "LuaTestValues: first";
  static constexpr const char* kSecondText = "LuaTestValues: second";
  static constexpr const char* kThirdText = "LuaTestValues: third";
  static constexpr const char* kFourthText = "LuaTestValues: fourth";
  static constexpr const char* kFifthText = "LuaTestValues: fifth";
  static constexpr const char* kFiveFormat = "LuaTestValues: {0}, {1}, {2}, {3}, {4}";
  static constexpr const char* kTenFormat = "LuaTestValues: {0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}";

  void LogFirst();
  void LogSecond();
  void LogThird();
  void LogFourth();
  void LogFifth();
  void Ignore1() {}
  void Ignore2() {}
  void Ignore3() {}
  void Ignore4() {}
  void Ignore5() {}
  void Ignore6() {}
  void LogFive(core::Variant a, core::Variant b, core::Variant c, core::Variant d, core::Variant e);
  void LogTen(core::Variant a, core::Variant b, core::Variant c, core::Variant d, core::Variant e, core::Variant f,
              core::Variant g, core::Variant h, core::Variant i, core::Variant j);
};

}  // namespace moon::app
