// Text as it may be shown or written where UTF-8 is promised (the log pane, the report), whatever
// bytes it came from: a Linux file name need not be UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dedup {

/// The length of the well-formed UTF-8 character at the start of `bytes` (no overlong form, no
/// encoded surrogate, nothing beyond U+10FFFF); 0 when none starts there.
std::size_t utf8_character_length(std::string_view bytes) noexcept;

/// `text` itself when it is well-formed UTF-8; otherwise `text` with each byte that starts no
/// well-formed character written as "\xHH" (upper-case hexadecimal), so that the result is
/// well-formed UTF-8 and still names the bytes: a file called "a\xFF.txt" on disk is the name
/// "a" 0xFF ".txt".
std::string printable_text(std::string text);

}  // namespace dedup
