/*
 * Sends login, logout, exit, payment and role data requests to a native Android library and hands
 * its text answers to stored callbacks. A request goes through Request, which fetches the current
 * activity; inside it, Store keeps the callback in the live receiver component before the library
 * entry is called. An answer arrives as a message by name: the table from Messages picks the
 * handler, which parses the JSON text and calls Invoke with the operation's key. The callbacks
 * belong to the component, while the login record sits at file scope and so outlasts a replaced
 * receiver.
 */
#include "sdk/PublisherSdkBridge.h"

#include <charconv>

#include "Hex.h"
#include "core/Exception.h"
#include "core/TextEncoding.h"
#include "engine/log/Debug.h"
#include "engine/runtime/Application.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/World.h"
#include "platform/plugin/JavaBridge.h"
#include "platform/plugin/RuntimePlatform.h"
#include "platform/publisher/NativeLibrary.h"
#include "sdk/PlatformMessages.h"

namespace moon::sdk {

MOON_DEFINE_TYPE(PublisherSdkBridge, "", engine::MonoBehaviour, Sealed)

namespace {

using Activity = void*;

// Weak, so this pointer does not keep the component alive; GetInstance makes a new receiver once
// it has expired or its component is marked destroyed.
std::weak_ptr<PublisherSdkBridge> instance;
// Set from a readable login record under status "1" and cleared by status "0"; an answer that
// fails to parse leaves it as it was.
std::optional<net::SdkLoginInfo> loginInfo;
// Passed as the seventh argument of pay.
const std::string extraPaymentText;

// Built on first use. The uses are all inside callbacks given to Request, so on other platforms
// the library object is never constructed.
platform::NativeLibrary& Library() {
  static platform::NativeLibrary library(PublisherSdkBridge::kLibrary);
  return library;
}

// The common sequence of a request: Android only; the activity and its
// class proxy are released (in that order) also when the call fails.
template <typename F>
void Request(const std::string& logLine, F&& call) {
  // Returning here also skips the Store inside `call`: off Android the callback is dropped and
  // never runs, so a caller must not wait for it.
  if (platform::CurrentPlatform() != platform::RuntimePlatform::Android) return;
  engine::Debug::Log(logLine);
  platform::java::AndroidJavaClass player(platform::java::JavaVm::kPlayerClass);
  auto activity = player.GetStaticObject(platform::java::JavaVm::kActivityField);
  // Runs to its end before Request returns, which is why the callers' lambdas may capture by
  // reference and pass c_str() pointers of their arguments.
  call(activity->GetRawObject());
}

// A text or absent; any other value is an InvalidCastError.
std::optional<std::string> ReadText(const net::SdkJsonObject& object, const char* key) {
  auto value = object.Get(key);
  if (std::holds_alternative<std::monostate>(value)) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  throw core::InvalidCastError(std::string("the value under '") + key + "' is not a text");
}

// The whole text must be a decimal number: "42" and "-5" pass, while "", " 42", "+42", "42x" and
// 9223372036854775808 (one above the maximum) are format errors. A missing text is an argument
// error instead.
std::int64_t ParseInt64(const std::optional<std::string>& text) {
  if (!text) throw core::ArgumentError("the login number is missing");
  std::int64_t value = 0;
  const char* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, value);
  if (error != std::errc() || stop != end || text->empty())
    throw core::FormatError("the login number is not a 64-bit integer");
  return value;
}

// What a message holds, without its values: answers carry account data.
net::SdkJsonObject Parse(const char* what, const std::string& text) {
  auto object = net::SdkJsonObject::FromJson(text);
  std::string keys;
  // Joins the key names with commas, with none before the first, so the log shows a message's
  // shape and none of its values.
  for (const auto& [key, value] : object.Table()) keys += (keys.empty() ? "" : ",") + key;
  engine::Debug::Log(std::string(what) + " with keys: " + keys);
  return object;
}

}  // namespace

// The receiver is made before the listener is registered, because the library is given only its
// object and method names. Login and Logout pass no such names, unlike Exit and the payments.
void PublisherSdkBridge::Init() {
  if (platform::CurrentPlatform() != platform::RuntimePlatform::Android) return;
  engine::Debug::Log("publisher SDK: init");
  RefreshInstance();
  Request("publisher SDK: registering the login listener", [](Activity activity) {
    Library().Entry<void (*)(Activity, const char*, const char*)>("setLoginListener")(activity, kReceiverObject,
                                                                                       kLoginMethod);
  });
  engine::Debug::Log("publisher SDK: init done");
}

