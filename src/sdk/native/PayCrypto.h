// The glue's RSA-SHA1 and Base64 routines on OpenSSL. Keys are parsed from
// PEM text in memory; nothing is read from or written to storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

namespace moon::sdk {

// PKCS#1 v1.5 signature with the SHA-1 algorithm identifier over the SHA-1
// digest of the message. The key must pass OpenSSL's key check. The
// signature is as long as the key's modulus (the buffer is sized from the
// key, so keys over 2048 bits sign too). 1 when made, 0 otherwise.
int pay_rsa_sha1_sign(const std::uint8_t* message, std::size_t messageLength, std::vector<std::uint8_t>& signatureOut,
                      evp_pkey_st* key);

// 1 when the signature verifies under the PEM public key (SubjectPublicKeyInfo)
// held in `publicKeyPem`, 0 otherwise (an unreadable key included).
int pay_rsa_sha1_verify(const std::uint8_t* message, std::size_t messageLength, const std::uint8_t* signature,
                        std::size_t signatureLength, std::string_view publicKeyPem);

// Standard Base64 without line breaks.
std::string pay_base64_encode_data(std::span<const std::uint8_t> data);

// A whole-block standard decode less one byte per trailing "="; no bytes
// when the text is not whole blocks of Base64.
std::vector<std::uint8_t> pay_base64_decode_string(std::string_view text);

// Decodes the signature and verifies the text's UTF-8 bytes with it.
void pay_verify_signature(std::string_view text, std::string_view base64Signature, std::string_view publicKeyPem,
                          bool* verified);

// The hexadecimal digits of a digest, upper or lower case.
std::string pay_hex(std::span<const std::uint8_t> digest, bool upperCase);

}  // namespace moon::sdk
