// White space (the 29-character set), stripping, Unicode full lower case and UTF-8 iteration.
// The only owner of Unicode tables in the project.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dedup {

/// True for exactly the 29 white-space characters: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085,
/// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F and U+3000
/// (not U+200B, U+180E or U+FEFF).
bool is_white_space(char32_t c) noexcept;

/// Decodes the code point at `text[pos]` and advances `pos` past it. An invalid byte yields
/// U+FFFD and advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& pos) noexcept;

/// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);

std::u32string to_u32(std::string_view utf8);
std::string to_utf8(std::u32string_view text);

/// Byte offset just past the leading white space, and where the trailing white space begins
/// (0 for a text of white space only). Invalid bytes count as U+FFFD, which is not white space.
std::size_t white_prefix_end(std::string_view text) noexcept;
std::size_t white_suffix_start(std::string_view text) noexcept;

/// Removes white space from both ends, from the start only, or from the end only.
std::string strip_white_space(std::string_view text);
std::string lstrip_white_space(std::string_view text);
std::string rstrip_white_space(std::string_view text);

/// True when the text holds at least one character that is not white space.
bool has_non_white_space(std::string_view text) noexcept;

/// Unicode default full lower case (one character may become two; final sigma included).
/// Texts compare code point by code point, which for UTF-8 is plain byte order.
std::string lower_case(std::string_view utf8);

}  // namespace dedup
