// WebLoginFlow as scripts see it: WebLoginFlow.GetInstance(), the login
// (Init, Begin and the three functions onSuccess, onFailure, onTimeout),
// its results, and the web utilities with a function for their answer.
#include "LuaCall.h"
#include "bindings/Binding.h"
#include "sdk/WebLoginFlow.h"
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {

namespace {

using Function = std::shared_ptr<lua::LuaFunctionRef>;

// Adapts a script function to a text callback. A null reference gives an empty callback, so the
// flow receives nothing to call; otherwise the lambda holds a shared reference that keeps the
// script function alive until the callback is destroyed.
WebLoginFlow::TextCallback TextTo(Function f) {
  if (lua::LuaRef::IsNull(f.get())) return nullptr;
  return [f](const std::string& text) { CallIfSet(f, text); };
}

// Unlike TextTo, this passes a callback even when no function was given; CallIfSet then checks for
// null when the answer arrives. The cast to the base Object pointer shares ownership with the
// response, and a null response stays null.
void Request(WebLoginFlow& flow, const std::string& path, std::int32_t method, Function f) {
  flow.Request(path, method, [f](const std::shared_ptr<FacebookResponse>& response) {
    CallIfSet(f, std::static_pointer_cast<core::Object>(response));
  });
}
void GetText(WebLoginFlow& flow, const std::string& url, Function f) { flow.GetText(url, TextTo(std::move(f))); }
void DownloadPicture(WebLoginFlow& flow, const std::string& url, Function f) {
  // As in Request, the callback is set in every case and the null check waits until the texture
  // arrives, which is then passed on as an Object.
  flow.DownloadPicture(url, [f](const std::shared_ptr<engine::Texture2D>& texture) {
    CallIfSet(f, std::static_pointer_cast<core::Object>(texture));
  });
}
void OpenWebAction(WebLoginFlow& flow, const std::string& page, const std::string& value, std::int32_t number,
                   Function f) {
  flow.OpenWebAction(page, value, number, TextTo(std::move(f)));
}
void OpenWebActionSimple(WebLoginFlow& flow, const std::string& page, const std::string& value, Function f) {
  flow.OpenWebActionSimple(page, value, TextTo(std::move(f)));
}

}  // namespace

void BindWebLoginFlow(lua::Registrar& registrar) {
  // Request hands scripts a FacebookResponse, so its two values are bound here as properties with
  // getters alone.
  bindings::ClassBinder<FacebookResponse>(registrar)
      .Property<&FacebookResponse::GetError>("error")
      .Property<&FacebookResponse::GetText>("text");
  // The binder is a named variable because a temporary would be destroyed at the end of the chain,
  // before the RegVar calls that follow on the same registrar.
  bindings::ClassBinder<WebLoginFlow> flow(registrar);
  // Request, GetText, DownloadPicture and the two OpenWebAction forms name the free functions
  // above, whose first parameter is the flow the method is called on. Of the properties,
  // accountBaseUrl alone has a setter.
  flow.StaticMethod<&WebLoginFlow::GetInstance>("GetInstance")
      .StaticMethod<&WebLoginFlow::OpenUrl>("OpenUrl")
      .Method<&WebLoginFlow::Init>("Init")
      .Method<&WebLoginFlow::Begin>("Begin")
      .Method<&WebLoginFlow::SetCodeAndExchange>("SetCodeAndExchange")
      .Method<&WebLoginFlow::FinishSuccess>("FinishSuccess")
      .Method<&WebLoginFlow::FinishFailure>("FinishFailure")
      .Method<&WebLoginFlow::ClearTokenReceived>("ClearTokenReceived")
      .Method<&Request>("Request")
      .Method<&GetText>("GetText")
      .Method<&DownloadPicture>("DownloadPicture")
      .Method<&OpenWebAction>("OpenWebAction")
      .Method<&OpenWebActionSimple>("OpenWebActionSimple")
      .Property<&WebLoginFlow::accountBaseUrl, &WebLoginFlow::SetAccountBaseUrl>("accountBaseUrl")
      .Property<&WebLoginFlow::clientId>("clientId")
      .Property<&WebLoginFlow::accessToken>("accessToken")
      .Property<&WebLoginFlow::accountId>("accountId")
      .Property<&WebLoginFlow::tokenReceived>("tokenReceived");
  // The three functions are written by scripts, not read back: a function
  // reference has no Lua form to push.
  registrar.RegVar<nullptr, bindings::SetterFunction<WebLoginFlow, &WebLoginFlow::SetOnSuccess, false>()>("onSuccess");
  registrar.RegVar<nullptr, bindings::SetterFunction<WebLoginFlow, &WebLoginFlow::SetOnFailure, false>()>("onFailure");
  registrar.RegVar<nullptr, bindings::SetterFunction<WebLoginFlow, &WebLoginFlow::SetOnTimeout, false>()>("onTimeout");
}

}  // namespace moon::sdk
