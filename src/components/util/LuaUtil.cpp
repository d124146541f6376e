/*
 * Backs the script-facing helpers: some forward to engine, platform and SDK classes, others do
 * their own work on transform trees, component fields and UTF-8 text. The name set and the
 * notification flag live in one shared State, reached through Shared() and Names(), which persists
 * between calls until ResetState replaces it. Nothing locks that state. Trimming rests on SpaceAt
 * and LastCharStart, which decode single characters from raw bytes, and searches by name rest on
 * the flattened list from GetChildTransforms.
 */
#include "components/util/LuaUtil.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "core/Assembly.h"
#include "core/Exception.h"
#include "core/Md5.h"
#include "core/TextEncoding.h"
#include "engine/render/Material.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Layout.h"
#include "engine/web/WWW.h"
#include "platform/handheld/Handheld.h"
#include "platform/ios/LocalNotifications.h"
#include "platform/plugin/RuntimePlatform.h"
#include "resources/LuaAssetBridge.h"
#include "sdk/AlipayOrderBridge.h"
#include "sdk/PlatformPluginBridge.h"
#include "sdk/SdkFacade.h"

namespace moon::components {
namespace {

// An empty optional means that the names were not seeded yet, which differs from a set that
// RemoveName has emptied.
struct State {
  std::optional<std::set<std::string>> names;
  bool notificationsRegistered = false;
};

// The static is built on the first call, so the state does not depend on the initialization order
// of other source files.
State& Shared() {
  static State state;
  return state;
}

// Seeds the set from PresetNames once. A preset removed later stays removed, because the optional
// remains engaged even when its set is empty.
std::set<std::string>& Names() {
  auto& names = Shared().names;
  if (!names) names.emplace(LuaUtil::PresetNames().begin(), LuaUtil::PresetNames().end());
  return *names;
}

bool OnIos() { return platform::CurrentPlatform() == platform::RuntimePlatform::IPhonePlayer; }

// The length of the white-space character at the start of `text` (UTF-8),
// 0 for none: the ASCII controls 9..13, the space and the Unicode spaces.
std::size_t SpaceAt(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = static_cast<unsigned char>(text[0]);
  if (b == ' ' || (b >= 9 && b <= 13)) return 1;
  char32_t c = 0;
  std::size_t length = 0;
  // Two-byte form: five bits from the first byte, six from the second. C2 A0 gives 2 << 6 | 0x20 =
  // 0xA0, the no-break space.
  if ((b & 0xE0) == 0xC0 && text.size() >= 2) {
    c = (char32_t{b} & 0x1F) << 6 | (static_cast<unsigned char>(text[1]) & 0x3F);
    length = 2;
  } else if ((b & 0xF0) == 0xE0 && text.size() >= 3) {
    // Three-byte form: four, six and six bits. E3 80 80 gives 3 << 12 = 0x3000, the ideographic
    // space.
    c = (char32_t{b} & 0x0F) << 12 | (char32_t{static_cast<unsigned char>(text[1])} & 0x3F) << 6 |
        (static_cast<unsigned char>(text[2]) & 0x3F);
    length = 3;
  } else {
    // Other ASCII characters, stray continuation bytes, cut-off sequences and four-byte characters
    // end here. The spaces tested below all lie under U+10000, so none of them needs a four-byte
    // decode.
    return 0;
  }
  const bool space = c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
                     c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  return space ? length : 0;
}

// The start of the last UTF-8 character of a non-empty text.
std::size_t LastCharStart(std::string_view text) {
  // The text must not be empty, or size() - 1 wraps around. The loop steps back over continuation
  // bytes (10xxxxxx) at most three times, the most a UTF-8 character can have. For "a" followed by
  // E3 80 80 it goes from 3 to 1.
  std::size_t at = text.size() - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 && text.size() - at < 4) --at;
  return at;
}

}  // namespace

const core::TypeInfo* LuaUtil::GetTypeByName(std::string_view fullName) {
  // Scripts call in through the game's code module.
  auto module = core::Assembly::Load(core::Assembly::kGame);
  if (!module) return nullptr;
  return module->GetType(fullName).get();
}

// The fraction is dropped before comparing and the cutoff itself counts: 20180801.9 gives false,
// 20180802 gives true. IsBeforeLimit truncates the same way, so both are true exactly for values
// from 20180802 up to, but not including, 20180803. NaN fails both.
bool LuaUtil::IsAfterCutoff(double number) { return std::trunc(number) >= kCutoff; }
bool LuaUtil::IsBeforeLimit(double number) { return std::trunc(number) < kLimit; }

