// A bound VM with the sdk layer's bindings, a frame player on a manual
// clock, and the readings the bridge tests make: what the script recorded
// (`got`, joined by '|'), and frames stepped until a condition holds.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "bindings/support/BoundVmTest.h"
#include "sdk/bindings/SdkBindings.h"

namespace moon::sdk::test {

inline constexpr const char* kRecorder = R"(
got = {}
function record(prefix) return function(...)
  local parts = { prefix }
  for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
  got[#got + 1] = table.concat(parts, ':')
end end
function joined() local text = table.concat(got, '|') got = {} return text end
)";

class SdkVmTest : public bindings::test::BoundVmTest {
 protected:
  SdkVmTest() : BoundVmTest(kRecorder) { BindSdk(vm_.GetRegistrar()); }

  std::string Text(const std::string& chunk) {
    auto results = vm_.DoString(chunk);
    return results && !results->empty() ? (*results)[0].ToString() : "<none>";
  }
  // What the script's functions recorded since the last reading.
  std::string Got() { return Text("return joined()"); }

  void Step(float seconds = 0.02f) {
    clock_.Advance(seconds);
    player_.Step();
  }
  // Steps frames (real time passing) until `done` holds or 10 s went by.
  bool StepUntil(const std::function<bool()>& done) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > bound) return false;
      Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

}  // namespace moon::sdk::test
