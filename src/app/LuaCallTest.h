// LuaCallTest: a small component of the example scenes that holds the
// addresses its request routines talk to: one it fetches from and two it
// posts forms to. Scripts read and change the second and read the third.
#pragma once

#include <string>
#include <utility>

#include "core/TypeInfo.h"
#include "engine/scene/MonoBehaviour.h"

namespace moon::app {

class LuaCallTest final : public engine::MonoBehaviour {
  MOON_OBJECT(LuaCallTest)

 public:
  static constexpr float kInitialNumber = 60.0f;
  static constexpr const char* kInitialFirstUrl = "https://localhost/luacall/fetch";
  static constexpr const char* kInitialSecondUrl = "https://localhost/luacall/form";
  static constexpr const char* kInitialThirdUrl = "https://localhost/luacall/upload";

  LuaCallTest() = default;

  float number() const { return number_; }
  const std::string& firstUrl() const { return firstUrl_; }
  const std::string& secondUrl() const { return secondUrl_; }
  void SetSecondUrl(std::string url) { secondUrl_ = std::move(url); }
  const std::string& thirdUrl() const { return thirdUrl_; }

 private:
  float number_ = kInitialNumber;
  std::string firstUrl_ = kInitialFirstUrl;
  std::string secondUrl_ = kInitialSecondUrl;
  std::string thirdUrl_ = kInitialThirdUrl;
};

inline MOON_DEFINE_TYPE(LuaCallTest, "", engine::MonoBehaviour, Sealed)

}  // namespace moon::app
