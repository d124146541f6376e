// HttpJsonClient as scripts see it: HttpJsonClient.Request(first, text, fn),
// the routine maker Query in three forms (client:Query(second, text) and
// client:Query(first, second, text) store on the client,
// HttpJsonClient.Query(first, text, fn) calls fn), and printResults.
#include <memory>
#include <string>

#include "bindings/Binding.h"
#include "net/web/HttpJsonClient.h"
#include "net/web/bindings/NetWebBindings.h"

namespace moon::net {

namespace {

using Client = std::shared_ptr<HttpJsonClient>;

std::shared_ptr<JsonQueryRoutine> Stored(Client client, const std::string& second, const std::string& text) {
  return client->StoredQuery(second, text);
}
std::shared_ptr<JsonQueryRoutine> Callback(const std::string& first, const std::string& text,
                                           std::shared_ptr<lua::LuaFunctionRef> function) {
  return HttpJsonClient::CallbackQuery(first, text, std::move(function));
}
std::shared_ptr<JsonQueryRoutine> StoredWith(Client client, const std::string& first, const std::string& second,
                                             const std::string& text) {
  return client->StoredQueryWith(first, second, text);
}

}  // namespace

void BindHttpJsonClient(lua::Registrar& registrar) {
  bindings::ClassBinder<JsonQueryRoutine>(registrar)
      .Method<&JsonQueryRoutine::MoveNext>("MoveNext")
      .Method<&JsonQueryRoutine::Reset>("Reset")
      .Method<&JsonQueryRoutine::Dispose>("Dispose")
      .Property<&JsonQueryRoutine::url>("url");
  bindings::ClassBinder<HttpJsonClient>(registrar)
      .StaticMethod<&HttpJsonClient::Request>("Request")
      .StaticMethod<&Stored, &Callback, &StoredWith>("Query")
      .StaticProperty<&HttpJsonClient::Instance>("Instance")
      .Property<&HttpJsonClient::GetPrintResults, &HttpJsonClient::SetPrintResults>("printResults");
}

}  // namespace moon::net
