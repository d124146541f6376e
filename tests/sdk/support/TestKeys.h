// An RSA key pair made for one test, as the glue takes keys: the Base64
// bodies of the PKCS#1 private key and of the SubjectPublicKeyInfo, each on
// one line, beside the public key's PEM file for the openssl command.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace moon::sdk::test {

struct TestKeys {
  std::string privateBody;
  std::string publicBody;
  std::string publicPem;
};

// The text of a PEM block without its header, footer and line breaks.
inline std::string PemBody(const std::string& pem) {
  std::string body;
  std::size_t start = pem.find('\n') + 1;
  const std::size_t end = pem.find("-----END");
  for (std::size_t i = start; i < end; ++i)
    if (pem[i] != '\n' && pem[i] != '\r') body += pem[i];
  return body;
}

inline TestKeys MakeTestKeys(unsigned bits = 2048) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(bits), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("RSA key generation failed");
  auto write = [&](bool isPrivate) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    const int ok = isPrivate ? PEM_write_bio_PrivateKey_traditional(bio.get(), key.get(), nullptr, nullptr, 0,
                                                                   nullptr, nullptr)
                             : PEM_write_bio_PUBKEY(bio.get(), key.get());
    if (ok != 1) throw std::runtime_error("PEM write failed");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
  };
  const std::string privatePem = write(true);
  if (privatePem.rfind("-----BEGIN RSA PRIVATE KEY-----", 0) != 0) throw std::runtime_error("not a PKCS#1 key");
  TestKeys keys;
  keys.privateBody = PemBody(privatePem);
  keys.publicPem = write(false);
  keys.publicBody = PemBody(keys.publicPem);
  return keys;
}

}  // namespace moon::sdk::test
