// A count of what a page's content streams ask of a PDF interpreter, made from their decoded bytes
// before the page is interpreted: both readers hold a page to the caps with it, since neither can
// stop on its own where a single string or text object is larger than memory should hold.
#pragma once

#include <cstddef>
#include <string_view>

namespace dedup::doctext {

/// Counts operators and the bytes of strings, fed a content stream's decoded bytes block by block
/// (a token may span blocks). Comments, names, numbers, arrays and dictionaries are skipped, and an
/// inline image's data up to its EI. Thread: one stream at a time.
class PdfContentScan {
 public:
  /// The next bytes of the stream.
  void feed(std::string_view bytes);
  /// The stream's end, which ends a token; a page of several streams feeds them one after another.
  void finish();
  /// Operators seen (keywords other than true, false and null).
  std::size_t operators() const { return operators_; }
  /// Bytes of every string seen so far, the one being read included: an upper bound of what text
  /// operators show, which a character takes one or two of.
  std::size_t string_bytes() const { return string_bytes_; }

 private:
  enum class State { normal, token, name, comment, literal, escape, octal, lt, hex, inline_image };
  void end_token();
  void take(char c);

  State state_ = State::normal;
  std::size_t operators_ = 0;
  std::size_t string_bytes_ = 0;
  int depth_ = 0;             // parentheses open in a literal string
  int octal_digits_ = 0;      // digits of an octal escape read so far
  std::size_t hex_digits_ = 0;
  char token_[4] = {};        // the first bytes of a keyword: enough to tell ID, true, false, null
  std::size_t token_size_ = 0;
  char tail_[3] = {' ', ' ', ' '};  // an inline image's last bytes, to find " EI "
};

}  // namespace dedup::doctext
