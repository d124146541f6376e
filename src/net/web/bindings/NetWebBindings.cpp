/*
 * Binds both web helper classes inside one BeginModule and EndModule pair.
 */
#include "net/web/bindings/NetWebBindings.h"

namespace moon::net {

void BindNetWeb(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindHttpTextRequest(registrar);
  BindHttpJsonClient(registrar);
  registrar.EndModule();
}

}  // namespace moon::net
