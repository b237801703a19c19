// White space, stripping, UTF-8 iteration and ICU's full lower-case mapping.
#include "common/text_forms.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace dedup {

bool is_white_space(char32_t c) noexcept {
  if (c <= 0x7f) return (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x20);
  switch (c) {
    case 0x85:
    case 0xa0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202f:
    case 0x205f:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200a;
  }
}

char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept {
  constexpr char32_t bad = 0xfffd;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t c;
  char32_t min;
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    len = 2;
    c = b0 & 0x1f;
    min = 0x80;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    len = 3;
    c = b0 & 0x0f;
    min = 0x800;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    len = 4;
    c = b0 & 0x07;
    min = 0x10000;
  } else {
    ++pos;
    return bad;
  }
  if (text.size() - pos < len) {
    ++pos;
    return bad;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xc0) != 0x80) {
      ++pos;
      return bad;
    }
    c = (c << 6) | (b & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) {
    ++pos;
    return bad;
  }
  pos += len;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) c = 0xfffd;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

std::u32string to_u32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(next_code_point(utf8, pos));
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

std::size_t white_prefix_end(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

namespace {

/// The length of the white-space character that ends `text`, or 0. Reading from the end gives
/// what decoding from the start would: none of these characters' bytes can be taken into another
/// character, since a decoder that meets an invalid byte moves on by one byte, every lead byte
/// starts a character, and an ASCII byte is never part of a longer one.
std::size_t white_tail(std::string_view text) noexcept {
  const std::size_t n = text.size();
  const auto at = [&](std::size_t back) { return static_cast<unsigned char>(text[n - back]); };
  if (n >= 1 && at(1) < 0x80) return is_white_space(at(1)) ? 1 : 0;
  if (n >= 2 && at(2) == 0xc2 && (at(1) == 0x85 || at(1) == 0xa0)) return 2;  // U+0085, U+00A0
  if (n < 3) return 0;
  const char32_t c = (char32_t{at(3)} << 16) | (char32_t{at(2)} << 8) | at(1);
  switch (c) {
    case 0xe19a80:  // U+1680
    case 0xe280a8:  // U+2028
    case 0xe280a9:  // U+2029
    case 0xe280af:  // U+202F
    case 0xe2819f:  // U+205F
    case 0xe38080:  // U+3000
      return 3;
    default:
      return c >= 0xe28080 && c <= 0xe2808a ? 3 : 0;  // U+2000..U+200A
  }
}

}  // namespace

std::size_t white_suffix_start(std::string_view text) noexcept {
  std::size_t end = text.size();
  while (const std::size_t tail = white_tail(text.substr(0, end))) end -= tail;
  return end;
}

std::string strip_white_space(std::string_view text) {
  const std::size_t begin = white_prefix_end(text);
  const std::string_view rest = text.substr(begin);
  return std::string(rest.substr(0, white_suffix_start(rest)));
}

std::string lstrip_white_space(std::string_view text) {
  return std::string(text.substr(white_prefix_end(text)));
}

std::string rstrip_white_space(std::string_view text) {
  return std::string(text.substr(0, white_suffix_start(text)));
}

std::size_t Utf8Joiner::whole_characters(std::string_view text) noexcept {
  const std::size_t n = text.size();
  // Back over at most three continuation bytes to the byte that starts the last character.
  for (std::size_t back = 1; back <= 4 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    return c >= 0xC0 && sequence_length(c) > back ? n - back : n;
  }
  return n;
}

bool has_non_white_space(std::string_view text) noexcept {
  return white_prefix_end(text) < text.size();
}

std::string lower_case(std::string_view utf8) {
  bool ascii = true;
  for (char ch : utf8) {
    if (static_cast<unsigned char>(ch) >= 0x80) {
      ascii = false;
      break;
    }
  }
  std::string out;
  if (ascii) {
    out.assign(utf8);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  text.toUTF8String(out);
  return out;
}

}  // namespace dedup
