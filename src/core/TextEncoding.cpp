/*
 * Converts between UTF-8 text and UTF-8, UTF-16 or UTF-32 bytes, and recognises byte-order marks.
 * GetBytes walks its text one code point at a time through NextUtf8 and writes units with Put;
 * GetString picks a decoder by kind, and the decoders build their output with AppendUtf8.
 * Malformed input doesn't throw: it turns into U+FFFD and decoding goes on after it. IsValidUtf8
 * is a separate, faster scan that must accept the same sequences as NextUtf8.
 */
#include "core/TextEncoding.h"

#include <bit>
#include <cstring>

namespace moon::core {

namespace {

constexpr char32_t kReplacement = 0xFFFD;


// `length` is how many bytes to step over, also for an invalid sequence. `valid` tells a U+FFFD
// really present in the input from one standing for an error.
struct CodePoint {
  char32_t value;
  std::size_t length;
  bool valid;
};

// The code point at the start of `bytes` (not empty). An ill-formed
// sequence counts as one invalid code point over its longest valid prefix
// (the Unicode standard's "maximal subpart" rule).
CodePoint NextUtf8(std::span<const std::uint8_t> bytes) {
  const std::uint8_t b = bytes[0];
  if (b < 0x80) return {b, 1, true};
  std::size_t length;
  char32_t c;
  // Bounds for the second byte, narrowed below for some lead bytes; later bytes use the full
  // continuation range.
  std::uint8_t low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, c = b & 0x0F;
    // A smaller second byte would encode a value below 0x800, which has a shorter form.
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, c = b & 0x07;
    if (b == 0xF0) low = 0x90;
    // Keeps the value at or below 0x10FFFF.
    if (b == 0xF4) high = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // The offending byte is not consumed. E2 82 41 stops at k = 2, so two bytes become one U+FFFD
    // and 41 is then read as "A".
    if (k >= bytes.size() || bytes[k] < low || bytes[k] > high) return {kReplacement, k, false};
    c = (c << 6) | (bytes[k] & 0x3F);
    low = 0x80, high = 0xBF;
  }
  return {c, length, true};
}

template <class F>
void ForEachUtf8(std::span<const std::uint8_t> bytes, F&& emit) {
  while (!bytes.empty()) {
    const CodePoint c = NextUtf8(bytes);
    emit(c.value);
    // The length is at least 1 even for invalid input, so the loop ends.
    bytes = bytes.subspan(c.length);
  }
}

// UTF-8 to UTF-8: valid runs are copied as they stand.
void AppendSanitizedUtf8(std::span<const std::uint8_t> bytes, std::string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = i;
    while (run < bytes.size() && bytes[run] < 0x80) ++run;
    // Carries on through valid sequences of any length and stops at the first invalid one, or at
    // the end.
    while (run < bytes.size()) {
      const CodePoint c = NextUtf8(bytes.subspan(run));
      if (!c.valid) break;
      run += c.length;
    }
    // The run is empty when two invalid sequences follow each other; nothing is appended then.
    out.append(reinterpret_cast<const char*>(bytes.data() + i), run - i);
    i = run;
    if (i < bytes.size()) {
      AppendUtf8(out, kReplacement);
      // Decodes the bad sequence again just for its length, so one replacement covers all of it.
      i += NextUtf8(bytes.subspan(i)).length;
    }
  }
}

void DecodeUtf16(std::span<const std::uint8_t> bytes, bool bigEndian, std::string& out) {
  // Needs i + 1 within the bytes; both callers below check that first.
  auto unit = [&](std::size_t i) -> char16_t {
    return bigEndian ? static_cast<char16_t>(bytes[i] << 8 | bytes[i + 1])
                     : static_cast<char16_t>(bytes[i + 1] << 8 | bytes[i]);
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char16_t u = unit(i);
    // A high surrogate is paired only if a whole second unit follows.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char16_t v = unit(i + 2);
      if (v >= 0xDC00 && v <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (v - 0xDC00));
        i += 2;
        continue;
      }
    }
    // For an unpaired surrogate just this unit is replaced; the next one is read afresh, so a
    // valid character after it survives.
    AppendUtf8(out, u >= 0xD800 && u <= 0xDFFF ? kReplacement : char32_t{u});
  }
  // An odd byte left at the end counts as one invalid character.
  if (i < bytes.size()) AppendUtf8(out, kReplacement);
}

void DecodeUtf32(std::span<const std::uint8_t> bytes, bool bigEndian, std::string& out) {
  std::size_t i = 0;
  for (; i + 3 < bytes.size(); i += 4) {
    // The casts make the shifts unsigned; a promoted int could overflow at << 24.
    const char32_t c = bigEndian ? char32_t{bytes[i]} << 24 | char32_t{bytes[i + 1]} << 16 |
                                       char32_t{bytes[i + 2]} << 8 | bytes[i + 3]
                                 : char32_t{bytes[i + 3]} << 24 | char32_t{bytes[i + 2]} << 16 |
                                       char32_t{bytes[i + 1]} << 8 | bytes[i];
    AppendUtf8(out, c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c);
  }
  // One to three leftover bytes together give a single replacement.
  if (i < bytes.size()) AppendUtf8(out, kReplacement);
}

