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

// Two-byte GBK codes to their UTF-8 form, indexed by (lead - 0x81) * 191 + (trail - 0x40): the
// bytes in the low three bytes of the entry and their count in the high byte; 0 marks a code that
// is not a character. The table comes from ICU's GBK converter, one code at a time with the
// stop callback, so ICU's own single-byte extras (0x80 as the euro sign) never enter it. Codes
// that ICU maps into the private-use area (the user-defined areas) count as unassigned: text that
// uses them is far more likely another encoding than GBK.
std::uint32_t packed_utf8(char16_t u) {
  if (u < 0x800) {
    return (2u << 24) | static_cast<std::uint32_t>(0xC0 | (u >> 6)) |
           (static_cast<std::uint32_t>(0x80 | (u & 0x3F)) << 8);
  }
  return (3u << 24) | static_cast<std::uint32_t>(0xE0 | (u >> 12)) |
         (static_cast<std::uint32_t>(0x80 | ((u >> 6) & 0x3F)) << 8) |
         (static_cast<std::uint32_t>(0x80 | (u & 0x3F)) << 16);
}

std::vector<std::uint32_t> build_gbk_table() {
  std::vector<std::uint32_t> table(std::size_t{kGbkLeadCount} * kGbkTrailCount, 0);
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
      table[(lead - kGbkLeadFirst) * kGbkTrailCount + (trail - kGbkTrailFirst)] = packed_utf8(u);
    }
  }
  return table;
}

const std::vector<std::uint32_t>& gbk_table() {
  static const std::vector<std::uint32_t> table = build_gbk_table();
  return table;
}

}  // namespace

bool is_strict_utf8(std::string_view bytes) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      p += end - p >= 8 && eight_ascii(p) ? 8 : 1;
      continue;
    }
    // 0x80..0xC1 are continuation bytes or lead bytes of overlong two-byte forms; 0xF5.. would
    // encode beyond U+10FFFF.
    if (c < 0xC2 || c > 0xF4) return false;
    if (c < 0xE0) {
      if (end - p < 2 || !is_continuation(p[1])) return false;
      p += 2;
      continue;
    }
    if (c < 0xF0) {  // the common case of CJK text gets its own short path
      if (end - p < 3) return false;
      const unsigned char c1 = p[1];
      if (!is_continuation(c1) || !is_continuation(p[2])) return false;
      if (c == 0xE0 && c1 < 0xA0) return false;   // overlong three-byte form
      if (c == 0xED && c1 >= 0xA0) return false;  // encoded surrogate
      p += 3;
      continue;
    }
    if (end - p < 4) return false;
    const unsigned char c1 = p[1];
    if (!is_continuation(c1) || !is_continuation(p[2]) || !is_continuation(p[3])) return false;
    if (c == 0xF0 && c1 < 0x90) return false;   // overlong four-byte form
    if (c == 0xF4 && c1 >= 0x90) return false;  // above U+10FFFF
    p += 4;
  }
  return true;
}

