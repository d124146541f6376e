// The platform the game believes it runs on. The Android and iPhone paths of
// the bridges are gated on it; it is a setting so that both paths run here.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace moon::platform {

enum class RuntimePlatform : int { IPhonePlayer = 8, Android = 11, LinuxPlayer = 13, tvOS = 31 };

RuntimePlatform CurrentPlatform();
void SetCurrentPlatform(RuntimePlatform platform);
// The platform named as the setting names it ("IPhonePlayer", "Android",
// "LinuxPlayer", "tvOS"); false for any other text.
bool ParseRuntimePlatform(std::string_view name, RuntimePlatform* platform);
bool IsApplePlatform(RuntimePlatform platform);

// Where a platform's native side sends its by-name text messages: object
// name, method name, text. Callable from any thread.
using MessageSink = std::function<void(std::string object, std::string method, std::string text)>;

}  // namespace moon::platform
