// The reader is a state machine over bytes: each state consumes as much of the block as it can in
// a tight loop and remembers where it stopped, so a block may end anywhere.
#include "doctext/xml_stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace dedup::doctext {
namespace {

// Bit flags, because one byte can be in several classes: a CR is both white space and a byte that
// stops the text scan, and a letter both starts and continues a name.
enum : std::uint8_t { kSpace = 1, kNameStart = 2, kNameChar = 4, kTextStop = 8 };

constexpr std::array<std::uint8_t, 256> kClass = [] {
  std::array<std::uint8_t, 256> table{};
  for (const unsigned char c : {' ', '\t', '\n', '\r'}) table[c] |= kSpace;
  for (unsigned c = 0; c < 256; ++c) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Bytes from 0x80 up count as name bytes, so a multi-byte character in a name is passed
    // through without being decoded, even when a block boundary cuts it.
    if (letter || c == '_' || c == ':' || c >= 0x80) table[c] |= kNameStart | kNameChar;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') table[c] |= kNameChar;
  }
  for (const unsigned char c : {'<', '&', '\r', '\0'}) table[c] |= kTextStop;
  return table;
}();

// The cast keeps a byte above 0x7F from becoming a negative index where char is signed.
inline bool is(char c, std::uint8_t what) { return (kClass[static_cast<unsigned char>(c)] & what) != 0; }

// Longest reference body read ("#x10FFFF" needs 8; leading zeros are allowed up to this).
constexpr std::size_t kMaxReference = 32;

bool is_xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The UTF-8 bytes a reference stands for; zero length when it is not one XML allows here.
std::size_t decode_reference(std::string_view body, char (&out)[4]) {
  // The comma expression stores the byte and then returns the length 1.
  if (body == "lt") return out[0] = '<', 1;
  if (body == "gt") return out[0] = '>', 1;
  if (body == "amp") return out[0] = '&', 1;
  if (body == "apos") return out[0] = '\'', 1;
  if (body == "quot") return out[0] = '"', 1;
  if (body.size() < 2 || body[0] != '#') return 0;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return 0;
  std::uint32_t cp = 0;
  for (const char c : digits) {
    std::uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return 0;
    }
    cp = cp * (hex ? 16 : 10) + d;
    // Tested after each digit, so cp cannot overflow: the largest value reached is 0x10FFFF * 16 +
    // 15, which fits in 32 bits however many digits follow.
    if (cp > 0x10FFFF) return 0;
  }
  // A well-formed number can still be refused here: "#0" and the surrogates are not XML
  // characters.
  if (!is_xml_char(cp)) return 0;
  if (cp < 0x80) return out[0] = static_cast<char>(cp), 1;
  // Two bytes of UTF-8: for 0xE9, cp >> 6 is 3 and the low six bits are 0x29, which gives C3 A9.
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  // Three bytes: 0x20AC gives E2 82 AC.
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  // Four bytes: 0x1F600 gives F0 9F 98 80.
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

// Keeps a reference to the sink, which must outlive the reader. The reserved sizes are only a
// start; deeper nesting or longer names make both grow.
XmlStreamReader::XmlStreamReader(XmlSink& sink) : sink_(sink) {
  names_.reserve(512);
  name_ends_.reserve(64);
}

