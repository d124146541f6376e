// WXUtil: the WeChat pay glue's digests and its blocking HTTP send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moon::sdk {

class WXUtil {
 public:
  WXUtil() = delete;
  static constexpr long kTimeoutMs = 5000;

  // 32 upper-case hex digits of the MD5 of the text's bytes.
  static std::string md5(std::string_view text);
  // 40 lower-case hex digits of the SHA-1 of the text's bytes.
  static std::string sha1(std::string_view text);
  // Sends the body with "Content-Type: text/xml" and "charset: UTF-8",
  // blocking for at most five seconds; the reply body whatever its status,
  // nothing on any transfer error. TLS peers are always verified, against
  // the engine's certificate authorities.
  static std::optional<std::vector<std::uint8_t>> httpSend(const std::string& url, const std::string& method,
                                                           std::string_view body);
};

}  // namespace moon::sdk
