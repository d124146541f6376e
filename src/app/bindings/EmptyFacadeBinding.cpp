// EmptyFacade as scripts see it: the stored texts and numbers, the countdown,
// the text test and the report calls. The start time is a System.DateTime.
#include "app/bindings/AppBindings.h"

#include <string>

#include "app/EmptyFacade.h"
#include "bindings/Binding.h"
#include "bindings/DateTimeValue.h"

namespace moon::app {

namespace {

// The start time needs this pair of converters because scripts handle it as a DateTimeValue, not
// as the C++ type that EmptyFacade stores.
std::shared_ptr<bindings::DateTimeValue> StartTime() { return bindings::DateTimeValue::Make(EmptyFacade::startTime); }
void SetStartTime(const std::shared_ptr<bindings::DateTimeValue>& date) {
  EmptyFacade::startTime = bindings::DateTimeValue::ValueOf(date, "EmptyFacade.startTime");
}

}  // namespace

// The aliases name exact signatures, since the address of an overloaded function is ambiguous
// without a cast. HasText is passed uncast, which compiles only while it has a single overload.
void BindEmptyFacade(lua::Registrar& registrar) {
  using ReportWith = void (*)(const std::string&, const std::string&);
  using ReportWithout = void (*)();
  using Countdown = std::string (*)();
  // The texts and numbers are bound to the C++ variables themselves through a get and set pair, so
  // what a script assigns is what C++ reads. Report is one script name for two functions, one
  // taking two strings and one taking nothing.
  bindings::StaticLibBinder(registrar, "EmptyFacade")
      .Property<&bindings::VariableGet<&EmptyFacade::text1>, &bindings::VariableSet<&EmptyFacade::text1>>("text1")
      .Property<&bindings::VariableGet<&EmptyFacade::text2>, &bindings::VariableSet<&EmptyFacade::text2>>("text2")
      .Property<&bindings::VariableGet<&EmptyFacade::text3>, &bindings::VariableSet<&EmptyFacade::text3>>("text3")
      .Property<&bindings::VariableGet<&EmptyFacade::number1>, &bindings::VariableSet<&EmptyFacade::number1>>("number1")
      .Property<&bindings::VariableGet<&EmptyFacade::number2>, &bindings::VariableSet<&EmptyFacade::number2>>("number2")
      .Property<&StartTime, &SetStartTime>("startTime")
      .Function<static_cast<Countdown>(&EmptyFacade::CountdownText)>("CountdownText")
      .Function<&EmptyFacade::HasText>("HasText")
      .Function<static_cast<ReportWith>(&EmptyFacade::Report), static_cast<ReportWithout>(&EmptyFacade::Report)>(
          "Report");
}

}  // namespace moon::app