// Runs the current state's handler until the block is used up. A handler returns the first byte it
// has not read; it may change the state without reading anything, and the loop then gives that
// same byte to the next state. After fail() p is null, and failed_ ends the loop before p is
// compared.
bool XmlStreamReader::feed(std::string_view block) {
  const char* p = block.data();
  const char* const end = p + block.size();
  while (!failed_ && p < end) {
    switch (state_) {
      case State::start:
        p = on_start(p, end);
        break;
      case State::text:
        p = on_text(p, end);
        break;
      case State::reference:
        p = on_reference(p, end);
        break;
      case State::markup:
        p = on_markup(p, end);
        break;
      case State::start_name:
        p = on_start_name(p, end);
        break;
      case State::in_tag:
        p = on_in_tag(p, end);
        break;
      case State::attr_name:
        p = on_attr_name(p, end);
        break;
      case State::attr_equals:
        while (p < end && is(*p, kSpace)) ++p;
        if (p == end) break;
        if (*p != '=') {
          p = fail();
          break;
        }
        state_ = State::attr_quote;
        ++p;
        break;
      case State::attr_quote:
        while (p < end && is(*p, kSpace)) ++p;
        if (p == end) break;
        if (*p != '"' && *p != '\'') {
          p = fail();
          break;
        }
        quote_ = *p++;
        after_cr_ = false;
        state_ = State::attr_value;
        break;
      case State::attr_value:
        p = on_attr_value(p, end);
        break;
      case State::empty_tag:
        if (*p != '>') {
          p = fail();
          break;
        }
        ++p;
        // The start is reported only once the '>' has been seen, and the end follows at once, so
        // the sink still gets a matching pair of calls.
        sink_.start_element(top_name(), attributes_);
        close_element();
        content_follows();
        break;
      case State::end_name:
        p = on_end_name(p, end);
        break;
      case State::end_close:
        while (p < end && is(*p, kSpace)) ++p;
        if (p == end) break;
        if (*p != '>') {
          p = fail();
          break;
        }
        ++p;
        close_element();
        content_follows();
        break;
      case State::bang:
        p = on_bang(p, end);
        break;
      case State::comment:
        p = on_comment(p, end);
        break;
      case State::cdata:
        p = on_cdata(p, end);
        break;
      case State::pi_target:
        if (!is(*p, kNameStart)) {
          p = fail();
          break;
        }
        marks_ = 0;
        state_ = State::pi;
        break;
      case State::pi:
        p = on_pi(p, end);
        break;
    }
  }
  return !failed_;
}

// The reader also rests in State::text after the root element, so a comment, an instruction or a
// lone '<' cut off at the end leaves it in another state and the answer is false.
bool XmlStreamReader::finish() { return !failed_ && root_done_ && state_ == State::text; }

const char* XmlStreamReader::fail() {
  failed_ = true;
  return nullptr;
}

const char* XmlStreamReader::on_start(const char* p, const char* end) {
  static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
  // marks_ counts the matched bytes across calls, so a byte-order mark split between blocks is
  // still recognised. A first byte other than 0xEF is left unread for on_text, while a mark that
  // breaks off after one or two bytes fails.
  while (p < end && marks_ < 3) {
    if (static_cast<unsigned char>(*p) != kBom[marks_]) {
      if (marks_ != 0) return fail();
      state_ = State::text;
      return p;
    }
    ++p;
    ++marks_;
  }
  if (marks_ == 3) {
    marks_ = 0;
    state_ = State::text;
  }
  return p;
}

const char* XmlStreamReader::on_text(const char* p, const char* end) {
  // Each turn reads one run of character data and then, where it lies wholly in the block, the
  // tag after it.
  for (;;) {
    if (name_ends_.empty()) {
      // Before and after the root element only white space may stand between markup.
      while (p < end && is(*p, kSpace)) ++p;
      if (p == end) return p;
      if (*p != '<') return fail();
      state_ = State::markup;
      return p + 1;
    }
    if (blank_run_) {
      const char* q = p;
      while (q < end && is(*q, kSpace)) ++q;
      // Collected over as many blocks as the run spans. It cannot be reported yet, since a start
      // tag after it would make it layout.
      if (q != p) blank_.append(p, static_cast<std::size_t>(q - p));
      if (q == end) return q;
      if (*q == '<') {
        // Whether the white space counts is known after the '<'.
        if (const char* next = whole_tag(q + 1, end)) {
          p = next;
          continue;
        }
        state_ = State::markup;
        return q + 1;
      }
      // Something other than '<' follows, so the white space belongs to real text and goes out
      // ahead of it: for two blanks and "a" the sink gets the blanks first, then "a".
      blank_run_ = false;
      if (!blank_.empty()) emit_translated(blank_);
      blank_.clear();
      after_cr_ = false;
      p = q;
    }
    // The CR may have been the last byte of the previous block, so its LF is dropped here rather
    // than where the CR is read. Thus "a", CR, LF, "b" is reported as "a", one LF and "b".
    if (after_cr_ && p < end) {
      after_cr_ = false;
      if (*p == '\n') ++p;
    }
    const char* q = p;
    while (q < end && !is(*q, kTextStop)) ++q;
    if (q > p) emit(std::string_view(p, static_cast<std::size_t>(q - p)));
    if (q == end) return q;
    switch (*q) {
      case '<':
        if (const char* next = whole_tag(q + 1, end)) {
          p = next;
          continue;
        }
        state_ = State::markup;
        return q + 1;
      case '&':
        scratch_.clear();
        reference_return_ = State::text;
        state_ = State::reference;
        return q + 1;
      case '\r':
        emit("\n");
        after_cr_ = true;
        p = q + 1;
        continue;
      default:
        return fail();  // a NUL byte
    }
  }
}