// Builds "Preset01" to "Preset26" on the first call and returns the same list from then on.
// ResetState does not touch it.
const std::vector<std::string>& LuaUtil::PresetNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list;
    for (int i = 1; i <= 26; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "Preset%02d", i);
      list.emplace_back(name);
    }
    return list;
  }();
  return names;
}

// Adding a name twice or removing an absent one changes nothing. Each of the three calls may be
// the one that seeds the set.
void LuaUtil::AddName(const std::string& name) { Names().insert(name); }
void LuaUtil::RemoveName(const std::string& name) { Names().erase(name); }
bool LuaUtil::HasName(const std::string& name) { return Names().contains(name); }

std::string LuaUtil::BytesToUnicodeString(std::span<const std::uint8_t> bytes) {
  return core::TextEncoding::Unicode().GetString(bytes);
}

// A transform without a game object is passed over, but its children are still visited. The
// recursion goes as deep as the tree.
void LuaUtil::SetLayerRecursively(engine::Transform& transform, int layer) {
  if (auto object = transform.gameObject()) object->SetLayer(layer);
  for (int i = 0; i < transform.childCount(); ++i) {
    if (auto child = transform.GetChild(i)) SetLayerRecursively(*child, layer);
  }
}

std::vector<std::shared_ptr<engine::Transform>> LuaUtil::GetChildTransforms(engine::Transform& transform) {
  std::vector<std::shared_ptr<engine::Transform>> list;
  // shared_from_this needs the transform to be owned by a shared_ptr already; a stack-built one
  // would throw.
  std::vector<std::shared_ptr<engine::Transform>> stack{std::static_pointer_cast<engine::Transform>(transform.shared_from_this())};
  while (!stack.empty()) {
    auto at = std::move(stack.back());
    stack.pop_back();
    // Children are pushed last to first so that the first one is popped next. A root with children
    // A and B, where A has a child A1, comes out as root, A, A1, B.
    for (int i = at->childCount() - 1; i >= 0; --i) {
      if (auto child = at->GetChild(i)) stack.push_back(std::move(child));
    }
    list.push_back(std::move(at));
  }
  return list;
}

// The starting transform is compared too, and among equal names the first in tree order wins. The
// whole list is built before the first comparison.
std::shared_ptr<engine::Transform> LuaUtil::FindChildByName(engine::Transform& transform, std::string_view name) {
  for (auto& t : GetChildTransforms(transform)) {
    if (t->name() == name) return t;
  }
  return nullptr;
}

float LuaUtil::GetCurveLength(const engine::AnimationCurve& curve) {
  // Checked first, since back() on an empty vector is undefined. The result is counted from time
  // 0, not from the first key: keys at 1 and 3 give 3.
  if (curve.keys().empty()) throw core::ArgumentOutOfRangeError("the curve has no keys");
  return curve.keys().back().time;
}

std::vector<float> LuaUtil::MakeFloatTable32(const std::vector<double>& values) {
  std::vector<float> table(32, 0.0f);
  // Testing i + 1 drops an unpaired last value: {2, 0.5, 7} sets entry 2 to 0.5 and ignores the 7.
  // When an index repeats, the later pair wins.
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    const double index = std::trunc(values[i]);
    // Written as a negation so that NaN, which fails both comparisons, is rejected before the
    // cast. Truncation lets -0.5 through as 0 and 31.9 as 31.
    if (!(index >= 0 && index <= 31)) {
      throw core::ArgumentOutOfRangeError("float table index " + core::Variant(values[i]).ToString() + " is not 0..31");
    }
    table[static_cast<std::size_t>(index)] = static_cast<float>(values[i + 1]);
  }
  return table;
}

void LuaUtil::PlayMovie(const std::string& path) {
  constexpr float kBlack[4] = {0, 0, 0, 1};
  constexpr int kControlHidden = 3;
  constexpr int kScaleAspectFit = 1;
  platform::Handheld::PlayFullScreenMovie(path, kBlack, kControlHidden, kScaleAspectFit);
}

void LuaUtil::Vibrate() { platform::Handheld::Vibrate(); }

