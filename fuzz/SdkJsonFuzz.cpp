// The SDK JSON reader on arbitrary text: it may only give a value or raise
// one of its documented errors. An object it reads whose values are all
// present must come back equal from its own text form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/Exception.h"
#include "net/web/SdkJson.h"

namespace {

using moon::net::SdkJsonObject;
using moon::net::SdkJsonValue;
using ObjectPtr = std::shared_ptr<SdkJsonObject>;

bool AllPresent(const SdkJsonObject& object) {
  for (const auto& [key, value] : object.Table()) {
    if (std::holds_alternative<std::monostate>(value)) return false;
    if (const auto* inner = std::get_if<ObjectPtr>(&value); inner && !AllPresent(**inner)) return false;
  }
  return true;
}

bool Equal(const SdkJsonObject& a, const SdkJsonObject& b) {
  if (a.Count() != b.Count()) return false;
  for (const auto& [key, value] : a.Table()) {
    const SdkJsonValue other = b.Get(key);
    if (value.index() != other.index()) return false;
    if (const auto* text = std::get_if<std::string>(&value); text && *text != std::get<std::string>(other)) return false;
    if (const auto* inner = std::get_if<ObjectPtr>(&value); inner && !Equal(**inner, *std::get<ObjectPtr>(other)))
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SdkJsonValue value;
  try {
    value = moon::net::SdkJsonParser(std::string(reinterpret_cast<const char*>(data), size)).ParseValue();
  } catch (const moon::core::ArgumentError&) {
    return 0;  // a missing key
  } catch (const moon::core::InvalidCastError&) {
    return 0;  // an object as key
  } catch (const moon::core::FormatError&) {
    return 0;  // a bad \u escape or nesting past the limit
  }
  const auto* object = std::get_if<ObjectPtr>(&value);
  // An empty object reads as absent, so only objects with entries round-trip.
  if (!object || !AllPresent(**object) || (*object)->Count() == 0) return 0;
  const SdkJsonObject back = SdkJsonObject::FromJson((*object)->ToJson());
  if (!Equal(**object, back)) std::abort();
  return 0;
}