// The common case read in one go: a start tag of an element inside the root, or an end tag, that
// lies wholly in the block and is well formed. Answers where the text after it starts, or null
// with nothing done, leaving the tag to the states (which also tell what is wrong with it).
const char* XmlStreamReader::whole_tag(const char* p, const char* end) {
  // Outside the root element the states do the work, because this path reports no attributes and
  // the root's have to be collected.
  if (p == end || name_ends_.empty()) return nullptr;
  const char* q = p;
  if (*q == '/') {
    const char* const name = ++q;
    while (q < end && is(*q, kNameChar)) ++q;
    const std::string_view top = top_name();
    if (static_cast<std::size_t>(q - name) != top.size()) return nullptr;
    for (std::size_t i = 0; i < top.size(); ++i) {
      if (name[i] != top[i]) return nullptr;  // names are short: no library call
    }
    while (q < end && is(*q, kSpace)) ++q;
    if (q == end || *q != '>') return nullptr;
    // The first side effect comes only after the '>' was found. A null answer after this point
    // would make the states process the same tag a second time.
    if (blank_run_ && !blank_.empty() && !has_child_) emit_translated(blank_);
    close_element();
    content_follows();
    return q + 1;
  }
  // At the depth limit the tag is left to on_start_name, which fails on it.
  if (!is(*q, kNameStart) || name_ends_.size() == kMaxXmlDepth) return nullptr;
  while (q < end && is(*q, kNameChar)) ++q;
  const std::string_view name(p, static_cast<std::size_t>(q - p));
  bool empty = false;
  for (;;) {
    bool spaced = false;
    while (q < end && is(*q, kSpace)) {
      ++q;
      spaced = true;
    }
    if (q == end) return nullptr;
    if (*q == '>') {
      ++q;
      break;
    }
    if (*q == '/') {
      if (q + 1 == end || q[1] != '>') return nullptr;
      q += 2;
      empty = true;
      break;
    }
    if (!spaced || !is(*q, kNameStart)) return nullptr;
    while (q < end && is(*q, kNameChar)) ++q;
    while (q < end && is(*q, kSpace)) ++q;
    if (q == end || *q != '=') return nullptr;
    ++q;
    while (q < end && is(*q, kSpace)) ++q;
    if (q == end || (*q != '"' && *q != '\'')) return nullptr;
    const char quote = *q++;
    const char* close = q;
    // Noted while looking for the closing quote, so that a value without '&' skips the check
    // below.
    bool references = false;
    while (close < end && *close != quote) references |= *close++ == '&';
    if (close == end) return nullptr;
    // References in the value are only checked.
    for (const char* amp = q; references &&
         (amp = static_cast<const char*>(std::memchr(amp, '&', static_cast<std::size_t>(close - amp)))) != nullptr;) {
      const auto* semi = static_cast<const char*>(std::memchr(amp, ';', static_cast<std::size_t>(close - amp)));
      char bytes[4];
      if (semi == nullptr || static_cast<std::size_t>(semi - amp - 1) > kMaxReference ||
          decode_reference(std::string_view(amp + 1, static_cast<std::size_t>(semi - amp - 1)), bytes) == 0) {
        // Does not fail by itself: the states read the tag again and on_reference refuses it.
        return nullptr;
      }
      amp = semi + 1;
    }
    q = close + 1;
  }
  // The tag is known to be complete, so state may change from here on. The name is pushed even for
  // an empty tag, because close_element pops it again.
  names_.append(name);
  name_ends_.push_back(names_.size());
  attributes_.clear();
  sink_.start_element(name, attributes_);
  if (empty) {
    close_element();
  } else {
    // One flag serves all depths: it is cleared when an element opens, and close_element sets it
    // for the parent, which then has a child.
    has_child_ = false;
  }
  content_follows();
  return q;
}