void LuaUtil::CopyComponentFields(engine::Component& component, engine::GameObject& target) {
  const core::TypeInfo& type = component.GetType();
  std::shared_ptr<engine::Component> to;
  for (const auto& c : target.components()) {
    // The first live component of the source's type, or of a type derived from it, is the
    // destination.
    if (c && !c->IsDestroyed() && type.IsAssignableFrom(c->GetType())) {
      to = c;
      break;
    }
  }
  const core::Variant from(std::static_pointer_cast<core::Object>(component.shared_from_this()));
  const core::Variant into = to ? core::Variant(std::static_pointer_cast<core::Object>(to)) : core::Variant();
  // Climbs the base types so that inherited public fields are copied as well.
  for (const core::TypeInfo* t = &type; t != nullptr; t = t->BaseType()) {
    for (const core::FieldInfo& field : t->Fields()) {
      if (!field.isPublic || field.isConstant || !field.set || !field.get) continue;
      if (field.isStatic) continue;  // one value per type: copying it onto itself changes nothing
      // Tested here rather than before the loops, so a missing destination is an error just when
      // there is a field to copy.
      if (!to) {
        throw core::NullReferenceError(target.name() + " has no " + type.Name() + " to copy the field " + field.name +
                                       " to");
      }
      field.set(into, field.get(from));
    }
  }
}

std::string LuaUtil::Trim(std::string_view text) {
  while (std::size_t n = SpaceAt(text)) text.remove_prefix(n);
  while (!text.empty()) {
    const std::size_t last = LastCharStart(text);
    // The last character is a space only if SpaceAt consumes exactly the bytes left from its
    // start. A trailing U+3000 is three bytes for both, so all three go at once and no character
    // is cut in half.
    if (SpaceAt(text.substr(last)) != text.size() - last) break;
    text.remove_suffix(text.size() - last);
  }
  return std::string(text);
}

std::string LuaUtil::Replace(std::string_view text, std::string_view from, std::string_view to) {
  // An empty text is found at each position without moving `at` forward, so the loop below would
  // never end.
  if (from.empty()) throw core::ArgumentError("the text to replace is empty");
  std::string out;
  std::size_t at = 0;
  // The search resumes behind the match in the source, so inserted text is not searched again:
  // replacing "aa" by "b" in "aaa" gives "ba".
  for (std::size_t found; (found = text.find(from, at)) != std::string_view::npos; at = found + from.size()) {
    out.append(text.substr(at, found - at)).append(to);
  }
  out.append(text.substr(at));
  return out;
}

std::string LuaUtil::FormatPositiveNumber(double number) {
  // The negated test also catches NaN, which compares false with everything.
  if (!(number > 0)) return kNotPositiveText;
  if (std::isinf(number)) return "Infinity";
  // "%.2f" never uses a locale's marks in the C locale the process keeps.
  char text[400];
  // The largest double has 309 integer digits, so with the dot and two decimals it needs 312
  // characters and fits.
  std::snprintf(text, sizeof text, "%.2f", number);
  std::string out(text);
  while (out.back() == '0') out.pop_back();
  // The dot that "%.2f" writes stops the zero stripping, so 1500 goes from "1500.00" through
  // "1500." to "1500" and keeps its own zeros. 12.5 gives "12.5", and 0.001 gives "0".
  if (out.back() == '.') out.pop_back();
  return out;
}

std::string LuaUtil::EscapeUrl(std::string_view text) { return Replace(engine::WWW::EscapeURL(text), "+", "%20"); }

