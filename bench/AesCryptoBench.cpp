// Decrypting a 1 MB script through AesCrypto (cipher, padding check, text
// check) beside the same AES-128-CBC decryption called on EVP directly.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "resources/AesCrypto.h"

namespace {

using moon::res::AesCrypto;

// Times AesCrypto::Decrypt on an encrypted script and, as the baseline, the same decryption done
// with raw EVP calls. Both benchmarks fetch one shared ciphertext before their timed loops and use
// this key and IV, so they work on identical input.
const std::vector<std::uint8_t> kKey(16, 0x42);
const std::vector<std::uint8_t> kIv(16, 0x24);

const std::vector<std::uint8_t>& Script() {
  // Built on the first call and then kept, so neither timed loop includes the encryption.
  static const std::vector<std::uint8_t> cipher = [] {
    std::string text;
    for (int i = 0; text.size() < 1 << 20; ++i)
      text += "local value" + std::to_string(i) + " = compute(" + std::to_string(i) + ") -- r\xC3\xA9sultat\n";
    text.resize(1 << 20);
    return *AesCrypto::Encrypt({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, kKey, kIv);
  }();
  return cipher;
}

void BM_AesDecryptScript(benchmark::State& state) {
  const auto& cipher = Script();
  for (auto _ : state) benchmark::DoNotOptimize(AesCrypto::Decrypt(cipher, kKey, kIv));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(cipher.size()));
}
BENCHMARK(BM_AesDecryptScript);

void BM_AesDecryptScript_Baseline(benchmark::State& state) {
  const auto& cipher = Script();
  for (auto _ : state) {
    // Buffer and context are made anew on each pass, so the baseline's time includes both.
    std::vector<std::uint8_t> plain(cipher.size());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, last = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kKey.data(), kIv.data());
    EVP_DecryptUpdate(ctx, plain.data(), &n, cipher.data(), static_cast<int>(cipher.size()));
    // With padding on, the EVP default, Update holds back the last block; Final checks its padding
    // and writes the rest after the first n bytes.
    EVP_DecryptFinal_ex(ctx, plain.data() + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    plain.resize(static_cast<std::size_t>(n + last));
    benchmark::DoNotOptimize(plain.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(cipher.size()));
}
BENCHMARK(BM_AesDecryptScript_Baseline);

}  // namespace
