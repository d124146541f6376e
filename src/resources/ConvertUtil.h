// ConvertUtil: conversions for game code: the DES line cipher of the log
// file, DES over whole files, zlib over streams and byte arrays, MD5 text,
// records to bytes and back, OLE Automation dates, single bits, the low-bit
// swap of byte arrays, and the device's hardware address.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/DateTime.h"
#include "core/Exception.h"

namespace moon::res {

class ConvertUtil {
 public:
  ConvertUtil() = delete;

  // The log file's line format: Base64 of DES-CBC (PKCS#7) of the text's
  // UTF-8 bytes, keyed by the UTF-8 of the key's first 8 characters (which
  // must be ASCII) and the class's fixed IV. A line that cannot be
  // encrypted throws CryptographicError: it must never come back in clear.
  static std::string DesEncryptToBase64(std::string_view text, std::string_view key);
  // The inverse; text that does not decrypt with the key (not Base64, bad
  // padding, a key too short) comes back unchanged.
  static std::string DesDecryptFromBase64(std::string_view text, std::string_view key);
  // The line cipher's IV: the same for every line and every key.
  static constexpr std::array<std::uint8_t, 8> kLineIv = {0x12, 0x34, 0x56, 0x78, 0x90, 0xAB, 0xCD, 0xEF};

  // DES-CBC (PKCS#7) of a whole file with an 8-byte key and IV, read in
  // chunks of 100 bytes. The output is written beside its final name and
  // renamed over it once complete, so a failure leaves any old output as it
  // was, and input and output may be the same file. Failures throw.
  static void DesEncryptFile(const std::filesystem::path& input, const std::filesystem::path& output,
                             std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv);
  static void DesDecryptFile(const std::filesystem::path& input, const std::filesystem::path& output,
                             std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv);

  // Copies in chunks of up to 2000 bytes until the input ends, then flushes.
  static void CopyStream(std::istream& input, std::ostream& output);
  // zlib format, default level; none on any failure (bad or truncated data).
  static std::optional<std::vector<std::uint8_t>> DecompressStream(std::istream& input);
  static std::optional<std::vector<std::uint8_t>> DecompressBytes(std::span<const std::uint8_t> data);
  static std::optional<std::vector<std::uint8_t>> CompressStream(std::istream& input);
  static std::optional<std::vector<std::uint8_t>> CompressBytes(std::span<const std::uint8_t> data);

  // Records of plain data to their bytes and back. Too few bytes for the
  // record is an ArgumentError.
  template <class T>
  static std::vector<std::uint8_t> StructToBytes(const T& record) {
    static_assert(std::is_trivially_copyable_v<T>, "only records of plain data have a byte layout");
    std::vector<std::uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
  }
  template <class T>
  static T BytesToStruct(std::span<const std::uint8_t> bytes) {
    static_assert(std::is_trivially_copyable_v<T>, "only records of plain data have a byte layout");
    if (bytes.size() < sizeof(T))
      throw core::ArgumentError("too few bytes for the record: " + std::to_string(bytes.size()) + " of " +
                                std::to_string(sizeof(T)));
    T record;
    std::memcpy(&record, bytes.data(), sizeof(T));
    return record;
  }

  // Days since 1899-12-30 (fractions are the time of day).
  static core::DateTime FromOADate(double date);
  static double ToOADate(core::DateTime date);

  // The bit index counts modulo 32.
  static std::uint8_t SetBit(std::uint8_t value, std::int32_t index, bool on);
  static bool GetBit(std::int32_t value, std::int32_t index);

  // The first interface that is up and has a hardware address, as
  // "XX:XX:XX:XX:XX:XX"; kNoMacAddress when there is none.
  static std::string GetMacAddress();
  static constexpr const char* kNoMacAddress = "00:00:00:00:00:00";

  // 32 lowercase hexadecimal digits.
  static std::string Md5Hex(std::span<const std::uint8_t> bytes);

  // Bit 0 of the first and of the last byte change places; its own
  // inverse. An empty array is an ArgumentOutOfRangeError.
  static std::span<std::uint8_t> SwapEndBits(std::span<std::uint8_t> bytes);
  static std::span<std::uint8_t> SwapEndBitsBack(std::span<std::uint8_t> bytes) { return SwapEndBits(bytes); }
};

}  // namespace moon::res