const char* XmlStreamReader::on_reference(const char* p, const char* end) {
  // Looks at no more than kMaxReference + 1 bytes over all blocks, the last being room for the
  // ';'. With 30 bytes already in scratch_, 3 more are looked at, so a body of 33 bytes fails.
  const char* const limit = p + std::min<std::size_t>(static_cast<std::size_t>(end - p),
                                                      kMaxReference + 1 - scratch_.size());
  const char* q = p;
  while (q < limit && *q != ';') ++q;
  scratch_.append(p, q);
  // Tested before the limit, because a block that ends early makes q equal to both, and the
  // reference may go on in the next block.
  if (q == end) return q;
  if (q == limit) return fail();
  char bytes[4];
  const std::size_t n = decode_reference(scratch_, bytes);
  if (n == 0) return fail();
  if (reference_return_ == State::text) {
    // Goes out as it is, so "#13" gives a real CR where a raw CR would have become a LF.
    emit(std::string_view(bytes, n));
    after_cr_ = false;
  } else if (collecting_attributes()) {
    attributes_.back().value.append(bytes, n);
    // The referenced character stands between a raw CR and a later raw LF, so that LF is a line
    // end of its own.
    after_cr_ = false;
  }
  state_ = reference_return_;
  return q + 1;
}

// Chooses by the one byte after '<', which may be the first of a new block. The held white space
// has waited for this byte: only an end tag can still make it text.
const char* XmlStreamReader::on_markup(const char* p, const char* /*end*/) {
  const char c = *p;
  if (c == '/') {
    if (name_ends_.empty()) return fail();
    // White space alone before the end tag is the element's text when it has nothing else.
    if (blank_run_ && !blank_.empty() && !has_child_) emit_translated(blank_);
    blank_.clear();
    name_.clear();
    state_ = State::end_name;
    return p + 1;
  }
  blank_.clear();
  if (c == '!') {
    scratch_.clear();
    state_ = State::bang;
    return p + 1;
  }
  if (c == '?') {
    state_ = State::pi_target;
    return p + 1;
  }
  // root_done_ refuses a second root element. The name's first byte is checked but not consumed,
  // so on_start_name reads the name whole.
  if (!is(c, kNameStart) || root_done_) return fail();
  name_.clear();
  state_ = State::start_name;
  return p;
}

const char* XmlStreamReader::on_start_name(const char* p, const char* end) {
  const char* q = p;
  while (q < end && is(*q, kNameChar)) ++q;
  if (q == end) {
    name_.append(p, q);
    return q;
  }
  if (name_ends_.size() == kMaxXmlDepth) return fail();
  // name_ holds an earlier part only when a block boundary cut the name; otherwise the bytes go
  // straight onto the stack.
  if (name_.empty()) {
    names_.append(p, static_cast<std::size_t>(q - p));
  } else {
    name_.append(p, q);
    names_.append(name_);
  }
  // Pushed before the attributes are read, so that collecting_attributes() sees a depth of 1 just
  // for the root. With "doc" and "p" open, names_ is "docp" and name_ends_ holds 3 and 4.
  name_ends_.push_back(names_.size());
  attributes_.clear();
  spaced_ = false;
  state_ = State::in_tag;
  return q;
}

