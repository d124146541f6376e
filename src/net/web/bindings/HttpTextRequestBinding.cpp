// The request routine as scripts see it (routine:MoveNext(),
// routine:Dispose()); NetworkManager.HttpRequest(url, fn) and
// NetworkManager.HttpRequestRoutine(url, fn) are bound with the manager.
#include "bindings/Binding.h"
#include "net/web/HttpTextRequest.h"
#include "net/web/bindings/NetWebBindings.h"

namespace moon::net {

void BindHttpTextRequest(lua::Registrar& registrar) {
  bindings::ClassBinder<NetworkManagerRoutine>(registrar)
      .Method<&NetworkManagerRoutine::MoveNext>("MoveNext")
      .Method<&NetworkManagerRoutine::Reset>("Reset")
      .Method<&NetworkManagerRoutine::Dispose>("Dispose");
}

}  // namespace moon::net