// One callback is kept per key, so a second request of the same kind replaces the callback of the
// first, even if that one is still unanswered.
void PublisherSdkBridge::Store(Key key, SdkResultCallback callback) {
  GetInstance()->callbacks_[key] = std::move(callback);
}

void PublisherSdkBridge::Login(SdkResultCallback callback) {
  Request("publisher SDK: login", [&](Activity activity) {
    // Stored before the library call, so an answer sent while that call is still running already
    // finds its callback.
    Store(kLogin, std::move(callback));
    Library().Entry<void (*)(Activity, const char*)>("login")(activity, kLoginText);
  });
}

// Logout has no answer method of its own: its callback runs from OnLoginResult when a status "0"
// arrives.
void PublisherSdkBridge::Logout(SdkResultCallback callback) {
  Request("publisher SDK: logout", [&](Activity activity) {
    Store(kLogout, std::move(callback));
    Library().Entry<void (*)(Activity, const char*)>("logout")(activity, "");
  });
}

void PublisherSdkBridge::Exit(SdkResultCallback callback) {
  Request("publisher SDK: exit", [&](Activity activity) {
    Store(kExit, std::move(callback));
    Library().Entry<void (*)(Activity, const char*, const char*)>("exit")(activity, kReceiverObject, kExitMethod);
  });
}

namespace {

using PayEntry = void (*)(Activity, const char*, std::int32_t, const char*, std::int32_t, const char*, const char*,
                          const char*);

}  // namespace

// PayA and PayB use the same library entry with the same argument order; only the last argument,
// the answer method's name, differs and decides whose callback the result reaches.
void PublisherSdkBridge::PayA(SdkResultCallback callback, std::int32_t value1, const std::string& text1,
                              std::int32_t value2, const std::string& text2) {
  Request("publisher SDK: pay A", [&](Activity activity) {
    Store(kPayA, std::move(callback));
    Library().Entry<PayEntry>("pay")(activity, kReceiverObject, value1, text1.c_str(), value2, text2.c_str(),
                                     extraPaymentText.c_str(), kPayAMethod);
  });
}

// Takes text1 before value1, unlike PayA, but passes them to the library in PayA's order: value1,
// text1, value2, text2.
void PublisherSdkBridge::PayB(SdkResultCallback callback, const std::string& text1, std::int32_t value1,
                              std::int32_t value2, const std::string& text2) {
  Request("publisher SDK: pay B", [&](Activity activity) {
    Store(kPayB, std::move(callback));
    Library().Entry<PayEntry>("pay")(activity, kReceiverObject, value1, text1.c_str(), value2, text2.c_str(),
                                     extraPaymentText.c_str(), kPayBMethod);
  });
}

void PublisherSdkBridge::SetRoleData(SdkResultCallback callback, const std::string& a, const std::string& b,
                                     const std::string& c, const std::string& d, const std::string& e) {
  Request("publisher SDK: role data", [&](Activity activity) {
    Store(kSetRoleData, std::move(callback));
    Library().Entry<void (*)(Activity, const char*, const char*, const char*, const char*, const char*)>(
        "setRoleData")(activity, a.c_str(), b.c_str(), c.c_str(), d.c_str(), e.c_str());
  });
}

void PublisherSdkBridge::SetData(SdkResultCallback callback, std::int32_t kind,
                                 const std::array<std::string, 10>& values) {
  Request("publisher SDK: data of kind " + std::to_string(kind), [&](Activity activity) {
    Store(kSetData, std::move(callback));
    net::SdkJsonObject object;
    // Position decides the key: values[0] goes under "roleId", values[2] under "roleLevel". A
    // change in the order of kRoleDataKeys therefore changes the meaning of the callers' arrays.
    for (std::size_t i = 0; i < values.size(); ++i) object.Set(kRoleDataKeys[i], values[i]);
    // Named strings keep both texts alive until the entry returns; the kind crosses as decimal
    // text, 3 as "3".
    const std::string kindText = std::to_string(kind);
    const std::string json = object.ToJson();
    Library().Entry<void (*)(Activity, const char*, const char*)>("setData")(activity, kindText.c_str(),
                                                                             json.c_str());
  });
}

