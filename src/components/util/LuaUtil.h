// LuaUtil: the small services scripts call directly: object-tree and
// component functions, text and encoding functions, tweens driven by Lua
// setters, iOS local notifications, the handheld calls, path searches with a
// Lua completion and the forwarders to the account, payment and plug-in
// bridges. The functions taking any number of values, or Lua setters and
// completions, are Lua functions of their own (LuaUtilBinding.cpp). Main
// thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Array.h"
#include "core/DateTime.h"
#include "core/TypeInfo.h"
#include "core/Variant.h"
#include "engine/animation/AnimationCurve.h"
#include "engine/animation/Animator.h"
#include "engine/animation/AnimatorController.h"
#include "engine/math/Color.h"
#include "engine/scene/Component.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Transform.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "lua/runtime/LuaFunctionRef.h"

namespace moon::components {

class LuaUtil {
 public:
  LuaUtil() = delete;

  static constexpr double kDateCode = 20180109;
  static constexpr bool kFlagA = true;
  static constexpr bool kFlagB = false;
  static constexpr bool kFlagC = false;
  static constexpr int kConstantA = 192;
  static constexpr int kCutoff = 20180802;
  static constexpr int kLimit = 20180803;
  // What FormatPositiveNumber gives for zero, negatives and NaN.
  static constexpr const char* kNotPositiveText = "--";

  static int ConstantA() { return kConstantA; }
  // A type of the game's code module by full name, or null.
  static const core::TypeInfo* GetTypeByName(std::string_view fullName);
  static bool IsAfterCutoff(double number);
  static bool IsBeforeLimit(double number);

  // The name set: the preset names on first use.
  static void AddName(const std::string& name);
  static void RemoveName(const std::string& name);
  static bool HasName(const std::string& name);
  static const std::vector<std::string>& PresetNames();

  // UTF-16 little-endian bytes as text; a lone surrogate or an odd last
  // byte gives U+FFFD.
  static std::string BytesToUnicodeString(std::span<const std::uint8_t> bytes);
  // Depth first, parent before children; the child count is read again
  // after every child.
  static void SetLayerRecursively(engine::Transform& transform, int layer);
  // The transform and all its descendants, inactive ones included, in tree
  // order (the transform first).
  static std::vector<std::shared_ptr<engine::Transform>> GetChildTransforms(engine::Transform& transform);
  static std::shared_ptr<engine::Transform> FindChildByName(engine::Transform& transform, std::string_view name);
  // The time of the curve's last key; a curve without keys is an error.
  static float GetCurveLength(const engine::AnimationCurve& curve);
  // 32 floats, all 0 but the pairs (index, value) given; an index that is
  // not 0..31 after truncation is an error; an odd last value is ignored.
  static std::vector<float> MakeFloatTable32(const std::vector<double>& values);
  static void PlayMovie(const std::string& path);
  static void Vibrate();
  // Each public field of the component's type (its own first, then its
  // bases', instance and static) set on the game object's component of that
  // type.
  static void CopyComponentFields(engine::Component& component, engine::GameObject& target);

  static std::string Trim(std::string_view text);
  // Every occurrence of `from` replaced; an empty `from` is an error.
  static std::string Replace(std::string_view text, std::string_view from, std::string_view to);
  // Up to two decimals, no group separators, a point for the decimal mark.
  static std::string FormatPositiveNumber(double number);
  // The engine's URL escaping, with each '+' (a space) written "%20".
  static std::string EscapeUrl(std::string_view text);
  static std::shared_ptr<core::Array<std::uint8_t>> Utf8Bytes(std::string_view text);
  // 32 lower-case hexadecimal digits.
  static std::string Md5OfString(std::string_view text);

  // Each of 0..255 after truncation (others are an argument error) / 255.
  static engine::Color ColorFromBytes(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  static float GetPreferredWidth(const engine::RectTransform& rect);
  static void SetGraphicColor(engine::Graphic& graphic, const engine::Color& color);
  static void SetAnimatorController(engine::Animator& animator, std::shared_ptr<engine::AnimatorController> controller);
  // 0 = Sunday .. 6 = Saturday.
  static int GetDayOfWeek(const core::DateTime& date);

  // The iOS notifications; on other platforms they do nothing.
  static void RegisterNotifications();
  static void ClearNotifications();
  static void ScheduleNotification(std::int32_t seconds, const std::string& action, const std::string& body);
  static void IgnoreText(const std::string&) {}

  static void SdkInit(std::shared_ptr<lua::LuaFunctionRef> a, std::shared_ptr<lua::LuaFunctionRef> b,
                      core::Variant value, std::optional<std::string> text);
  static void SdkInvoke(std::int32_t number);
  static void RegisterBridgeCallbacks(std::shared_ptr<lua::LuaFunctionRef> reply,
                                      std::shared_ptr<lua::LuaFunctionRef> message);
  static void BridgeEmptyCall(const std::string& a, const std::string& b, bool c);
  static void PayStub();
  static void PayWithOrder(const std::optional<std::string>& partner, const std::optional<std::string>& seller,
                           const std::optional<std::string>& privateKey, const std::optional<std::string>& notifyUrl,
                           const std::optional<std::string>& outTradeNo, const std::optional<std::string>& subject,
                           const std::optional<std::string>& body, const std::optional<std::string>& totalFee);
  static void PluginInit(std::shared_ptr<lua::LuaFunctionRef> a, std::shared_ptr<lua::LuaFunctionRef> b,
                         std::shared_ptr<lua::LuaFunctionRef> c);
  // A code outside 0..65535 is an argument error.
  static void PluginCall(std::int32_t code, const core::Variant& argument1, const core::Variant& argument2);

  // Over every renderer under the object (inactive ones included) and each
  // of its material instances: adds the keyword when enabling and absent,
  // removes its first occurrence when disabling.
  static void SetShaderKeyword(engine::GameObject& object, const std::string& keyword, bool enable);

  // For tests: forgets the name set's changes and the registration flag.
  static void ResetState();
};

}  // namespace moon::components
