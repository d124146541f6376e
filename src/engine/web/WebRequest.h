// WebRequest: what one transfer asks for: URL, method, headers, body and the
// time limits. Only http, https and file URLs are fetched; redirects may lead
// to http and https only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace moon::engine {

struct WebRequest {
  std::string url;
  // "GET", "POST", "HEAD", ...; a body without a method means POST.
  std::string method = "GET";
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::vector<uint8_t>> body;
  // Limit on establishing the connection (TCP and TLS).
  std::chrono::milliseconds connectTimeout{15000};
  // Limit on a stretch with no byte sent or received.
  std::chrono::milliseconds stallTimeout{30000};
  // Limit on the whole transfer; zero means none.
  std::chrono::milliseconds totalTimeout{0};
};

}  // namespace moon::engine
