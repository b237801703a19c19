// Strict UTF-8, strict GBK and Latin-1 decoding to UTF-8, and the line-end translation.
#include "doctext/decode.h"

#include <unicode/ucnv.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace dedup::doctext {
namespace {

constexpr unsigned kGbkLeadFirst = 0x81;
constexpr unsigned kGbkLeadLast = 0xFE;
constexpr unsigned kGbkTrailFirst = 0x40;
constexpr unsigned kGbkTrailLast = 0xFE;
constexpr unsigned kGbkTrailCount = kGbkTrailLast - kGbkTrailFirst + 1;
constexpr unsigned kGbkLeadCount = kGbkLeadLast - kGbkLeadFirst + 1;

// True when the next eight bytes are all ASCII.
inline bool eight_ascii(const unsigned char* p) noexcept {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return (w & 0x8080808080808080ULL) == 0;
}

inline bool is_continuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

struct ConverterCloser {
  void operator()(UConverter* c) const noexcept { ucnv_close(c); }
};

// Two-byte GBK codes to UTF-16, indexed by (lead - 0x81) * 191 + (trail - 0x40); 0 marks a code
// that is not a character. The table comes from ICU's GBK converter, one code at a time with the
// stop callback, so ICU's own single-byte extras (0x80 as the euro sign) never enter it. Codes
// that ICU maps into the private-use area (the user-defined areas) count as unassigned: text that
// uses them is far more likely another encoding than GBK.
std::vector<char16_t> build_gbk_table() {
  std::vector<char16_t> table(std::size_t{kGbkLeadCount} * kGbkTrailCount, 0);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open("GBK", &status));
  if (U_FAILURE(status) || !conv) return table;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return table;
  for (unsigned lead = kGbkLeadFirst; lead <= kGbkLeadLast; ++lead) {
    for (unsigned trail = kGbkTrailFirst; trail <= kGbkTrailLast; ++trail) {
      if (trail == 0x7F) continue;
      const char src[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      UChar out[4] = {};
      status = U_ZERO_ERROR;
      const int32_t n = ucnv_toUChars(conv.get(), out, 4, src, 2, &status);
      if (U_FAILURE(status) || n != 1) continue;
      const char16_t u = out[0];
      const bool private_use = u >= 0xE000 && u <= 0xF8FF;
      const bool surrogate = u >= 0xD800 && u <= 0xDFFF;
      if (u < 0x80 || private_use || surrogate || u == 0xFFFD) continue;
      table[(lead - kGbkLeadFirst) * kGbkTrailCount + (trail - kGbkTrailFirst)] = u;
    }
  }
  return table;
}

const std::vector<char16_t>& gbk_table() {
  static const std::vector<char16_t> table = build_gbk_table();
  return table;
}

inline void append_bmp_utf8(std::string& out, char16_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

}  // namespace

bool is_strict_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8 && eight_ascii(p)) {
      p += 8;
      continue;
    }
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // 0x80..0xC1 are continuation bytes or lead bytes of overlong two-byte forms; 0xF5.. would
    // encode beyond U+10FFFF.
    if (c < 0xC2 || c > 0xF4) return false;
    const std::ptrdiff_t len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (end - p < len) return false;
    const unsigned char c1 = p[1];
    if (!is_continuation(c1)) return false;
    if (c == 0xE0 && c1 < 0xA0) return false;   // overlong three-byte form
    if (c == 0xED && c1 >= 0xA0) return false;  // encoded surrogate
    if (c == 0xF0 && c1 < 0x90) return false;   // overlong four-byte form
    if (c == 0xF4 && c1 >= 0x90) return false;  // above U+10FFFF
    for (std::ptrdiff_t i = 2; i < len; ++i) {
      if (!is_continuation(p[i])) return false;
    }
    p += len;
  }
  return true;
}

std::optional<std::string> decode_gbk(std::string_view bytes) {
  const auto& table = gbk_table();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  while (p < end) {
    if (end - p >= 8 && eight_ascii(p)) {
      out.append(reinterpret_cast<const char*>(p), 8);
      p += 8;
      continue;
    }
    const unsigned lead = *p;
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++p;
      continue;
    }
    if (lead < kGbkLeadFirst || lead > kGbkLeadLast || end - p < 2) return std::nullopt;
    const unsigned trail = p[1];
    if (trail < kGbkTrailFirst || trail > kGbkTrailLast || trail == 0x7F) return std::nullopt;
    const char16_t u = table[(lead - kGbkLeadFirst) * kGbkTrailCount + (trail - kGbkTrailFirst)];
    if (u == 0) return std::nullopt;
    append_bmp_utf8(out, u);
    p += 2;
  }
  return out;
}

std::string decode_latin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string translate_line_ends(std::string text) {
  std::size_t w = text.find('\r');
  if (w == std::string::npos) return text;
  const std::size_t n = text.size();
  for (std::size_t r = w; r < n; ++r) {
    const char c = text[r];
    if (c == '\r') {
      text[w++] = '\n';
      if (r + 1 < n && text[r + 1] == '\n') ++r;
    } else {
      text[w++] = c;
    }
  }
  text.resize(w);
  return text;
}

DecodedText decode_text_bytes(std::string bytes) {
  if (is_strict_utf8(bytes)) return {translate_line_ends(std::move(bytes)), TextEncoding::utf8};
  if (auto gbk = decode_gbk(bytes)) {
    return {translate_line_ends(std::move(*gbk)), TextEncoding::gbk};
  }
  return {translate_line_ends(decode_latin1(bytes)), TextEncoding::latin1};
}

}  // namespace dedup::doctext
