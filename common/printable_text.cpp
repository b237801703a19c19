// Well-formed UTF-8, and the escaped form of bytes that are not.
#include "common/printable_text.h"

namespace dedup {
namespace {

bool continues(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

/// The first index at which `text` is not well-formed UTF-8, or its size.
std::size_t well_formed_prefix(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t n = utf8_character_length(text.substr(pos));
    if (n == 0) break;
    pos += n;
  }
  return pos;
}

}  // namespace

std::size_t utf8_character_length(std::string_view bytes) noexcept {
  if (bytes.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  // The range the second byte must fall in narrows for the leads of overlong forms (E0, F0),
  // surrogates (ED) and code points beyond U+10FFFF (F4).
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!continues(byte(i))) return 0;
  }
  return length;
}

std::string printable_text(std::string text) {
  std::size_t pos = well_formed_prefix(text);
  if (pos == text.size()) return text;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = text.substr(0, pos);
  while (pos < text.size()) {
    const std::size_t n = utf8_character_length(std::string_view(text).substr(pos));
    if (n > 0) {
      out.append(text, pos, n);
      pos += n;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[pos++]);
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

}  // namespace dedup