std::optional<std::string> decode_gbk(std::string_view bytes) {
  const std::uint32_t* const table = gbk_table().data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  // A two-byte code becomes at most three bytes; each entry is stored with four, so one byte of
  // slack lets every store be a whole entry.
  std::string out(bytes.size() + bytes.size() / 2 + 1, '\0');
  char* w = out.data();
  while (p < end) {
    if (end - p >= 8 && eight_ascii(p)) {
      std::memcpy(w, p, 8);
      w += 8;
      p += 8;
      continue;
    }
    const unsigned lead = *p;
    if (lead < 0x80) {
      *w++ = static_cast<char>(lead);
      ++p;
      continue;
    }
    if (lead < kGbkLeadFirst || lead > kGbkLeadLast || end - p < 2) return std::nullopt;
    const unsigned trail = p[1];
    if (trail < kGbkTrailFirst || trail > kGbkTrailLast || trail == 0x7F) return std::nullopt;
    const std::uint32_t entry =
        table[(lead - kGbkLeadFirst) * kGbkTrailCount + (trail - kGbkTrailFirst)];
    if (entry == 0) return std::nullopt;
    const unsigned char utf8[4] = {static_cast<unsigned char>(entry),
                                   static_cast<unsigned char>(entry >> 8),
                                   static_cast<unsigned char>(entry >> 16), 0};
    std::memcpy(w, utf8, 4);
    w += entry >> 24;
    p += 2;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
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
  char* const data = text.data();
  const std::size_t n = text.size();
  const void* cr = std::memchr(data, '\r', n);
  if (cr == nullptr) return text;
  std::size_t r = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
  std::size_t w = r;
  while (r < n) {  // data[r] is a carriage return
    data[w++] = '\n';
    ++r;
    if (r < n && data[r] == '\n') ++r;
    const void* next = std::memchr(data + r, '\r', n - r);
    const std::size_t stop =
        next == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(next) - data);
    std::memmove(data + w, data + r, stop - r);
    w += stop - r;
    r = stop;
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

namespace dedup::doctext {
namespace {

// The length of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
std::size_t sequence_length(unsigned char c) noexcept {
  if (c < 0x80) return 1;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c <= 0xF4) return 4;
  return 0;
}

}  // namespace

bool Utf8Validator::feed(std::string_view piece) noexcept {
  if (!ok_) return false;
  std::size_t at = 0;
  if (carry_len_ > 0) {
    // Completes the character the last piece began; it is checked whole.
    const std::size_t need = sequence_length(carry_[0]);
    while (carry_len_ < need && at < piece.size()) {
      carry_[carry_len_++] = static_cast<unsigned char>(piece[at++]);
    }
    if (carry_len_ < need) return true;
    ok_ = is_strict_utf8(std::string_view(reinterpret_cast<const char*>(carry_), carry_len_));
    carry_len_ = 0;
    if (!ok_) return false;
  }
  // A character cut off at the end waits for the next piece.
  std::size_t end = piece.size();
  for (std::size_t back = 1; back <= 3 && back <= end - at; ++back) {
    const auto c = static_cast<unsigned char>(piece[end - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = sequence_length(c);
    if (need > back) {
      end -= back;
      for (std::size_t i = 0; i < back; ++i) {
        carry_[carry_len_++] = static_cast<unsigned char>(piece[end + i]);
      }
    }
    break;
  }
  ok_ = is_strict_utf8(piece.substr(at, end - at));
  return ok_;
}

void LineEndTranslator::translate(std::string_view piece, std::string& out) {
  std::size_t at = 0;
  if (after_cr_ && !piece.empty()) {
    if (piece[0] == '\n') at = 1;  // the second half of a CRLF split between pieces
    after_cr_ = false;
  }
  if (at >= piece.size()) return;
  std::string translated = translate_line_ends(std::string(piece.substr(at)));
  after_cr_ = piece.back() == '\r';
  out.append(translated);
}

bool GbkStreamDecoder::decode(std::string_view block, std::string& out) {
  std::size_t at = 0;
  if (lead_ && !block.empty()) {
    const char pair[2] = {static_cast<char>(*lead_), block[0]};
    const std::optional<std::string> utf8 = decode_gbk(std::string_view(pair, 2));
    if (!utf8) return false;
    out.append(*utf8);
    lead_.reset();
    at = 1;
  }
  // Decoded up to the last byte; whether that byte opens a pair only a walk from the start tells.
  std::size_t end = block.size();
  std::size_t p = at;
  while (p < end) {
    const auto c = static_cast<unsigned char>(block[p]);
    if (c < 0x80) {
      ++p;
    } else if (p + 1 == end) {
      lead_ = c;
      end = p;
    } else {
      p += 2;
    }
  }
  const std::optional<std::string> utf8 = decode_gbk(block.substr(at, end - at));
  if (!utf8) return false;
  out.append(*utf8);
  return true;
}

}  // namespace dedup::doctext
