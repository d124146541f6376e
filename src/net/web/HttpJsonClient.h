// HttpJsonClient: sends a text to the game's query service as a URL query
// and takes one text back out of the JSON reply: the first element of the
// first element of the first element. Scripts either get the text in a
// function (Request) or run a routine that stores it on the component.
// Requests never block the frame: each routine yields its download. Main
// thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/coroutine/IEnumerator.h"
#include "engine/scene/MonoBehaviour.h"
#include "engine/web/WWW.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::net {

class HttpJsonClient;

// A query in two steps: the first yields the download, the second reads
// the reply and hands the value on.
class JsonQueryRoutine : public engine::IEnumerator {
  MOON_OBJECT(JsonQueryRoutine)

 public:
  bool MoveNext() override;
  std::shared_ptr<core::Object> Current() const override { return current_; }
  void Dispose() override { state_ = -1; }

  const std::string& url() const { return url_; }

 protected:
  explicit JsonQueryRoutine(std::string url) : url_(std::move(url)) {}
  virtual void Deliver(std::optional<std::string> value) = 0;

 private:
  std::string url_;
  std::shared_ptr<engine::WWW> download_;
  std::shared_ptr<core::Object> current_;
  int state_ = 0;
};

class JsonCallbackQueryRoutine final : public JsonQueryRoutine {
  MOON_OBJECT(JsonCallbackQueryRoutine)

 public:
  JsonCallbackQueryRoutine(std::string url, std::shared_ptr<lua::LuaFunctionRef> function)
      : JsonQueryRoutine(std::move(url)), function_(std::move(function)) {}

 private:
  void Deliver(std::optional<std::string> value) override;
  std::shared_ptr<lua::LuaFunctionRef> function_;
};

class JsonStoredQueryRoutine : public JsonQueryRoutine {
  MOON_OBJECT(JsonStoredQueryRoutine)

 public:
  JsonStoredQueryRoutine(std::string url, std::shared_ptr<HttpJsonClient> client)
      : JsonQueryRoutine(std::move(url)), client_(std::move(client)) {}

 private:
  void Deliver(std::optional<std::string> value) override;
  std::shared_ptr<HttpJsonClient> client_;
};

class JsonStoredPairQueryRoutine final : public JsonStoredQueryRoutine {
  MOON_OBJECT(JsonStoredPairQueryRoutine)

 public:
  using JsonStoredQueryRoutine::JsonStoredQueryRoutine;
};

class HttpJsonClient final : public engine::MonoBehaviour {
  MOON_OBJECT(HttpJsonClient)

 public:
  static constexpr const char* kObjectName = "HttpJsonClient";
  // The query service: part 1, the first value, part 2, the second value,
  // part 3 and the escaped text. Settable so that a build (or a test) can
  // point it elsewhere.
  static inline std::string urlPart1 = "https://query.moonport.example/q?kind=";
  static inline std::string urlPart2 = "&arg=";
  static inline std::string urlPart3 = "&text=";
  // The fixed values of the callback query and the one-target stored query.
  static constexpr const char* kCallbackFirst = "lookup";
  static constexpr const char* kCallbackSecond = "text";
  static constexpr const char* kStoredFirst = "stored";
  // The start-up self-test's query.
  static constexpr const char* kSampleSecond = "sample";
  static constexpr const char* kSampleText = "hello";

  // When set, each stored result is also logged, and Start runs the self-test.
  bool printResults = false;
  // The value of the latest stored query; none when its reply had none.
  std::optional<std::string> lastResult;

  bool GetPrintResults() const { return printResults; }
  void SetPrintResults(bool value) { printResults = value; }
  std::optional<std::string> GetLastResult() const { return lastResult; }

  static std::shared_ptr<HttpJsonClient> Instance();
  static std::string QueryUrl(const std::string& first, const std::string& second, const std::string& text);

  // Runs the callback query on the instance; `first` does not reach the URL.
  static void Request(const std::string& first, const std::string& text,
                      std::shared_ptr<lua::LuaFunctionRef> function);
  // The routines, not started.
  static std::shared_ptr<JsonCallbackQueryRoutine> CallbackQuery(const std::string& first, const std::string& text,
                                                                 std::shared_ptr<lua::LuaFunctionRef> function);
  std::shared_ptr<JsonStoredQueryRoutine> StoredQuery(const std::string& second, const std::string& text);
  std::shared_ptr<JsonStoredPairQueryRoutine> StoredQueryWith(const std::string& first, const std::string& second,
                                                              const std::string& text);

 protected:
  void Start() override;

 private:
  friend class JsonStoredQueryRoutine;
  void Store(std::optional<std::string> value);
};

}  // namespace moon::net
