// ServicePointManager: the process-wide check of server certificates. The
// transport always verifies the chain and the host name itself (a peer that
// fails is a failed request whatever is installed here); an installed
// callback then hears the outcome of every TLS connection and may refuse
// one that verified. It runs on the web I/O thread and must keep no state.
#pragma once

#include <functional>
#include <string>

namespace moon::engine {

// The problems verification found; None when the peer verified.
enum class SslPolicyErrors : int {
  None = 0,
  RemoteCertificateNotAvailable = 1,
  RemoteCertificateNameMismatch = 2,
  RemoteCertificateChainErrors = 4,
};

class ServicePointManager {
 public:
  ServicePointManager() = delete;

  // (request URL, errors) -> accept.
  using ValidationCallback = std::function<bool(const std::string& url, SslPolicyErrors errors)>;

  // Replaces whatever was installed; an empty callback removes it.
  static void SetServerCertificateValidationCallback(ValidationCallback callback);
  static bool HasServerCertificateValidationCallback();
  // True when there is no callback or it accepts.
  static bool Accept(const std::string& url, SslPolicyErrors errors);
};

}  // namespace moon::engine