const char* XmlStreamReader::on_in_tag(const char* p, const char* end) {
  while (p < end && is(*p, kSpace)) {
    ++p;
    spaced_ = true;
  }
  if (p == end) return p;
  const char c = *p;
  if (c == '>') {
    sink_.start_element(top_name(), attributes_);
    has_child_ = false;
    content_follows();
    return p + 1;
  }
  if (c == '/') {
    state_ = State::empty_tag;
    return p + 1;
  }
  // The white space may have come at the end of the previous block, which is why spaced_ is a
  // member. on_attr_value clears it, so two attributes with nothing between them fail here.
  if (!spaced_ || !is(c, kNameStart)) return fail();
  name_.clear();
  state_ = State::attr_name;
  return p;
}

const char* XmlStreamReader::on_attr_name(const char* p, const char* end) {
  const char* q = p;
  while (q < end && is(*q, kNameChar)) ++q;
  // Below the root the name is walked over but not kept.
  if (collecting_attributes()) name_.append(p, q);
  if (q == end) return q;
  if (collecting_attributes()) attributes_.push_back({name_, {}});
  state_ = State::attr_equals;
  return q;
}

const char* XmlStreamReader::on_attr_value(const char* p, const char* end) {
  const char* q = p;
  while (q < end && *q != quote_ && *q != '&') ++q;
  // Stored before the test for the block's end, so the part read so far is not lost; the next
  // block adds to the same value.
  if (collecting_attributes()) append_attribute_value(p, q);
  if (q == end) return q;
  if (*q == '&') {
    scratch_.clear();
    reference_return_ = State::attr_value;
    state_ = State::reference;
    return q + 1;
  }
  spaced_ = false;
  state_ = State::in_tag;
  return q + 1;
}

const char* XmlStreamReader::on_end_name(const char* p, const char* end) {
  const char* q = p;
  while (q < end && is(*q, kNameChar)) ++q;
  if (q == end) {
    name_.append(p, q);
    return q;
  }
  std::string_view name(p, static_cast<std::size_t>(q - p));
  if (!name_.empty()) {
    name_.append(name);
    name = name_;
  }
  // An end tag without a name fails here too, since an open element's name is not empty. on_markup
  // has made sure that an element is open, as top_name() needs.
  if (name != top_name()) return fail();
  state_ = State::end_close;
  return q;
}

const char* XmlStreamReader::on_bang(const char* p, const char* end) {
  static constexpr std::string_view kComment = "--";
  static constexpr std::string_view kCdata = "[CDATA[";
  while (p < end) {
    // Grows a byte at a time while it is still a prefix of one of the two openings, so it stays
    // within seven bytes and the opening may be split between blocks.
    scratch_.push_back(*p++);
    if (scratch_ == kComment) {
      marks_ = 0;
      state_ = State::comment;
      return p;
    }
    if (scratch_ == kCdata) {
      if (name_ends_.empty()) return fail();
      marks_ = 0;
      after_cr_ = false;
      // Sets has_child_ even when the section turns out empty, so white space after it is no
      // longer taken for the element's only text.
      emit({});
      state_ = State::cdata;
      return p;
    }
    // A document type declaration, or anything else after "<!", is refused.
    if (!kComment.starts_with(scratch_) && !kCdata.starts_with(scratch_)) return fail();
  }
  return p;
}

const char* XmlStreamReader::on_comment(const char* p, const char* end) {
  while (p < end) {
    if (marks_ == 0) {
      const void* dash = std::memchr(p, '-', static_cast<std::size_t>(end - p));
      if (dash == nullptr) return end;
      p = static_cast<const char*>(dash) + 1;
      marks_ = 1;
      continue;
    }
    const char c = *p++;
    // Any number of dashes from two up closes the comment, so "--->" ends it as well; any other
    // byte in between sets the count back to 0.
    if (c == '>' && marks_ >= 2) {
      content_follows();
      return p;
    }
    marks_ = c == '-' ? marks_ + 1 : 0;
  }
  return p;
}

