// Page numbers as headers and footers show them.
#include "doctext/page_number.h"

#include <cstddef>
#include <string_view>

namespace dedup::doctext {

bool looks_like_page_number(std::string_view text) {
  // A sentence's last word is no page number: it ends with a full stop, or runs to five digits.
  if (text.size() > 24 || text.ends_with('.')) return false;
  std::size_t run = 0;
  for (const char c : text) {
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run > 4) return false;
  }
  std::u32string_view allowed = U" -–—/|第页共Ppageof.";
  bool digit = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') {
      digit = true;
      ++i;
      continue;
    }
    // Decode one character to look it up among the allowed ones.
    char32_t code = c;
    std::size_t len = 1;
    if (c >= 0xF0) {
      code = c & 0x07U;
      len = 4;
    } else if (c >= 0xE0) {
      code = c & 0x0FU;
      len = 3;
    } else if (c >= 0xC0) {
      code = c & 0x1FU;
      len = 2;
    }
    for (std::size_t k = 1; k < len && i + k < text.size(); ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3FU);
    }
    if (allowed.find(code) == std::u32string_view::npos) return false;
    i += len;
  }
  return digit;
}

}  // namespace dedup::doctext
