/*
 * Posts reports to web addresses held by a host component and logs the replies. The Post calls
 * start a report on the host, while the Routine calls wrap the same report for the caller to run.
 * Both kinds read their settings through the pointers in startupValues; the short report first
 * fetches an issued value if there is none and stores it for later ones. The remaining methods
 * write fixed or formatted texts to the log.
 */
#include "app/LuaCallTest.h"

#include <nlohmann/json.hpp>

#include <array>

#include "core/CompositeFormat.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "core/Variant.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "engine/web/WWW.h"
#include "engine/web/WWWForm.h"

namespace moon::app {

MOON_DEFINE_TYPE(LuaCallTestRoutine, "", engine::IEnumerator, Sealed)
MOON_DEFINE_TYPE(LuaTestValues, "", core::Object, Sealed)

namespace {

// Default targets for startupValues, so that its pointers can be followed before anyone sets
// others.
std::string spareConfigText, spareConfigValue, spareIssuedValue;

// Returned by reference so that Instance can put a new host in the same slot.
std::shared_ptr<LuaCallTest>& Live() {
  static std::shared_ptr<LuaCallTest> instance;
  return instance;
}

// The issued value out of the service's reply: a JSON object holding it
// under the field's name. Anything else fails the report.
std::string IssuedValue(const engine::WWW& fetch) {
  if (const auto error = fetch.error()) throw core::IoError("the value request failed: " + *error);
  // With exceptions turned off, malformed text gives a discarded value, which is no object and so
  // fails the next test.
  const nlohmann::json reply = nlohmann::json::parse(fetch.text(), nullptr, false);
  if (!reply.is_object()) throw core::FormatError("the value reply is not a JSON object");
  const auto found = reply.find(LuaCallTest::kIssuedField);
  if (found == reply.end()) throw core::FormatError("the value reply has no issued value");
  // A value that is not a string is kept as its JSON text: the number 42 becomes "42".
  return found->is_string() ? found->get<std::string>() : found->dump();
}

// Waits for the post and logs its reply (a failure as a warning).
engine::Routine PostAndLog(std::shared_ptr<engine::WWW> post) {
  // Resumes once the request is over; error and text are read only after that.
  co_yield post;
  if (const auto error = post->error()) {
    const core::Variant args[] = {core::Variant(*error)};
    engine::Debug::LogWarning(core::CompositeFormat::Format(LuaCallTest::kFailedFormat, args));
  } else {
    const core::Variant args[] = {core::Variant(post->text())};
    engine::Debug::Log(core::CompositeFormat::Format(LuaCallTest::kReplyFormat, args));
  }
  // Comes last because both branches above still read from the request.
  post->Dispose();
}

}  // namespace

// Takes only the addresses of the strings. Whoever points these elsewhere must keep the targets
// alive while reports run, since a report follows the pointers again after its waits.
LuaCallTest::StartupValues LuaCallTest::startupValues{&spareConfigText, &spareConfigValue, &spareIssuedValue};

std::shared_ptr<LuaCallTest> LuaCallTest::Instance() {
  std::shared_ptr<LuaCallTest>& instance = Live();
  // The shared pointer keeps the component's memory alive after the engine has destroyed it, so a
  // null check alone would hand out a dead host.
  if (!instance || instance->IsDestroyed()) {
    auto object = engine::GameObject::Create(kObjectName);
    instance = object->AddComponent<LuaCallTest>();
    // The host runs the report coroutines, so it must outlive a scene change for a waiting report
    // to finish.
    engine::World::DontDestroyOnLoad(object);
  }
  return instance;
}

// Returns without waiting for the report; the outcome shows up only in the log.
void LuaCallTest::PostReport(std::string account, std::string event, std::string device, std::string version) {
  Instance()->StartCoroutine(Report(std::move(account), std::move(event), std::move(device), std::move(version)));
}

void LuaCallTest::PostDetailedReport(std::string server, std::string account, std::string version,
                                     std::string device, std::string level, std::string message,
                                     std::string extra) {
  Instance()->StartCoroutine(DetailedReport(std::move(server), std::move(account), std::move(version),
                                            std::move(device), std::move(level), std::move(message),
                                            std::move(extra)));
}

std::shared_ptr<LuaCallTestRoutine> LuaCallTest::ReportRoutine(std::string account, std::string event,
                                                               std::string device, std::string version) {
  // Not started on the host, unlike PostReport: the caller decides where it runs and can wait for
  // its end.
  return std::make_shared<LuaCallTestRoutine>(
      Report(std::move(account), std::move(event), std::move(device), std::move(version)));
}

std::shared_ptr<LuaCallTestRoutine> LuaCallTest::DetailedReportRoutine(std::string server, std::string account,
                                                                       std::string version, std::string device,
                                                                       std::string level, std::string message,
                                                                       std::string extra) {
  return std::make_shared<LuaCallTestRoutine>(DetailedReport(std::move(server), std::move(account),
                                                             std::move(version), std::move(device), std::move(level),
                                                             std::move(message), std::move(extra)));
}

// The strings come by value so that they live in the coroutine's frame; references could dangle
// once the routine has been suspended and its caller has returned.
engine::Routine LuaCallTest::Report(std::string account, std::string event, std::string device,
                                    std::string version) {
  // Copies the pointers, not the strings. Replacing startupValues during a wait does not affect
  // this report, but changes to the strings themselves do.
  const StartupValues values = startupValues;
  if (values.configText->empty()) {
    engine::Debug::LogError(kNoConfiguration);
    co_return;
  }
  // Fetched only while the stored value is empty. The reply is written back through the pointer,
  // so later reports skip the request. If IssuedValue throws, the value stays empty and the post
  // below is not reached.
  if (values.issuedValue->empty()) {
    auto fetch = std::make_shared<engine::WWW>(Instance()->firstUrl());
    co_yield fetch;
    *values.issuedValue = IssuedValue(*fetch);
    fetch->Dispose();
  }
  // Filled only after the fetch, so that the issued value is there and the time sent is that of
  // the post rather than of the call.
  engine::WWWForm form;
  form.AddField(kAccountField, account);
  form.AddField(kIssuedField, *values.issuedValue);
  form.AddField(kTimeField, core::DateTime::Now().ToString());
  form.AddField(kEventField, event);
  form.AddField(kChannelField, *values.configValue);
  form.AddField(kDeviceField, device);
  form.AddField(kVersionField, version);
  // The nested routine holds the request, waits for it, logs the reply and disposes of it; this
  // report has nothing left to do afterwards.
  co_yield PostAndLog(std::make_shared<engine::WWW>(Instance()->secondUrl(), form));
}

// Needs no issued value, so it goes straight to its single post. Its strings come by value for the
// same reason as in Report.
engine::Routine LuaCallTest::DetailedReport(std::string server, std::string account, std::string version,
                                            std::string device, std::string level, std::string message,
                                            std::string extra) {
  const StartupValues values = startupValues;
  // Ends silently, whereas Report logs an error for the same missing configuration.
  if (values.configText->empty()) co_return;
  engine::WWWForm form;
  form.AddField(kServerField, server);
  form.AddField(kChannelField, *values.configValue);
  form.AddField(kAccountField, account);
  form.AddField(kVersionField, version);
  form.AddField(kDeviceField, device);
  // The time is taken when the routine reaches this line, not when the caller made the routine.
  form.AddField(kReportedAtField, core::DateTime::Now().ToString());
  form.AddField(kLevelField, level);
  form.AddField(kMessageField, message);
  form.AddField(kExtraField, extra);
  co_yield PostAndLog(std::make_shared<engine::WWW>(Instance()->thirdUrl(), form));
}

void LuaTestValues::LogFirst() { engine::Debug::Log(kFirstText); }
void LuaTestValues::LogSecond() { engine::Debug::Log(kSecondText); }
void LuaTestValues::LogThird() { engine::Debug::Log(kThirdText); }
void LuaTestValues::LogFourth() { engine::Debug::Log(kFourthText); }
void LuaTestValues::LogFifth() { engine::Debug::Log(kFifthText); }

// The arguments are gathered in order because the formatter takes them as one sequence: a has
// index 0 and e index 4.
void LuaTestValues::LogFive(core::Variant a, core::Variant b, core::Variant c, core::Variant d, core::Variant e) {
  const std::array<core::Variant, 5> args{std::move(a), std::move(b), std::move(c), std::move(d), std::move(e)};
  engine::Debug::Log(core::CompositeFormat::Format(kFiveFormat, args));
}

void LuaTestValues::LogTen(core::Variant a, core::Variant b, core::Variant c, core::Variant d, core::Variant e,
                           core::Variant f, core::Variant g, core::Variant h, core::Variant i, core::Variant j) {
  // The position in the array is the index a placeholder refers to, so a to j must stay in order
  // as 0 to 9.
  const std::array<core::Variant, 10> args{std::move(a), std::move(b), std::move(c), std::move(d), std::move(e),
                                           std::move(f), std::move(g), std::move(h), std::move(i), std::move(j)};
  engine::Debug::Log(core::CompositeFormat::Format(kTenFormat, args));
}

}  // namespace moon::app
