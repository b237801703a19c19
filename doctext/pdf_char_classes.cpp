/*
 * Sorts code points by fixed ranges, each test independent of the others. The classes overlap:
 * U+3000 is CJK, blank and CJK punctuation at once, so a caller's order of tests matters.
 */
#include "doctext/pdf_char_classes.h"

#include <string_view>

namespace dedup::doctext::pdf_layout {

bool is_cjk(char32_t c) {
  if (c < 0x2E80) return false;
  return c <= 0x9FFF || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

bool is_blank(char32_t c) {
  return c == ' ' || c == '\t' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200B);
}

bool closes_cjk(char32_t c) {
  constexpr std::u32string_view kClosing = U"，。、；：？！）」』”’》〉】〕…・";
  // U+2019 is the lowest code in kClosing; a lower character added there needs this bound lowered
  // too.
  return c >= 0x2019 && kClosing.find(c) != std::u32string_view::npos;
}

bool is_cjk_punctuation(char32_t c) {
  return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF0F) ||
         (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

bool is_latin_alnum(char32_t c) {
  // The multiplication and division signs stand among the accented letters.
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

bool is_hyphen(char32_t c) { return c == '-' || c == 0x2010; }

}  // namespace dedup::doctext::pdf_layout
