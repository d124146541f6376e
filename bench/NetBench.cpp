// The game-server connection's paths, each beside its baseline:
//  - unmasking and cutting a 1 MiB stream of frames of 64 to 4096 bytes,
//    against memcpy of the same bytes;
//  - the receive buffer's peak size over a long stream whose reads never
//    end on a frame boundary (in the label), against a buffer that
//    keeps every byte it was given, as one that never drops consumed bytes;
//  - an idle poll of a connected client, against the one non-blocking recv
//    it cannot do without;
//  - a round trip of a small message over loopback, against a plain
//    blocking-socket echo of the same bytes.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/FrameCodec.h"
#include "net/SocketClient.h"

namespace {

using moon::net::ByteBuffer;
using moon::net::FrameCodec;
using moon::net::FrameCutter;
using moon::net::NetMessage;
using moon::net::SocketClient;
using moon::net::SocketClientState;

constexpr std::size_t kStreamSize = 1 << 20;

// Masked frames of 64 to 4096 bytes, whole frames up to about 1 MiB.
const std::vector<std::uint8_t>& Stream() {
  static const std::vector<std::uint8_t> stream = [] {
    std::vector<std::uint8_t> out;
    std::uint32_t seed = 12345;
    for (;;) {
      seed = seed * 1103515245u + 12345u;
      const std::int32_t size = 64 + static_cast<std::int32_t>((seed >> 8) % (4096 - 64 + 1));
      if (out.size() + static_cast<std::size_t>(size) > kStreamSize) break;
      ByteBuffer body;
      for (std::int32_t i = 0; i < size - FrameCodec::kHeaderSize; ++i) body.WriteByte(static_cast<std::uint8_t>(i));
      ByteBuffer frame;
      FrameCodec::Build(frame, 1, 2, &body);
      out.insert(out.end(), frame.Unread().begin(), frame.Unread().end());
    }
    return out;
  }();
  return stream;
}

void BM_UnmaskAndCut(benchmark::State& state) {
  const auto& stream = Stream();
  std::vector<std::uint8_t> work(stream.size());
  FrameCutter cutter;
  std::deque<NetMessage> queue;
  for (auto _ : state) {
    state.PauseTiming();  // unmasking is in place: each pass starts from the masked bytes
    std::memcpy(work.data(), stream.data(), stream.size());
    queue.clear();
    state.ResumeTiming();
    cutter.Feed(work.data(), static_cast<std::int32_t>(work.size()), queue);
    benchmark::DoNotOptimize(queue.size());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_UnmaskAndCut);

void BM_UnmaskAndCut_Baseline(benchmark::State& state) {
  const auto& stream = Stream();
  std::vector<std::uint8_t> work(stream.size()), target(stream.size());
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(work.data(), stream.data(), stream.size());
    state.ResumeTiming();
    std::memcpy(target.data(), work.data(), work.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_UnmaskAndCut_Baseline);

// 4 passes over the stream in reads of 1499 bytes; the label says how many
// of them ended where a frame did.
constexpr std::size_t kReadSize = 1499;
constexpr int kPasses = 4;

template <class Sink>
std::int32_t PeakOver(Sink&& sink) {
  const auto& stream = Stream();
  std::vector<std::uint8_t> read(kReadSize);
  std::int32_t peak = 0;
  std::size_t at = 0;
  const std::size_t total = stream.size() * kPasses;
  while (at < total) {
    const std::size_t n = std::min(kReadSize, total - at);
    for (std::size_t i = 0; i < n; ++i) read[i] = stream[(at + i) % stream.size()];
    peak = std::max(peak, sink(read.data(), static_cast<std::int32_t>(n)));
    at += n;
  }
  return peak;
}

void BM_ReceiveBufferPeak(benchmark::State& state) {
  std::int32_t peak = 0;
  std::size_t messages = 0, onBoundary = 0;
  for (auto _ : state) {
    FrameCutter cutter;
    std::deque<NetMessage> queue;
    onBoundary = 0;
    peak = PeakOver([&](std::uint8_t* data, std::int32_t n) {
      cutter.Feed(data, n, queue);
      messages += queue.size();
      queue.clear();
      if (cutter.buffer().Available() == 0) ++onBoundary;
      return cutter.buffer().Capacity();
    });
  }
  // Labels, not counters: the CSV output wants the same counters in every
  // run of the file.
  state.SetLabel("peak " + std::to_string(peak) + " bytes; " + std::to_string(messages / state.iterations()) +
                 " frames; largest frame + read = " +
                 std::to_string(4096 + kReadSize) + " bytes; reads ending on a frame boundary: " +
                 std::to_string(onBoundary));
}
BENCHMARK(BM_ReceiveBufferPeak)->Unit(benchmark::kMillisecond);

void BM_ReceiveBufferPeak_Baseline(benchmark::State& state) {
  std::int32_t peak = 0;
  for (auto _ : state) {
    ByteBuffer kept;
    peak = PeakOver([&](std::uint8_t* data, std::int32_t n) {
      kept.WriteRange(data, n);
      return kept.Capacity();
    });
  }
  state.SetLabel("peak " + std::to_string(peak) + " bytes");
}
BENCHMARK(BM_ReceiveBufferPeak_Baseline)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Loopback --------------------------------------------------------------------------

// A server on 127.0.0.1 that accepts one client and then echoes (or only
// reads) until it goes away.
class Peer {
 public:
  explicit Peer(bool echo) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, echo] {
      const int fd = accept(listener_, nullptr, nullptr);
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      char buffer[65536];
      for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
        if (echo && send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
      close(fd);
    });
  }
  ~Peer() {
    thread_.join();
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

int ConnectBlocking(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// A connected client; null when the connect did not finish.
std::unique_ptr<SocketClient> Connected(int port) {
  auto client = std::make_unique<SocketClient>();
  client->Connect("127.0.0.1", port);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client->PublishedState() != SocketClientState::Connected && std::chrono::steady_clock::now() < deadline) {
    client->Poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (client->PublishedState() != SocketClientState::Connected) return nullptr;
  return client;
}

void BM_IdlePoll(benchmark::State& state) {
  Peer peer(false);
  auto client = Connected(peer.port());
  if (!client) return state.SkipWithError("no connection");
  for (auto _ : state) client->Poll();
  client->Close();
}
BENCHMARK(BM_IdlePoll)->Unit(benchmark::kMicrosecond);

void BM_IdlePoll_Baseline(benchmark::State& state) {
  Peer peer(false);
  const int fd = ConnectBlocking(peer.port());
  char byte;
  for (auto _ : state) benchmark::DoNotOptimize(recv(fd, &byte, 1, MSG_DONTWAIT));
  close(fd);
}
BENCHMARK(BM_IdlePoll_Baseline)->Unit(benchmark::kMicrosecond);

constexpr int kBodySize = 32;

void BM_RoundTrip(benchmark::State& state) {
  Peer peer(true);
  auto client = Connected(peer.port());
  if (!client) return state.SkipWithError("no connection");
  FrameCutter cutter;
  std::deque<NetMessage> queue;
  client->AddDataReceived([&](SocketClient&, std::uint8_t* data, std::int32_t n) { cutter.Feed(data, n, queue); });
  ByteBuffer body, frame;
  for (auto _ : state) {
    body.Clear();
    for (int i = 0; i < kBodySize / 4; ++i) body.WriteInt32(i);
    FrameCodec::Build(frame, 1, 2, &body);
    client->Send(frame.Storage()->Items().data(), frame.ReadPosition(), frame.Available());
    while (queue.empty() && client->State() == SocketClientState::Connected) client->Poll();
    queue.clear();
  }
  client->Close();
}
BENCHMARK(BM_RoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RoundTrip_Baseline(benchmark::State& state) {
  Peer peer(true);
  const int fd = ConnectBlocking(peer.port());
  std::uint8_t out[kBodySize + FrameCodec::kHeaderSize] = {}, in[sizeof out];
  for (auto _ : state) {
    if (send(fd, out, sizeof out, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof out)) break;
    for (std::size_t got = 0; got < sizeof in;) {
      const ssize_t n = recv(fd, in + got, sizeof in - got, 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
  }
  close(fd);
}
BENCHMARK(BM_RoundTrip_Baseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
