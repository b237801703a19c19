// Counting a content stream's operators and string bytes from its decoded bytes.
#include "doctext/pdf_content_scan.h"

#include <algorithm>

namespace dedup::doctext {
namespace {

bool is_white(char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_octal_digit(char c) { return c >= '0' && c <= '7'; }

}  // namespace

void PdfContentScan::feed(std::string_view bytes) {
  for (const char c : bytes) take(c);
}

// A keyword that runs to the stream's last byte is still counted. An unclosed string, comment or
// image is dropped, so the next stream starts in the normal state.
void PdfContentScan::finish() {
  if (state_ == State::token || state_ == State::name) end_token();
  state_ = State::normal;
}

void PdfContentScan::end_token() {
  if (state_ == State::token) {
    // token_size_ counts the whole keyword while token_ keeps four bytes, hence "false" is matched
    // as "fals" with length 5. A token holds at least one byte, so start[0] exists.
    const std::string_view start(token_, std::min(token_size_, sizeof token_));
    const bool number = start[0] == '+' || start[0] == '-' || start[0] == '.' ||
                        (start[0] >= '0' && start[0] <= '9');
    const bool constant = (token_size_ == 4 && (start == "true" || start == "null")) ||
                          (token_size_ == 5 && start == "fals");
    if (!number && !constant) {
      ++operators_;
      if (token_size_ == 2 && start == "ID") {
        // The image's data follows one white-space byte, which the caller passes on to us.
        state_ = State::inline_image;
        // The blanks stand in for the byte that ended ID, so an EI right after it closes an empty
        // image.
        tail_[0] = tail_[1] = tail_[2] = ' ';
        return;
      }
    }
  }
  state_ = State::normal;
}

// Advances the state machine by one byte. A byte that ends a token or name goes on to the second
// switch, since it may open something itself: in "Tj(" the parenthesis ends Tj and starts a
// string.
void PdfContentScan::take(char c) {
  switch (state_) {
    case State::comment:
      if (c == '\n' || c == '\r') state_ = State::normal;
      return;
    case State::literal:
      if (c == '\\') {
        state_ = State::escape;
        return;
      }
      if (c == '(') {
        ++depth_;
      } else if (c == ')' && --depth_ == 0) {
        state_ = State::normal;
        return;
      }
      // Nested parentheses belong to the string: "(a(b)c)" counts 5 bytes, without the outer pair.
      ++string_bytes_;
      return;
    case State::escape:
      // An escape counts as one byte, even a backslash before a line end, which yields none; the
      // total stays an upper bound.
      ++string_bytes_;
      octal_digits_ = 1;
      state_ = is_octal_digit(c) ? State::octal : State::literal;
      return;
    case State::octal:
      // An octal escape is one byte of up to three digits.
      if (is_octal_digit(c) && octal_digits_ < 3) {
        ++octal_digits_;
        return;
      }
      // This byte lies past the escape, so it is taken again as string content: in "\53)" it
      // closes the string.
      state_ = State::literal;
      take(c);
      return;
    case State::lt:
      if (c == '<') {  // a dictionary opens
        state_ = State::normal;
        return;
      }
      state_ = State::hex;
      hex_digits_ = 0;
      // The byte after a single "<" is already content, or the ">" of an empty string.
      take(c);
      return;
    case State::hex:
      if (c == '>') {
        state_ = State::normal;
      } else if (is_hex_digit(c) && hex_digits_++ % 2 == 0) {
        // Counted at the first digit of each pair, so an odd last digit makes a byte too:
        // "<901FA>" counts 3.
        ++string_bytes_;
      }
      return;
    case State::inline_image: {
      // The data ends at "EI" between white space (or at the stream's end).
      const bool ends = is_white(c) && is_white(tail_[0]) && tail_[1] == 'E' && tail_[2] == 'I';
      tail_[0] = tail_[1];
      tail_[1] = tail_[2];
      tail_[2] = c;
      if (ends) state_ = State::normal;
      return;
    }
    case State::token:
    case State::name:
      if (!is_white(c) && !is_delimiter(c)) {
        if (state_ == State::token && token_size_ < sizeof token_) token_[token_size_] = c;
        ++token_size_;
        return;
      }
      end_token();
      // The byte that ended ID is used up as the separator and is not image data.
      if (state_ == State::inline_image) return;
      break;
    case State::normal:
      break;
  }
  if (is_white(c)) return;
  switch (c) {
    case '%':
      state_ = State::comment;
      return;
    case '(':
      state_ = State::literal;
      depth_ = 1;
      return;
    case '<':
      state_ = State::lt;
      return;
    case '/':
      state_ = State::name;
      token_size_ = 0;
      return;
    case ')':
    // A dictionary's closing ">>" arrives here as two single delimiters.
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return;
    default:
      state_ = State::token;
      token_[0] = c;
      token_size_ = 1;
      return;
  }
}

}  // namespace dedup::doctext