// Maps the method names passed to the library to member functions; built once, on the first call.
// A name must be listed here for its message to find a handler.
const engine::MessageHandlers& PublisherSdkBridge::Messages() {
  static const engine::MessageHandlers table = engine::MessageHandlers::Of<PublisherSdkBridge>({
      {kLoginMethod, &PublisherSdkBridge::OnLoginResult},
      {kExitMethod, &PublisherSdkBridge::OnExitResult},
      {kPayAMethod, &PublisherSdkBridge::OnPayAResult},
      {kPayBMethod, &PublisherSdkBridge::OnPayBResult},
      {kLogMethod, &PublisherSdkBridge::OnLogText},
      {kCheckMethod, &PublisherSdkBridge::OnCheckText},
      {kInfoAMethod, &PublisherSdkBridge::OnJsonInfoA},
      {kInfoBMethod, &PublisherSdkBridge::OnJsonInfoB},
  });
  return table;
}

// Finds the live receiver or builds a new one. A new component starts with an empty callback map,
// so callbacks stored in a destroyed one are not carried over.
std::shared_ptr<PublisherSdkBridge> PublisherSdkBridge::GetInstance() {
  auto live = instance.lock();
  if (live && !live->IsDestroyed()) return live;
  // The library's answers come back by name through the engine.
  platform::NativeLibrary::SetMessageSink(PlatformMessages());
  // The object must bear exactly the name given to the library, since answers are addressed to it
  // by that name.
  auto object = engine::GameObject::Create(kReceiverObject);
  live = object->AddComponent<PublisherSdkBridge>();
  instance = live;
  // Keeps the receiver through scene changes, so an answer that arrives after one still finds it
  // and its callbacks.
  engine::World::DontDestroyOnLoad(object);
  engine::Debug::Log("publisher SDK: receiver created");
  return live;
}

void PublisherSdkBridge::RefreshInstance() { instance = GetInstance(); }

std::optional<net::SdkLoginInfo> PublisherSdkBridge::LoginInfo() { return loginInfo; }

// The callback stays stored after the call, so a repeated answer calls it again. A key without a
// callback, or with an empty one, is skipped, and the data argument is always null.
void PublisherSdkBridge::Invoke(Key key, bool success) {
  auto found = callbacks_.find(key);
  if (found != callbacks_.end() && found->second) found->second(success, nullptr);
}

void PublisherSdkBridge::OnLoginResult(const std::string& text) {
  // Callbacks are looked up in the component GetInstance returns, the same one Store writes to.
  auto bridge = GetInstance();
  std::optional<std::string> status;
  std::optional<net::SdkLoginInfo> received;
  bool readable = true;
  // Read everything first: a bad record reports failure and keeps the old login.
  try {
    const auto message = Parse("publisher SDK: login result", text);
    status = ReadText(message, kStatusKey);
    // Read only for its type check: a message value that is not a text makes the whole answer
    // unreadable.
    ReadText(message, kMessageKey);
    if (status == kStatusB) {
      auto data = message.Get(kDataKey);
      if (auto* text = std::get_if<std::string>(&data); text != nullptr)
        throw core::InvalidCastError("the login data is not an object");
      if (auto* object = std::get_if<std::shared_ptr<net::SdkJsonObject>>(&data); object && *object) {
        const auto& d = **object;
        auto field = [&d](int i) { return ReadText(d, kLoginKeys[i]).value_or(""); };
        // Only the number under "uid" is required; each of the five texts falls back to an empty
        // one when absent.
        received = net::SdkLoginInfo(ParseInt64(ReadText(d, kLoginKeys[0])), field(1), field(2), field(3), field(4),
                                     field(5));
      }
    }
  } catch (const std::exception& error) {
    engine::Debug::LogError(std::string("publisher SDK: login result unreadable: ") + error.what());
    readable = false;
  }
  // Status "0" ends the session, whether or not a logout was asked for: the record is cleared
  // before the logout callback runs, and the login callback then gets false.
  if (readable && status == kStatusA) {
    loginInfo.reset();
    bridge->Invoke(kLogout, true);
  }
  // Stored before the login callback runs, so that callback can already read the new record
  // through LoginInfo.
  if (readable && received) loginInfo = std::move(received);
  bridge->Invoke(kLogin, readable && status == kStatusB);
}

