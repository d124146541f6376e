// PublisherSdkBridge as scripts see it: the request operations, each with
// a function(success) for its answer, and the three text helpers.
#include <array>

#include "LuaCall.h"
#include "bindings/Binding.h"
#include "sdk/PublisherSdkBridge.h"
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {

namespace {

using Bridge = PublisherSdkBridge;
using Function = std::shared_ptr<lua::LuaFunctionRef>;

// Turns a script function into the callback type the bridge takes. A null reference becomes an
// empty callback rather than one that does nothing. Otherwise the lambda shares ownership of the
// reference, so the function stays alive for as long as the callback is held. Of the two results
// only the success flag goes on to the script; the object is dropped.
Bridge::SdkResultCallback Wrap(Function function) {
  if (lua::LuaRef::IsNull(function.get())) return nullptr;
  return [function](bool success, const std::shared_ptr<core::Object>&) { CallIfSet(function, success); };
}

void Login(Function f) { Bridge::Login(Wrap(std::move(f))); }
void Logout(Function f) { Bridge::Logout(Wrap(std::move(f))); }
void Exit(Function f) { Bridge::Exit(Wrap(std::move(f))); }
void PayA(Function f, std::int32_t value1, const std::string& text1, std::int32_t value2, const std::string& text2) {
  Bridge::PayA(Wrap(std::move(f)), value1, text1, value2, text2);
}
// Here the first text comes before both numbers, while PayA alternates number and text, so scripts
// cannot swap one call for the other.
void PayB(Function f, const std::string& text1, std::int32_t value1, std::int32_t value2, const std::string& text2) {
  Bridge::PayB(Wrap(std::move(f)), text1, value1, value2, text2);
}
void SetRoleData(Function f, const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                 const std::string& e) {
  Bridge::SetRoleData(Wrap(std::move(f)), a, b, c, d, e);
}
void SetData(Function f, std::int32_t kind, const std::string& t1, const std::string& t2, const std::string& t3,
             const std::string& t4, const std::string& t5, const std::string& t6, const std::string& t7,
             const std::string& t8, const std::string& t9, const std::string& t10) {
  // The ten separate texts become one braced list in parameter order, t1 first.
  Bridge::SetData(Wrap(std::move(f)), kind, {t1, t2, t3, t4, t5, t6, t7, t8, t9, t10});
}

}  // namespace

void BindPublisherSdkBridge(lua::Registrar& registrar) {
  // Operations with an answer are bound through the wrappers above, which convert the script
  // function; Init and the text helpers are bound directly.
  bindings::StaticLibBinder(registrar, "PublisherSdkBridge")
      .Function<&Bridge::Init>("Init")
      .Function<&Login>("Login")
      .Function<&Logout>("Logout")
      .Function<&Exit>("Exit")
      .Function<&PayA>("PayA")
      .Function<&PayB>("PayB")
      .Function<&SetRoleData>("SetRoleData")
      .Function<&SetData>("SetData")
      .Function<&Bridge::UrlEncode>("UrlEncode")
      .Function<&Bridge::HexToText>("HexToText")
      .Function<&Bridge::TextToHex>("TextToHex");
}

}  // namespace moon::sdk
