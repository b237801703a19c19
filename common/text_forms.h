// White space (the 29-character set), stripping, Unicode full lower case and UTF-8 iteration.
// The only owner of Unicode tables in the project.
#pragma once

#include <array>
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

/// Hands on text that comes in pieces as pieces of whole characters: a UTF-8 character split
/// between two pieces is held back until the next completes it. Bytes that can never be completed
/// (a lead byte followed by no continuation) are handed on as they stand, as decoding meets them.
class Utf8Joiner {
 public:
  /// Calls `take(text)` with the whole characters the piece completes, in order.
  template <typename Take>
  void feed(std::string_view piece, Take&& take) {
    if (held_len_ > 0) {
      // The length comes from the lead byte each time, so the compiler sees the bound of held_.
      const std::size_t need = sequence_length(static_cast<unsigned char>(held_[0]));
      std::size_t used = 0;
      while (held_len_ < need && used < piece.size() &&
             (static_cast<unsigned char>(piece[used]) & 0xC0) == 0x80) {
        held_[held_len_++] = piece[used++];
      }
      if (held_len_ < need && used == piece.size()) return;  // still not whole
      take(std::string_view(held_.data(), held_len_));
      held_len_ = 0;
      piece.remove_prefix(used);
    }
    const std::size_t whole = whole_characters(piece);
    if (whole > 0) take(piece.substr(0, whole));
    // What is left is the start of one character, at most three bytes.
    held_len_ = piece.substr(whole).copy(held_.data(), held_.size());
  }
  /// Hands on what is still held at the end of the text.
  template <typename Take>
  void finish(Take&& take) {
    if (held_len_ > 0) take(std::string_view(held_.data(), held_len_));
    held_len_ = 0;
  }
  void clear() noexcept { held_len_ = 0; }

  /// The length of the longest start of `text` that does not end inside a character.
  static std::size_t whole_characters(std::string_view text) noexcept;

 private:
  static constexpr std::size_t sequence_length(unsigned char lead) noexcept {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  }
  std::array<char, 4> held_ = {};
  std::size_t held_len_ = 0;
};

/// Unicode default full lower case (one character may become two; final sigma included).
/// Texts compare code point by code point, which for UTF-8 is plain byte order.
std::string lower_case(std::string_view utf8);

}  // namespace dedup
