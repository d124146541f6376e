// The text helpers scripts call once per message, each beside the plain
// library call it wraps: MD5 of a text (EVP), Base64 both ways (EVP's block
// coder) and the integer parse (std::from_chars on the trimmed text).
// Run under callgrind (scripts/bench does, with instrumentation off at
// start), each benchmark also counts the instructions of kCountedCalls calls
// and dumps them as "<benchmark>".
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <valgrind/callgrind.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <set>
#include <string_view>

#include "net/web/Base64Util.h"
#include "net/web/StringUtil.h"

namespace {

using moon::net::Base64Util;
using moon::net::StringUtil;

// A chat line of a typical size, with a few characters outside ASCII.
const std::string kMessage = "player 1042 joined the guild \xE6\x9C\x88\xE5\x85\x89 at 12:04, level 37, rank 5";
const std::string kNumber = "  1234567 ";

constexpr int kCountedCalls = 20000;

// Times `call` and, once per benchmark (`name`, the benchmark's function),
// counts its instructions after one warm call.
template <class F>
void Run(benchmark::State& state, const char* name, F call) {
  for (auto _ : state) call();
  static std::set<std::string> counted;
  if (!counted.insert(name).second) return;
  CALLGRIND_START_INSTRUMENTATION;
  call();
  CALLGRIND_ZERO_STATS;
  for (int i = 0; i < kCountedCalls; ++i) call();
  CALLGRIND_DUMP_STATS_AT(name);
  CALLGRIND_STOP_INSTRUMENTATION;
}

void BM_Md5OfText(benchmark::State& state) {
  Run(state, __func__, [] { benchmark::DoNotOptimize(StringUtil::Md5OfText(kMessage)); });
}
BENCHMARK(BM_Md5OfText);

void BM_Md5OfText_Baseline(benchmark::State& state) {
  static constexpr char kHex[] = "0123456789abcdef";
  Run(state, __func__, [&] {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(kMessage.data(), kMessage.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex(2 * length, '0');
    for (unsigned int i = 0; i < length; ++i) {
      hex[2 * i] = kHex[digest[i] >> 4];
      hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    benchmark::DoNotOptimize(hex);
  });
}
BENCHMARK(BM_Md5OfText_Baseline);

void BM_EncodeBase64(benchmark::State& state) {
  Run(state, __func__, [] { benchmark::DoNotOptimize(Base64Util::EncodeBase64(kMessage)); });
}
BENCHMARK(BM_EncodeBase64);

void BM_EncodeBase64_Baseline(benchmark::State& state) {
  Run(state, __func__, [&] {
    std::string out(4 * ((kMessage.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(kMessage.data()), static_cast<int>(kMessage.size()));
    out.resize(static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(out);
  });
}
BENCHMARK(BM_EncodeBase64_Baseline);

void BM_DecodeBase64(benchmark::State& state) {
  const std::string encoded = Base64Util::EncodeBase64(kMessage);
  Run(state, __func__, [&] { benchmark::DoNotOptimize(Base64Util::DecodeBase64(encoded)); });
}
BENCHMARK(BM_DecodeBase64);

void BM_DecodeBase64_Baseline(benchmark::State& state) {
  const std::string encoded = Base64Util::EncodeBase64(kMessage);
  Run(state, __func__, [&] {
    std::string out(3 * encoded.size() / 4 + 1, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
    // The block coder counts padding as zero bytes.
    for (auto it = encoded.rbegin(); it != encoded.rend() && *it == '='; ++it) --n;
    out.resize(static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(out);
  });
}
BENCHMARK(BM_DecodeBase64_Baseline);

void BM_ToInt32OrZero(benchmark::State& state) {
  Run(state, __func__, [] { benchmark::DoNotOptimize(StringUtil::ToInt32OrZero(std::string_view(kNumber))); });
}
BENCHMARK(BM_ToInt32OrZero);

void BM_ToInt32OrZero_Baseline(benchmark::State& state) {
  Run(state, __func__, [&] {
    std::string_view s(kNumber);
    s.remove_prefix(s.find_first_not_of(' '));
    s.remove_suffix(s.size() - 1 - s.find_last_not_of(' '));
    std::int32_t value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    benchmark::DoNotOptimize(value);
  });
}
BENCHMARK(BM_ToInt32OrZero_Baseline);

}  // namespace