// Copies the bytes as they are; nothing checks that they form valid UTF-8.
std::shared_ptr<core::Array<std::uint8_t>> LuaUtil::Utf8Bytes(std::string_view text) {
  return std::make_shared<core::Array<std::uint8_t>>(std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::string LuaUtil::Md5OfString(std::string_view text) {
  return core::Md5::ToHex(core::Md5::Hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

engine::Color LuaUtil::ColorFromBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return engine::Color(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}

float LuaUtil::GetPreferredWidth(const engine::RectTransform& rect) {
  return engine::LayoutUtility::GetPreferredWidth(rect);
}

void LuaUtil::SetGraphicColor(engine::Graphic& graphic, const engine::Color& color) { graphic.SetColor(color); }

void LuaUtil::SetAnimatorController(engine::Animator& animator, std::shared_ptr<engine::AnimatorController> controller) {
  animator.SetRuntimeAnimatorController(std::move(controller));
}

// The division drops the time of day and the added 1 makes Sunday 0: day 0 gives 1, Monday, and
// day 6 gives 7 % 7 = 0, Sunday.
int LuaUtil::GetDayOfWeek(const core::DateTime& date) {
  // Day 0 of the date type, 0001-01-01, was a Monday.
  return static_cast<int>((date.ticks / core::DateTime::kTicksPerDay + 1) % 7);
}

void LuaUtil::RegisterNotifications() {
  if (!OnIos() || Shared().notificationsRegistered) return;
  constexpr int kAlertBadgeSound = 7;
  platform::ios::NotificationServices::RegisterForNotifications(kAlertBadgeSound);
  // Set after the call, so a registration that throws can be tried again.
  Shared().notificationsRegistered = true;
}

void LuaUtil::ClearNotifications() {
  if (!OnIos()) return;
  platform::ios::LocalNotification reset;
  // Presenting a badge of -1 at once resets the application badge.
  reset.applicationIconBadgeNumber = -1;
  platform::ios::NotificationServices::PresentLocalNotificationNow(reset);
  platform::ios::NotificationServices::CancelAllLocalNotifications();
  platform::ios::NotificationServices::ClearLocalNotifications();
}

void LuaUtil::ScheduleNotification(std::int32_t seconds, const std::string& action, const std::string& body) {
  if (!OnIos()) return;
  platform::ios::LocalNotification notification;
  // Widening the seconds first keeps the product out of 32-bit arithmetic. A negative count puts
  // the fire date in the past.
  notification.fireDate.ticks = core::DateTime::Now().ticks + std::int64_t{seconds} * core::DateTime::kTicksPerSecond;
  notification.alertAction = action;
  notification.alertBody = body;
  notification.applicationIconBadgeNumber = -1;
  notification.hasAction = true;
  notification.soundName = platform::ios::kDefaultSoundName;
  platform::ios::NotificationServices::ScheduleLocalNotification(notification);
}

void LuaUtil::SdkInit(std::shared_ptr<lua::LuaFunctionRef> a, std::shared_ptr<lua::LuaFunctionRef> b,
                      core::Variant value, std::optional<std::string> text) {
  sdk::SdkFacade::Init(std::move(a), std::move(b), std::move(value), std::move(text));
}

void LuaUtil::SdkInvoke(std::int32_t number) {
  const core::Variant args[] = {core::Variant(number)};
  sdk::SdkFacade::Invoke(args);
}

void LuaUtil::RegisterBridgeCallbacks(std::shared_ptr<lua::LuaFunctionRef> reply,
                                      std::shared_ptr<lua::LuaFunctionRef> message) {
  res::LuaAssetBridge::RegisterCallbacks(std::move(reply), std::move(message));
}

void LuaUtil::BridgeEmptyCall(const std::string& a, const std::string& b, bool c) {
  res::LuaAssetBridge::EmptyCall(a, b, c);
}

void LuaUtil::PayStub() { sdk::AlipayOrderBridge::EmptyStub(); }

void LuaUtil::PayWithOrder(const std::optional<std::string>& partner, const std::optional<std::string>& seller,
                           const std::optional<std::string>& privateKey, const std::optional<std::string>& notifyUrl,
                           const std::optional<std::string>& outTradeNo, const std::optional<std::string>& subject,
                           const std::optional<std::string>& body, const std::optional<std::string>& totalFee) {
  // Through Pay, which keeps the merchant key a setting and checks the values.
  sdk::AlipayOrderBridge::Pay(partner, seller, privateKey, notifyUrl, outTradeNo, subject, body, totalFee);
}

void LuaUtil::PluginInit(std::shared_ptr<lua::LuaFunctionRef> a, std::shared_ptr<lua::LuaFunctionRef> b,
                         std::shared_ptr<lua::LuaFunctionRef> c) {
  sdk::PlatformPluginBridge::Init(std::move(a), std::move(b), std::move(c));
}

void LuaUtil::PluginCall(std::int32_t code, const core::Variant& argument1, const core::Variant& argument2) {
  // Checked before the narrowing cast, which would wrap 65536 to 0 and -1 to 65535 and so call a
  // different code.
  if (code < 0 || code > 65535) throw core::ArgumentOutOfRangeError("the plug-in code must be from 0 to 65535");
  sdk::PlatformPluginBridge::CallStatic(static_cast<std::uint16_t>(code), argument1, argument2);
}

void LuaUtil::SetShaderKeyword(engine::GameObject& object, const std::string& keyword, bool enable) {
  for (const auto& renderer : object.GetComponentsInChildren<engine::Renderer>(true)) {
    for (const auto& material : renderer->materials()) {
      if (!material) continue;
      if (enable)
        material->EnableKeyword(keyword);
      else
        material->DisableKeyword(keyword);
    }
  }
}

// A fresh State has no name set, so the next name call seeds the presets again, and
// RegisterNotifications can register once more.
void LuaUtil::ResetState() { Shared() = State{}; }

}  // namespace moon::components
