// Certificate verification against a real TLS server: openssl's s_server
// with a self-signed certificate that no trusted authority signed.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/web/ServicePointManager.h"
#include "engine/web/WWW.h"

using namespace moon::engine;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Binds with port 0, so that the kernel picks an unused port, and reads the number back with
// getsockname. The socket is closed again because s_server has to bind the port itself.
int FreeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Runs `openssl s_server` on a loopback port until destroyed; the
// constructor returns once the server prints that it accepts connections.
class TlsServer {
 public:
  // port_ is the first member, so it is set before the body formats it. If the pipe, the fork or
  // openssl itself fails, ready_ stays false and the caller finds out through Ready().
  TlsServer(const fs::path& cert, const fs::path& key) : port_(FreeLoopbackPort()) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      // execlp returns only when openssl cannot be run; _exit then ends the child without running
      // the test program's exit handlers.
      const std::string accept = "127.0.0.1:" + std::to_string(port_);
      ::execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
               key.c_str(), "-www", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has already closed its copy of the write end, so a server that exits early gives
    // end of file here instead of an endless wait.
    FILE* lines = ::fdopen(out[0], "r");
    char line[512];
    while (lines && std::fgets(line, sizeof line, lines)) {
      if (std::string(line).rfind("ACCEPT", 0) == 0) {
        ready_ = true;
        break;
      }
    }
    // The read end stays open while the server runs; closing it now would let a later line on the
    // server's stdout raise SIGPIPE there.
    output_ = lines;
  }
  ~TlsServer() {
    // pid_ is still -1 when no child was started, and kill with -1 would signal every process this
    // user may signal. The waitpid reaps the child, so no zombie is left.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_) std::fclose(output_);
  }
  bool Ready() const { return ready_; }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int port_;
  pid_t pid_ = -1;
  bool ready_ = false;
  FILE* output_ = nullptr;
};

// The certificate is refused against the system's authorities and
// accepted once it is the configured CA file; clearing the setting refuses
// it again.
TEST(WebTlsServerTest, AnUntrustedCertificateIsRefusedUnlessItIsTheCaFile) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  const fs::path dir = fs::temp_directory_path() / ("moon-tls-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path cert = dir / "cert.pem";
  const fs::path key = dir / "key.pem";
  // With -nodes the key has no pass phrase for s_server to ask for. The alternative name carries
  // the IP address because the URL names the host by address.
  const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                           "-addext subjectAltName=IP:127.0.0.1 -keyout '" +
                           key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a certificate";
  const std::string before = WWW::CaFile();
  {
    TlsServer server(cert, key);
    ASSERT_TRUE(server.Ready()) << "openssl s_server did not start";
    WWW::SetCaFile("");
    WWW refused(server.Url());
    ASSERT_TRUE(refused.WaitUntilDone(10s));
    ASSERT_TRUE(refused.error().has_value());
    EXPECT_NE(refused.error()->find("certificate"), std::string::npos) << *refused.error();
    EXPECT_TRUE(refused.bytes().empty());

    WWW::SetCaFile(cert.string());
    WWW trusted(server.Url());
    ASSERT_TRUE(trusted.WaitUntilDone(10s));
    // The message is evaluated only when the expectation fails, which is when there is an error to
    // dereference.
    EXPECT_FALSE(trusted.error().has_value()) << *trusted.error();
    EXPECT_NE(trusted.text().find("s_server"), std::string::npos);

    // An installed validation callback may refuse a peer that verified,
    // before any of its body is kept, but never accept one that did not.
    std::atomic<int> asked{0};
    // The CA file is still the server's own certificate, so the peer verifies and the callback
    // sees None; its false alone causes the refusal.
    ServicePointManager::SetServerCertificateValidationCallback([&](const std::string&, SslPolicyErrors errors) {
      EXPECT_EQ(errors, SslPolicyErrors::None);
      ++asked;
      return false;
    });
    WWW vetoed(server.Url());
    ASSERT_TRUE(vetoed.WaitUntilDone(10s));
    ASSERT_TRUE(vetoed.error().has_value());
    EXPECT_NE(vetoed.error()->find("validation callback"), std::string::npos) << *vetoed.error();
    EXPECT_TRUE(vetoed.bytes().empty());
    EXPECT_EQ(asked.load(), 1);

    WWW::SetCaFile("");
    ServicePointManager::SetServerCertificateValidationCallback([&](const std::string&, SslPolicyErrors) {
      ++asked;
      return true;
    });
    WWW again(server.Url());
    ASSERT_TRUE(again.WaitUntilDone(10s));
    EXPECT_TRUE(again.error().has_value());
    EXPECT_EQ(asked.load(), 1) << "a peer that failed verification reached the callback";
    // The callback captures the local counter by reference, so it must be removed before that
    // counter goes out of scope.
    ServicePointManager::SetServerCertificateValidationCallback(nullptr);
  }
  WWW::SetCaFile(before);
  fs::remove_all(dir);
}

}  // namespace
