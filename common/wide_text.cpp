// UTF-8 <-> UTF-16 with lone surrogates kept (the Windows seam's conversions).
#include "common/wide_text.h"

#include "common/text_forms.h"

namespace dedup {
namespace {

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The code point at `pos` and its length, surrogates in their three-byte form included; 0 when
// the bytes there are not such a character.
std::size_t decode_at(std::string_view s, std::size_t pos, char32_t& c) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[pos + i]); };
  const unsigned char b0 = byte(0);
  std::size_t len;
  char32_t min;
  if (b0 < 0x80) {
    c = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800, c = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, c = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() - pos < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(i) & 0x3F);
  }
  return c < min || c > 0x10FFFF ? 0 : len;
}

}  // namespace

std::optional<std::u16string> utf16_of(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  bool after_high = false;  // the last unit written is a lone high surrogate
  for (std::size_t pos = 0; pos < utf8.size();) {
    char32_t c;
    const std::size_t len = decode_at(utf8, pos, c);
    if (len == 0) return std::nullopt;
    // A pair written as two three-byte halves is not what utf8_of writes, and would not convert
    // back to the same bytes.
    if (after_high && is_low_surrogate(c)) return std::nullopt;
    after_high = is_high_surrogate(c);
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    pos += len;
  }
  return out;
}

std::string utf8_of(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (is_high_surrogate(c) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      // append_utf8 writes U+FFFD for a surrogate; a lone one keeps its own three bytes here.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace dedup
