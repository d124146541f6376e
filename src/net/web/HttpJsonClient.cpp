/*
 * Turns a query into a URL, downloads it over two coroutine steps and passes on one text from the
 * nested JSON reply. The base routine holds the stepping and parsing; its subclasses decide only
 * where the value goes, to a script function or to the component's Store. Request starts its
 * routine on the component that Instance finds or creates, while the stored queries are returned
 * for the caller to start. The step state only moves forward, so a routine serves one query.
 */
#include "net/web/HttpJsonClient.h"

#include <utility>
#include <vector>

#include "core/Exception.h"
#include "core/Variant.h"
#include "engine/log/Debug.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "resources/json/JsonNode.h"

namespace moon::net {

MOON_DEFINE_TYPE(JsonQueryRoutine, "", engine::IEnumerator, Abstract)
MOON_DEFINE_TYPE(JsonCallbackQueryRoutine, "", JsonQueryRoutine, Sealed)
MOON_DEFINE_TYPE(JsonStoredQueryRoutine, "", JsonQueryRoutine, None)
MOON_DEFINE_TYPE(JsonStoredPairQueryRoutine, "", JsonStoredQueryRoutine, Sealed)
MOON_DEFINE_TYPE(HttpJsonClient, "", engine::MonoBehaviour, Sealed)

namespace {

// Position 0 of `node`; a node without one ends the query with an error.
res::JsonNodePtr First(const res::JsonNodePtr& node, const char* what) {
  res::JsonNodePtr first = node ? node->GetAt(0) : nullptr;
  if (!first) throw core::FormatError(std::string("the query reply has no first element in ") + what);
  return first;
}

}  // namespace

bool JsonQueryRoutine::MoveNext() {
  if (state_ == 0) {
    state_ = 1;
    download_ = std::make_shared<engine::WWW>(url_);
    current_ = download_;
    return true;
  }
  if (state_ != 1) return false;
  // Finished before the reply is parsed, so that after an exception from the parsing or from
  // Deliver the next step returns false instead of running again.
  state_ = -1;
  current_ = nullptr;
  std::shared_ptr<engine::WWW> download = std::move(download_);
  // Network and HTTP errors end the query silently, as callers expect.
  if (!download->isDone() || download->error()) return false;
  // For the reply [[["a","b"]]] the two First calls strip the outer levels, inner is ["a","b"] and
  // the value is "a".
  const res::JsonNodePtr root = res::JsonNode::Parse(download->text());
  const res::JsonNodePtr inner = First(First(root, "its root"), "its first element");
  // Not taken through First: a missing innermost element counts as a reply without a value, not as
  // an error.
  const res::JsonNodePtr value = inner->GetAt(0);
  Deliver(res::JsonNode::ValueOrNull(value.get()));
  return false;
}

void JsonCallbackQueryRoutine::Deliver(std::optional<std::string> value) {
  if (!function_) throw core::NullReferenceError("the query has no function to call");
  std::vector<core::Variant> args;
  args.emplace_back(value ? core::Variant(std::move(*value)) : core::Variant());
  function_->Invoke(args);
}

void JsonStoredQueryRoutine::Deliver(std::optional<std::string> value) { client_->Store(std::move(value)); }

std::shared_ptr<HttpJsonClient> HttpJsonClient::Instance() {
  static std::weak_ptr<HttpJsonClient> remembered;
  std::shared_ptr<HttpJsonClient> client = remembered.lock();
  // The weak pointer does not keep the component alive, and a destroyed one may still be held
  // elsewhere, hence both tests.
  if (!client || client->IsDestroyed()) {
    client = engine::World::FindObjectOfType<HttpJsonClient>();
    if (!client) client = engine::GameObject::Create(kObjectName)->AddComponent<HttpJsonClient>();
    remembered = client;
  }
  return client;
}

// Only the text is escaped, so the other two values must already be fit for a URL. With the
// initial parts, stored, sample and hello give an address ending in
// kind=stored&arg=sample&text=hello.
std::string HttpJsonClient::QueryUrl(const std::string& first, const std::string& second, const std::string& text) {
  return urlPart1 + first + urlPart2 + second + urlPart3 + engine::WWW::EscapeURL(text);
}

void HttpJsonClient::Request(const std::string& first, const std::string& text,
                             std::shared_ptr<lua::LuaFunctionRef> function) {
  Instance()->StartCoroutine(CallbackQuery(first, text, std::move(function)));
}

std::shared_ptr<JsonCallbackQueryRoutine> HttpJsonClient::CallbackQuery(const std::string&, const std::string& text,
                                                                        std::shared_ptr<lua::LuaFunctionRef> function) {
  return std::make_shared<JsonCallbackQueryRoutine>(QueryUrl(kCallbackFirst, kCallbackSecond, text),
                                                    std::move(function));
}

std::shared_ptr<JsonStoredQueryRoutine> HttpJsonClient::StoredQuery(const std::string& second,
                                                                    const std::string& text) {
  return std::make_shared<JsonStoredQueryRoutine>(QueryUrl(kStoredFirst, second, text),
                                                  std::static_pointer_cast<HttpJsonClient>(shared_from_this()));
}

std::shared_ptr<JsonStoredPairQueryRoutine> HttpJsonClient::StoredQueryWith(const std::string& first,
                                                                            const std::string& second,
                                                                            const std::string& text) {
  return std::make_shared<JsonStoredPairQueryRoutine>(QueryUrl(first, second, text),
                                                      std::static_pointer_cast<HttpJsonClient>(shared_from_this()));
}

void HttpJsonClient::Start() {
  if (printResults) StartCoroutine(StoredQuery(kSampleSecond, kSampleText));
}

// A failed download never gets here, so lastResult then keeps the value of an earlier query.
void HttpJsonClient::Store(std::optional<std::string> value) {
  lastResult = std::move(value);
  if (printResults) engine::Debug::Log(lastResult.value_or("Null"));
}

}  // namespace moon::net