const char* XmlStreamReader::on_cdata(const char* p, const char* end) {
  while (p < end) {
    if (marks_ == 0) {
      if (after_cr_) {
        after_cr_ = false;
        if (*p == '\n') {
          ++p;
          continue;
        }
      }
      const char* q = p;
      while (q < end && *q != ']' && *q != '\r') ++q;
      if (q > p) emit(std::string_view(p, static_cast<std::size_t>(q - p)));
      if (q == end) return q;
      if (*q == '\r') {
        emit("\n");
        after_cr_ = true;
      } else {
        marks_ = 1;
      }
      p = q + 1;
      continue;
    }
    // One or two ']' held back until it is known whether they close the section.
    const char c = *p;
    if (c == ']') {
      // Of three ']' in a row the first cannot belong to the close, so one goes out and two stay
      // held: "]]]>" reports a single "]".
      if (marks_ == 2) emit("]");
      marks_ = 2;
      ++p;
    } else if (c == '>' && marks_ == 2) {
      content_follows();
      return p + 1;
    } else {
      // The held brackets were text after all. p stays where it is, so the current byte is read
      // again as ordinary content and a CR there still gets its line-end handling.
      emit(std::string_view("]]", marks_));
      marks_ = 0;
    }
  }
  return p;
}

const char* XmlStreamReader::on_pi(const char* p, const char* end) {
  while (p < end) {
    if (marks_ == 0) {
      const void* mark = std::memchr(p, '?', static_cast<std::size_t>(end - p));
      if (mark == nullptr) return end;
      p = static_cast<const char*>(mark) + 1;
      marks_ = 1;
      continue;
    }
    const char c = *p++;
    if (c == '>') {
      marks_ = 0;
      content_follows();
      return p;
    }
    marks_ = c == '?' ? 1 : 0;
  }
  return p;
}

// An attribute's value is read as XML reads it: each raw tab, line end (CR LF counting as one)
// or blank a blank; only references give those characters themselves.
void XmlStreamReader::append_attribute_value(const char* p, const char* end) {
  std::string& value = attributes_.back().value;
  for (; p < end; ++p) {
    // after_cr_ lasts from one call to the next, so a CR LF split between blocks is still one
    // blank: "a", CR, LF, "b" gives "a b".
    const bool lf_after_cr = *p == '\n' && after_cr_;
    after_cr_ = *p == '\r';
    if (lf_after_cr) continue;
    value.push_back(is(*p, kSpace) ? ' ' : *p);
  }
}

// The piece may point into the block being read or into a short-lived buffer, so a sink that keeps
// the text must copy it during the call.
void XmlStreamReader::emit(std::string_view piece) {
  has_child_ = true;
  sink_.text(piece);
}

// White space held back as raw bytes, reported with its line ends translated.
void XmlStreamReader::emit_translated(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\r') {
      out.push_back(raw[i]);
      continue;
    }
    out.push_back('\n');
    // The run is held whole, whatever blocks it came in, so a CR LF pair is not split here and
    // after_cr_ is not needed: CR LF CR gives two LFs.
    if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
  }
  emit(out);
}

// Markup has ended: a new run of character data begins.
void XmlStreamReader::content_follows() {
  state_ = State::text;
  blank_run_ = true;
  blank_.clear();
  after_cr_ = false;
  // Comments, CDATA sections and instructions share this counter, so no count may carry over from
  // one to the next.
  marks_ = 0;
}

// Needs an open element. The name is cut off the stack before the sink hears of the end, and the
// parent is then marked as having a child. When the last name goes, the root is done and on_markup
// accepts no further start tag.
void XmlStreamReader::close_element() {
  name_ends_.pop_back();
  names_.resize(name_ends_.empty() ? 0 : name_ends_.back());
  sink_.end_element();
  has_child_ = true;
  if (name_ends_.empty()) root_done_ = true;
}

}  // namespace dedup::doctext
