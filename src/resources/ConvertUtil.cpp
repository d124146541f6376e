/*
 * Turns game data into other forms and back, with state held only in locals, so calls depend on no
 * earlier call. Text lines run from key check through DES to Base64, and whole files pass through
 * one chunked loop that serves both directions. The stream forms of the zlib calls read everything
 * into memory and hand it to the byte-array forms. Failures surface in different ways: encryption
 * and file work throw, line decryption gives its input back, zlib returns none, and the hardware
 * address falls back to a fixed text.
 */
#include "resources/ConvertUtil.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/Base64.h"
#include "core/CbcCipher.h"
#include "core/Md5.h"
#include "core/TextEncoding.h"

namespace moon::res {

namespace fs = std::filesystem;
using core::CbcCipher;
using core::CipherAlgorithm;
using core::CipherDirection;

namespace {

// A view, not a copy: the result is valid only while the text's storage lives.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The UTF-8 of the key's first 8 characters, which DES takes only when they
// are 8 bytes: 8 ASCII characters.
std::span<const std::uint8_t> LineKey(std::string_view key) {
  // The size counts UTF-8 bytes, not characters. The span returned below points into the caller's
  // key, so the key must outlive its use.
  if (key.size() < 8) throw core::CryptographicError("the line key needs at least 8 characters");
  for (std::size_t i = 0; i < 8; ++i)
    if (static_cast<unsigned char>(key[i]) >= 0x80)
      throw core::CryptographicError("the first 8 characters of the line key must be ASCII");
  return Bytes(key.substr(0, 8));
}

// Both directions share this loop; the cipher carries state from chunk to chunk, so chunks must be
// fed in file order.
void DesFile(CipherDirection direction, const fs::path& input, const fs::path& output,
             std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv) {
  CbcCipher cipher(CipherAlgorithm::Des, direction, key, iv);
  std::ifstream in(input, std::ios::binary);
  if (!in) throw core::IoError("cannot open " + input.string() + " for reading");
  std::error_code ec;
  // The length is fixed here, so bytes appended to the input while the loop runs are left out.
  const std::uintmax_t length = fs::file_size(input, ec);
  if (ec) throw core::IoError("cannot read the length of " + input.string() + ": " + ec.message());

  fs::path partial = output;
  // Appends to the whole name, so a.dat becomes a.dat.part in the same directory, which keeps the
  // rename within one file system.
  partial += ".part";
  try {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) throw core::IoError("cannot create " + partial.string());
    std::vector<std::uint8_t> buffer;
    char chunk[100];
    for (std::uintmax_t done = 0; done < length;) {
      // Never asks for more than the remaining length: 250 bytes are read as 100, 100 and 50.
      in.read(chunk, static_cast<std::streamsize>(std::min<std::uintmax_t>(sizeof chunk, length - done)));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;  // the file shrank meanwhile
      done += got;
      buffer.clear();
      cipher.Update({reinterpret_cast<const std::uint8_t*>(chunk), got}, buffer);
      out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    }
    // Only bad() counts as a read error; a read cut short by the end of the file sets eof and fail
    // instead.
    if (in.bad()) throw core::IoError("cannot read " + input.string());
    buffer.clear();
    // The padding is settled here. Encrypting 16 bytes gives 24, since PKCS#7 adds a whole block
    // to input that already fills its blocks.
    cipher.Final(buffer);
    out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    // Closing flushes, so a full disk may show only now; the state is tested after it and before
    // the old output is replaced.
    out.close();
    if (!out) throw core::IoError("cannot write " + partial.string());
    in.close();
    fs::rename(partial, output);
  } catch (...) {
    // The error_code form does not throw, so the first exception is the one passed on. The output
    // stream has already been closed by unwinding.
    fs::remove(partial, ec);
    throw;
  }
}

// Reads from the current position to the end; stream buffer iterators skip no whitespace, so
// binary data arrives intact.
std::vector<std::uint8_t> ReadAll(std::istream& input) {
  return {std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
}

}  // namespace

// Ten ASCII characters pad to 16 bytes and come out as 24 Base64 characters.
std::string ConvertUtil::DesEncryptToBase64(std::string_view text, std::string_view key) {
  const auto keyBytes = LineKey(key);
  return core::Base64::Encode(
      CbcCipher::Transform(CipherAlgorithm::Des, CipherDirection::Encrypt, keyBytes, kLineIv, Bytes(text)));
}

std::string ConvertUtil::DesDecryptFromBase64(std::string_view text, std::string_view key) {
  // A DES the crypto library cannot provide is no line that fails to
  // decrypt: it throws here instead of passing every line through.
  core::CryptoProviders::CbcCipher(CipherAlgorithm::Des, 8);
  // The key check sits inside the try, so a short or non-ASCII key also returns the line
  // unchanged.
  try {
    const auto keyBytes = LineKey(key);
    const auto plain = CbcCipher::Transform(CipherAlgorithm::Des, CipherDirection::Decrypt, keyBytes, kLineIv,
                                            core::Base64::Decode(text));
    return core::TextEncoding::Utf8NoBom().GetString(plain);
  } catch (const core::Exception&) {
    return std::string(text);
  }
}

void ConvertUtil::DesEncryptFile(const fs::path& input, const fs::path& output, std::span<const std::uint8_t> key,
                                 std::span<const std::uint8_t> iv) {
  DesFile(CipherDirection::Encrypt, input, output, key, iv);
}

void ConvertUtil::DesDecryptFile(const fs::path& input, const fs::path& output, std::span<const std::uint8_t> key,
                                 std::span<const std::uint8_t> iv) {
  DesFile(CipherDirection::Decrypt, input, output, key, iv);
}

void ConvertUtil::CopyStream(std::istream& input, std::ostream& output) {
  char chunk[2000];
  for (;;) {
    // The last read may fail and still deliver bytes, so the loop goes by gcount: 4500 bytes
    // arrive as 2000, 2000 and 500, then 0 ends it.
    input.read(chunk, sizeof chunk);
    const std::streamsize got = input.gcount();
    if (got <= 0) break;
    output.write(chunk, got);
  }
  output.flush();
}

std::optional<std::vector<std::uint8_t>> ConvertUtil::CompressBytes(std::span<const std::uint8_t> data) {
  // compressBound gives the worst-case size, so one call is enough; compress2 then sets length to
  // the bytes really written and the vector is cut to that.
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(length);
  if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return std::nullopt;
  out.resize(length);
  return out;
}

// The unpacked size is not known beforehand, so the output grows round by round until inflate
// reports the end of the stream. Empty input makes no progress and gives none.
std::optional<std::vector<std::uint8_t>> ConvertUtil::DecompressBytes(std::span<const std::uint8_t> data) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> out;
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int status = Z_OK;
  while (status == Z_OK) {
    const std::size_t start = out.size();
    // Each round adds twice the input size, at least 4096 bytes: 1000 bytes of input get 4096,
    // 10000 get 20000. The unused tail is cut off after the call.
    out.resize(start + std::max<std::size_t>(data.size() * 2, 4096));
    z.next_out = out.data() + start;
    z.avail_out = static_cast<uInt>(out.size() - start);
    status = inflate(&z, Z_NO_FLUSH);
    out.resize(out.size() - z.avail_out);
    // No progress with input left means the data stopped short.
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  inflateEnd(&z);
  // Anything but a complete stream is dropped, including the part already unpacked.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> ConvertUtil::CompressStream(std::istream& input) {
  try {
    return CompressBytes(ReadAll(input));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> ConvertUtil::DecompressStream(std::istream& input) {
  try {
    return DecompressBytes(ReadAll(input));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

core::DateTime ConvertUtil::FromOADate(double date) {
  // 693593: days from 0001-01-01 to 1899-12-30.
  const double ticks = (date + 693593) * static_cast<double>(core::DateTime::kTicksPerDay);
  constexpr double kMaxTicks = 3155378975999999999.0;  // 9999-12-31 23:59:59.9999999
  // Written as a negated range test so that NaN, which fails every comparison, throws as well.
  if (!(ticks >= 0 && ticks <= kMaxTicks))
    throw core::ArgumentOutOfRangeError("the OLE Automation date is outside 0001-01-01 to 9999-12-31");
  // The cast cuts to a whole tick. For example, 1.5 becomes 693594.5 days, noon on 1899-12-31.
  return {static_cast<std::int64_t>(ticks)};
}

// Midnight on 1899-12-30 gives 0 and noon on 1900-01-01 gives 2.5.
double ConvertUtil::ToOADate(core::DateTime date) {
  return static_cast<double>(date.ticks) / static_cast<double>(core::DateTime::kTicksPerDay) - 693593;
}

std::uint8_t ConvertUtil::SetBit(std::uint8_t value, std::int32_t index, bool on) {
  // Masking keeps the shift defined for any index: 33 means bit 1 and -1 means bit 31. Bits 8 to
  // 31 lie outside the byte, so setting or clearing them leaves the value as it was.
  const std::uint32_t mask = 1u << (static_cast<std::uint32_t>(index) & 31);
  return static_cast<std::uint8_t>(on ? (value | mask) : (value & ~mask));
}

bool ConvertUtil::GetBit(std::int32_t value, std::int32_t index) {
  // Index 31 reads the sign bit, so it is true for every negative value.
  const std::uint32_t mask = 1u << (static_cast<std::uint32_t>(index) & 31);
  return (static_cast<std::uint32_t>(value) & mask) != 0;
}

std::string ConvertUtil::GetMacAddress() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return kNoMacAddress;
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    // The list has an entry per address, and some have none; AF_PACKET entries are the ones that
    // carry the link-level address.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (link->sll_halen == 0) continue;
    // Operational status, as the kernel reports it.
    std::ifstream state(fs::path("/sys/class/net") / a->ifa_name / "operstate");
    std::string word;
    // An unreadable state counts as not up. The loopback normally reports unknown and is passed
    // over here.
    if (!(state >> word) || word != "up") continue;
    for (int i = 0; i < link->sll_halen; ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02X", link->sll_addr[i]);
      if (i) found += ':';
      found += hex;
    }
  }
  freeifaddrs(list);
  return found.empty() ? kNoMacAddress : found;
}

std::string ConvertUtil::Md5Hex(std::span<const std::uint8_t> bytes) {
  return core::Md5::ToHex(core::Md5::Hash(bytes));
}

std::span<std::uint8_t> ConvertUtil::SwapEndBits(std::span<std::uint8_t> bytes) {
  if (bytes.empty()) throw core::ArgumentOutOfRangeError("an empty array has no end bits to swap");
  std::uint8_t& first = bytes.front();
  std::uint8_t& last = bytes.back();
  // Both bits are read before either byte is written: {0x02, 0x05} becomes {0x03, 0x04}. With a
  // single byte both references name it, and it stays unchanged.
  const std::uint8_t firstBit = first & 1, lastBit = last & 1;
  first = static_cast<std::uint8_t>((first & ~1) | lastBit);
  last = static_cast<std::uint8_t>((last & ~1) | firstBit);
  return bytes;
}

}  // namespace moon::res
