// SocialUtil as scripts see it: SocialUtil.New() (it carries no state), the
// operations, and the read-only login values.
#include "bindings/Binding.h"
#include "sdk/SocialUtil.h"
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk {

namespace {

// Each call makes a separate object owned by its shared pointer. Since the operations below are
// bound as static methods, a script can call them on the class without creating one.
std::shared_ptr<SocialUtil> New() { return std::make_shared<SocialUtil>(); }

}  // namespace

void BindSocialUtil(lua::Registrar& registrar) {
  // The four properties at the end are given a getter and no setter, which is what makes them
  // read-only; each read calls the getter instead of returning a value stored at binding time.
  bindings::ClassBinder<SocialUtil>(registrar)
      .Constructor<&New>()
      .StaticMethod<&SocialUtil::Init>("Init")
      .StaticMethod<&SocialUtil::Login>("Login")
      .StaticMethod<&SocialUtil::AppRequest>("AppRequest")
      .StaticMethod<&SocialUtil::ShareLink>("ShareLink")
      .StaticMethod<&SocialUtil::FetchListField>("FetchListField")
      .StaticMethod<&SocialUtil::FetchListNestedField>("FetchListNestedField")
      .StaticMethod<&SocialUtil::GraphQuery>("GraphQuery")
      .StaticMethod<&SocialUtil::Logout>("Logout")
      .StaticProperty<&SocialUtil::IsInitialized>("IsInitialized")
      .StaticProperty<&SocialUtil::IsLoggedIn>("IsLoggedIn")
      .StaticProperty<&SocialUtil::AccessToken>("AccessToken")
      .StaticProperty<&SocialUtil::UserId>("UserId");
}

}  // namespace moon::sdk