// Status "1" reports success. Status "0" reports false and needs a data text; if that is "quit",
// the application also ends. Any other or missing status reports false, as does an unreadable
// answer.
void PublisherSdkBridge::OnExitResult(const std::string& text) {
  auto bridge = GetInstance();
  bool success = false;
  bool quit = false;
  try {
    const auto message = Parse("publisher SDK: exit result", text);
    const auto status = ReadText(message, kStatusKey);
    const auto data = ReadText(message, kDataKey);
    if (status == kStatusA) {
      if (!data) throw core::NullReferenceError("the exit data is missing");
      quit = *data == kQuitText;
    } else {
      success = status == kStatusB;
    }
  } catch (const std::exception& error) {
    engine::Debug::LogError(std::string("publisher SDK: exit result unreadable: ") + error.what());
  }
  // The callback comes before Quit, so the game can still react to the result.
  bridge->Invoke(kExit, success);
  if (quit) engine::Application::Quit();
}

// For payments status "0" is the success, the reverse of login and exit, where it is "1".
void PublisherSdkBridge::OnPayResult(const char* what, Key key, const std::string& text) {
  auto bridge = GetInstance();
  bool success = false;
  try {
    const auto message = Parse(what, text);
    success = ReadText(message, kStatusKey) == kStatusA;
    ReadText(message, kDataKey);
  } catch (const std::exception& error) {
    engine::Debug::LogError(std::string(what) + " unreadable: " + error.what());
    // Needed because success may already be true: with status "0" and a number under "data", the
    // status is accepted first and the data read then throws.
    success = false;
  }
  bridge->Invoke(key, success);
}

void PublisherSdkBridge::OnPayAResult(const std::string& text) { OnPayResult("publisher SDK: pay A result", kPayA, text); }
void PublisherSdkBridge::OnPayBResult(const std::string& text) { OnPayResult("publisher SDK: pay B result", kPayB, text); }

void PublisherSdkBridge::OnLogText(const std::string& text) { engine::Debug::Log("publisher SDK says: " + text); }

void PublisherSdkBridge::OnCheckText(const std::string& text) {
  engine::Debug::Log(text == kCheckValue ? "publisher SDK: check passed" : "publisher SDK: check failed");
}

// Unlike the login, exit and pay handlers, it lets parse and type errors pass to the caller. A
// state of "1" with detail "x" logs "1 / x" and then passes the check.
void PublisherSdkBridge::OnJsonInfo(const char* what, const std::string& text) {
  const auto message = Parse(what, text);
  const auto a = ReadText(message, kInfoKeyA);
  const auto b = ReadText(message, kInfoKeyB);
  if (!a) throw core::NullReferenceError(std::string("the info lacks '") + kInfoKeyA + "'");
  engine::Debug::Log("publisher SDK info: " + *a + " / " + b.value_or(""));
  OnCheckText(*a);
}

void PublisherSdkBridge::OnJsonInfoA(const std::string& text) { OnJsonInfo("publisher SDK: info A", text); }
void PublisherSdkBridge::OnJsonInfoB(const std::string& text) { OnJsonInfo("publisher SDK: info B", text); }

std::string PublisherSdkBridge::UrlEncode(const std::string& text) { return PercentEncode(text, false); }

// For example "48-69" becomes the digits "4869" and then the bytes 0x48 and 0x69. Dashes are
// dropped before the length check, so "-" alone gives an empty text.
std::string PublisherSdkBridge::HexToText(const std::string& hex) {
  std::string digits;
  for (char c : hex)
    if (c != '-') digits += c;
  if (digits.empty()) return {};
  if (digits.size() % 2 != 0) throw core::ArgumentError("the hexadecimal text has an odd number of characters");
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    std::string pair = digits.substr(i, 2);
    const auto first = pair.find_first_not_of(" \t\r\n");
    const auto last = pair.find_last_not_of(" \t\r\n");
    unsigned value = 0;
    // Blanks around a digit are trimmed, so " 7" gives 7. A blank pair, or one not wholly
    // hexadecimal such as "4g", gives a zero byte instead of an error.
    if (first != std::string::npos) {
      const char* begin = pair.data() + first;
      const char* end = pair.data() + last + 1;
      auto [stop, error] = std::from_chars(begin, end, value, 16);
      if (error != std::errc() || stop != end) value = 0;
    }
    bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return core::TextEncoding::Decode(bytes);
}

// Works on the string's stored bytes by length, so embedded zero bytes are included: "Hi" gives
// "4869".
std::string PublisherSdkBridge::TextToHex(const std::string& text) {
  return Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, true);
}

}  // namespace moon::sdk
