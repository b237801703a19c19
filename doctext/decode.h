// Byte decoding for plain-text files: strict UTF-8, strict GBK and Latin-1, all to UTF-8 text, and
// the line-end translation. The only code-page code in the project.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dedup::doctext {

enum class TextEncoding { utf8, gbk, latin1 };

struct DecodedText {
  std::string text;  ///< UTF-8, line ends already translated to LF
  TextEncoding encoding;
};

/// True when the bytes are well-formed UTF-8: no overlong forms, no encoded surrogates, nothing
/// above U+10FFFF, no truncated sequence. Thread: any.
bool is_strict_utf8(std::string_view bytes) noexcept;

/// The UTF-8 form of GBK bytes: ASCII plus two-byte codes with a lead byte 0x81..0xFE and a trail
/// byte 0x40..0xFE other than 0x7F that map to an assigned character. None for anything else (a
/// lone 0x80 or 0xFF, a four-byte sequence, a truncated pair, an unassigned or user-defined code).
/// Throws: std::bad_alloc. Thread: any.
std::optional<std::string> decode_gbk(std::string_view bytes);

/// The UTF-8 form of Latin-1 bytes; every byte maps. Throws: std::bad_alloc.
std::string decode_latin1(std::string_view bytes);

/// Carriage return plus line feed, and a lone carriage return, each become one line feed.
/// Throws: std::bad_alloc.
std::string translate_line_ends(std::string text);

/// Strict UTF-8 checked as it streams by, a character split between two pieces included.
class Utf8Validator {
 public:
  /// False once the bytes so far are not the start of well-formed UTF-8. Thread: one at a time.
  bool feed(std::string_view piece) noexcept;
  /// True when everything fed was well-formed UTF-8, ending on a whole character.
  bool finish() const noexcept { return ok_ && carry_len_ == 0; }

 private:
  bool ok_ = true;
  unsigned char carry_[4] = {};
  std::size_t carry_len_ = 0;  // the start of a character that the next piece completes
};

/// The line-end translation of translate_line_ends for text that comes in pieces: a carriage
/// return at the end of one piece and a line feed at the start of the next are one line end.
class LineEndTranslator {
 public:
  /// Appends the translated piece to `out`.
  void translate(std::string_view piece, std::string& out);

 private:
  bool after_cr_ = false;
};

/// GBK decoding for bytes that come in blocks: decode_gbk's rules, with a lead byte at the end of
/// one block completed by the next.
class GbkStreamDecoder {
 public:
  /// Appends the UTF-8 form of the block to `out`; false at the first byte that is no GBK.
  bool decode(std::string_view block, std::string& out);
  /// True when no pair was left open by the last block.
  bool finish() const noexcept { return !lead_; }

 private:
  std::optional<unsigned char> lead_;
};

/// The first of UTF-8, GBK and Latin-1 that reads all of the bytes, with line ends translated.
/// A UTF-8 byte-order mark stays as U+FEFF. Throws: std::bad_alloc. Thread: any.
DecodedText decode_text_bytes(std::string bytes);

}  // namespace dedup::doctext