// Writes the low `bytes` bytes of the value in the chosen order: 0x20AC in two bytes is 20 AC
// big-endian, AC 20 little-endian.
void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes, bool bigEndian) {
  for (int k = 0; k < bytes; ++k) {
    const int shift = bigEndian ? 8 * (bytes - 1 - k) : 8 * k;
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

// The length follows from the value's size: U+20AC is below 0x10000 and becomes E2 82 AC. The last
// branch doesn't check the upper limit, so callers must pass at most 0x10FFFF.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::span<const std::uint8_t> TextEncoding::Preamble() const {
  // Static storage keeps the returned spans valid after the call.
  static constexpr std::uint8_t kUtf8[] = {0xEF, 0xBB, 0xBF};
  static constexpr std::uint8_t kUtf16LE[] = {0xFF, 0xFE};
  static constexpr std::uint8_t kUtf16BE[] = {0xFE, 0xFF};
  static constexpr std::uint8_t kUtf32LE[] = {0xFF, 0xFE, 0x00, 0x00};
  static constexpr std::uint8_t kUtf32BE[] = {0x00, 0x00, 0xFE, 0xFF};
  if (!bom_) return {};
  switch (kind_) {
    case Kind::Utf8: return kUtf8;
    case Kind::Utf16LE: return kUtf16LE;
    case Kind::Utf16BE: return kUtf16BE;
    case Kind::Utf32LE: return kUtf32LE;
    case Kind::Utf32BE: return kUtf32BE;
  }
  return {};
}

// The preamble isn't included; a caller that wants the mark must write Preamble() first.
std::vector<std::uint8_t> TextEncoding::GetBytes(std::string_view text) const {
  if (kind_ == Kind::Utf8) {
    const std::string clean = SanitizeUtf8(text);
    return {clean.begin(), clean.end()};
  }
  std::vector<std::uint8_t> out;
  // Enough for UTF-16, where each input byte yields at most one unit; UTF-32 may need more, and
  // the vector then grows.
  out.reserve(text.size() * 2);
  const bool big = kind_ == Kind::Utf16BE || kind_ == Kind::Utf32BE;
  ForEachUtf8(AsBytes(text), [&](char32_t c) {
    switch (kind_) {
      case Kind::Utf8: break;  // handled above
      case Kind::Utf16LE:
      case Kind::Utf16BE:
        // Surrogate values don't reach this point, because NextUtf8 rejects them, so a single unit
        // below 0x10000 can't be mistaken for half a pair.
        if (c >= 0x10000) {
          // 0x1F600 less 0x10000 is 0xF600: its top ten bits give D83D, its low ten bits DE00.
          Put(out, 0xD800 + ((c - 0x10000) >> 10), 2, big);
          Put(out, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, big);
        } else {
          Put(out, c, 2, big);
        }
        break;
      case Kind::Utf32LE:
      case Kind::Utf32BE: Put(out, c, 4, big); break;
    }
  });
  return out;
}

// A leading byte-order mark is decoded like other text, to U+FEFF; Decode is the function that
// drops it.
std::string TextEncoding::GetString(std::span<const std::uint8_t> bytes) const {
  std::string out;
  out.reserve(bytes.size());
  switch (kind_) {
    case Kind::Utf8: AppendSanitizedUtf8(bytes, out); break;
    case Kind::Utf16LE: DecodeUtf16(bytes, false, out); break;
    case Kind::Utf16BE: DecodeUtf16(bytes, true, out); break;
    case Kind::Utf32LE: DecodeUtf32(bytes, false, out); break;
    case Kind::Utf32BE: DecodeUtf32(bytes, true, out); break;
  }
  return out;
}

std::optional<TextEncoding::Detected> TextEncoding::DetectBom(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  // Must be tested before UTF-16LE, whose mark FF FE is also the start of this one.
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) return Detected{Kind::Utf32LE, 4};
  if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) return Detected{Kind::Utf32BE, 4};
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) return Detected{Kind::Utf8, 3};
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return Detected{Kind::Utf16LE, 2};
  if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return Detected{Kind::Utf16BE, 2};
  return std::nullopt;
}

std::string TextEncoding::Decode(std::span<const std::uint8_t> bytes, TextEncoding fallback) {
  // The mark overrides `fallback`, and its bytes are cut off before decoding.
  if (auto bom = DetectBom(bytes)) return TextEncoding(bom->kind, false).GetString(bytes.subspan(bom->bomLength));
  return fallback.GetString(bytes);
}

bool TextEncoding::IsValidUtf8(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  auto continuation = [](std::uint8_t b) { return (b & 0xC0) == 0x80; };
  while (p < end) {
    // ASCII eight bytes at a time: scripts are mostly ASCII.
    if (std::endian::native == std::endian::little && end - p >= 8) {
      // Copied with memcpy because p may not be aligned for a 64-bit read.
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // Keeps the top bit of each byte, which is clear in ASCII. If the third byte is the first
      // non-ASCII one, the lowest set bit is 23, and 23 / 8 skips two bytes.
      const std::uint64_t high = word & 0x8080808080808080u;
      if (high == 0) {
        p += 8;
        continue;
      }
      // Up to the first byte that is not ASCII (little-endian load).
      p += std::countr_zero(high) / 8;
    }
    // Reached at a non-ASCII byte found above, or byte by byte when fewer than eight remain. At
    // least one byte is left in either case.
    const std::uint8_t b = *p;
    if (b < 0x80) {
      ++p;
    } else if (b >= 0xC2 && b <= 0xDF) {
      if (end - p < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      // The length test comes first, so p[1] and p[2] are not read past the end.
      if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return false;  // overlong, surrogate
      p += 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F)) return false;  // overlong, too high
      p += 4;
    } else {
      // A stray continuation byte, or a lead byte that no well-formed sequence starts with.
      return false;
    }
  }
  return true;
}

std::string TextEncoding::SanitizeUtf8(std::string_view text) {
  // GetString doesn't look at the preamble flag, so Utf8() would give the same result.
  return Utf8NoBom().GetString(AsBytes(text));
}

}  // namespace moon::core
