// EmptyFacade as scripts see it: the stored texts and numbers, the countdown,
// the text test and the report calls. The start time has no Lua form yet, so
// it is set from C++ only.
#include "app/bindings/AppBindings.h"

#include <string>
#include <type_traits>
#include <utility>

#include "app/EmptyFacade.h"
#include "bindings/Binding.h"

namespace moon::app {
namespace {

template <auto* V>
std::remove_pointer_t<decltype(V)> Get() {
  return *V;
}

template <auto* V>
void Set(std::remove_pointer_t<decltype(V)> value) {
  *V = std::move(value);
}

}  // namespace

void BindEmptyFacade(lua::Registrar& registrar) {
  using ReportWith = void (*)(const std::string&, const std::string&);
  using ReportWithout = void (*)();
  using Countdown = std::string (*)();
  bindings::StaticLibBinder(registrar, "EmptyFacade")
      .Property<&Get<&EmptyFacade::text1>, &Set<&EmptyFacade::text1>>("text1")
      .Property<&Get<&EmptyFacade::text2>, &Set<&EmptyFacade::text2>>("text2")
      .Property<&Get<&EmptyFacade::text3>, &Set<&EmptyFacade::text3>>("text3")
      .Property<&Get<&EmptyFacade::number1>, &Set<&EmptyFacade::number1>>("number1")
      .Property<&Get<&EmptyFacade::number2>, &Set<&EmptyFacade::number2>>("number2")
      .Function<static_cast<Countdown>(&EmptyFacade::CountdownText)>("CountdownText")
      .Function<&EmptyFacade::HasText>("HasText")
      .Function<static_cast<ReportWith>(&EmptyFacade::Report), static_cast<ReportWithout>(&EmptyFacade::Report)>(
          "Report");
}

}  // namespace moon::app
