// LuaStubBehaviour as scripts see it: its operations as static functions of
// the class, argument checks and overloads as for every bound operation.
#include "app/LuaStubBehaviour.h"
#include "app/bindings/AppBindings.h"
#include "bindings/Binding.h"
#include "bindings/BytesArg.h"

namespace moon::app {

namespace {

using S = LuaStubBehaviour;
using Strs = const S::Strings&;
using Str = const std::string&;

// A byte string: a Lua string or a byte array.
void SendData(bindings::BytesArg bytes) { S::SendData(bytes.bytes); }

}  // namespace

// Operations given as a plain address must have a single overload in the class; adding a second
// one stops this from compiling until a cast picks the signature. SendData is bound to the local
// wrapper instead, which unpacks the bytes before passing them on.
void BindLuaStubBehaviour(lua::Registrar& registrar) {
  // Overloads of one operation share a single call and script name, and each cast must match the
  // declared parameters exactly. The Pay forms differ in length: three, four or five strings, then
  // two string lists, so 5, 6 or 7 arguments. SetProperties takes one variant or two lists, and
  // TrackEventWith takes a string followed by the same choice.
  bindings::ClassBinder<S>(registrar)
      .StaticMethod<&S::Init>("Init")
      .StaticMethod<&S::Shutdown>("Shutdown")
      .StaticMethod<&S::GetToken>("GetToken")
      .StaticMethod<&SendData>("SendData")
      .StaticMethod<&S::SetDebug>("SetDebug")
      .StaticMethod<&S::SetEnabled>("SetEnabled")
      .StaticMethod<&S::SetAutoLogin>("SetAutoLogin")
      .StaticMethod<&S::SetNotifications>("SetNotifications")
      .StaticMethod<&S::SetUserId>("SetUserId")
      .StaticMethod<&S::SetChannel>("SetChannel")
      .StaticMethod<&S::SetLanguage>("SetLanguage")
      .StaticMethod<&S::SetServer>("SetServer")
      .StaticMethod<&S::TrackEvent>("TrackEvent")
      .StaticMethod<&S::OpenUrl>("OpenUrl")
      .StaticMethod<&S::ShowMessage>("ShowMessage")
      .StaticMethod<&S::RegisterPush>("RegisterPush")
      .StaticMethod<&S::ReportError>("ReportError")
      .StaticMethod<&S::SetTag>("SetTag")
      .StaticMethod<&S::Share>("Share")
      .StaticMethod<&S::ReportRole>("ReportRole")
      .StaticMethod<static_cast<void (*)(const core::Variant&)>(&S::SetProperties),
                    static_cast<void (*)(Strs, Strs)>(&S::SetProperties)>("SetProperties")
      .StaticMethod<static_cast<void (*)(Str, Str, Str, Strs, Strs)>(&S::Pay),
                    static_cast<void (*)(Str, Str, Str, Str, Strs, Strs)>(&S::Pay),
                    static_cast<void (*)(Str, Str, Str, Str, Str, Strs, Strs)>(&S::Pay)>("Pay")
      .StaticMethod<static_cast<void (*)(Str, const core::Variant&)>(&S::TrackEventWith),
                    static_cast<void (*)(Str, Strs, Strs)>(&S::TrackEventWith)>("TrackEventWith");
}

}  // namespace moon::app
