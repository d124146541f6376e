// HttpTextRequest as scripts see it: HttpTextRequest.HttpRequest(url, fn),
// and HttpTextRequest.HttpRequestRoutine(url, fn) for a routine the script
// runs itself (routine:MoveNext(), routine:Dispose()).
#include "bindings/Binding.h"
#include "net/web/HttpTextRequest.h"
#include "net/web/bindings/NetWebBindings.h"

namespace moon::net {

void BindHttpTextRequest(lua::Registrar& registrar) {
  bindings::ClassBinder<NetworkManagerRoutine>(registrar)
      .Method<&NetworkManagerRoutine::MoveNext>("MoveNext")
      .Method<&NetworkManagerRoutine::Reset>("Reset")
      .Method<&NetworkManagerRoutine::Dispose>("Dispose");
  bindings::ClassBinder<HttpTextRequest>(registrar)
      .StaticMethod<&HttpTextRequest::HttpRequest>("HttpRequest")
      .StaticMethod<&HttpTextRequest::HttpRequestRoutine>("HttpRequestRoutine");
}

}  // namespace moon::net
