/*
 * Binds the byte buffer and the network manager inside one unnamed module.
 */
#include "net/bindings/NetBindings.h"

namespace moon::net {

void BindNet(lua::Registrar& registrar) {
  registrar.BeginModule(nullptr);
  BindByteBuffer(registrar);
  BindNetworkManager(registrar);
  registrar.EndModule();
}

}  // namespace moon::net
