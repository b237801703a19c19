// The classes of characters that PDF layout reading tells apart: CJK characters (which break lines
// anywhere and take no blanks between them), blanks, CJK punctuation, Latin letters and hyphens.
#pragma once

namespace dedup::doctext::pdf_layout {

bool is_cjk(char32_t c);
bool is_blank(char32_t c);
/// CJK punctuation that never starts a line: it goes down with the character before it.
bool closes_cjk(char32_t c);
bool is_cjk_punctuation(char32_t c);
bool is_latin_alnum(char32_t c);
bool is_hyphen(char32_t c);

}  // namespace dedup::doctext::pdf_layout
