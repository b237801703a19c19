// A streaming reader for the small, strict XML that office document parts are written in. It is fed
// the part in blocks as they are inflated, keeps only the open elements' names and the piece of
// markup cut by a block boundary, and reports elements and character data to a sink.
//
// Read: start, end and empty-element tags with attributes, character data with the five predefined
// entities and character references, CDATA sections, comments, and processing instructions (the
// XML declaration among them), in UTF-8 with an optional byte-order mark. Refused: a document type
// declaration, any other entity reference, a reference to a code point that XML does not allow,
// markup that is cut off or does not nest, text or a second element after the root element, and
// elements nested deeper than kMaxXmlDepth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dedup::doctext {

/// Deepest element nesting read; a deeper element refuses the document.
inline constexpr std::size_t kMaxXmlDepth = 256;

struct XmlAttribute {
  std::string name;   ///< qualified name, as written
  std::string value;  ///< references replaced, raw tabs and line ends made blanks
};

/// What the reader reports, in document order.
class XmlSink {
 public:
  /// An element opens. `attributes` holds the root element's attributes (where namespaces are
  /// bound); it is empty for every other element, whose attributes are checked and skipped.
  virtual void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) = 0;
  /// The innermost open element closes (an empty-element tag closes at once).
  virtual void end_element() = 0;
  /// A piece of an element's character data: references replaced, CR LF and lone CR made LF. A run
  /// of character data may come in several pieces; a CDATA section starts with an empty piece, so
  /// even an empty one is seen. A run of raw white space between two pieces of markup is reported
  /// only when the end tag of its element follows it and no element, text or CDATA came before it
  /// in that element; elsewhere it is layout and dropped.
  virtual void text(std::string_view piece) = 0;

 protected:
  ~XmlSink() = default;
};

class XmlStreamReader {
 public:
  explicit XmlStreamReader(XmlSink& sink);

  /// Reads the next block of the document, which may end anywhere, even inside a tag or a
  /// multi-byte character. False once the document is known to be malformed; later calls then do
  /// nothing and answer false.
  bool feed(std::string_view block);

  /// True when everything fed so far is one complete document.
  bool finish();

 private:
  enum class State : std::uint8_t {
    start,         // before the first byte: a byte-order mark may come
    text,          // character data, or white space outside the root element
    reference,     // after '&', up to ';'
    markup,        // after '<'
    start_name,    // the name of a start tag
    in_tag,        // inside a start tag, between attributes
    attr_name,     // an attribute's name
    attr_equals,   // after an attribute's name, before '='
    attr_quote,    // after '=', before the opening quote
    attr_value,    // inside a quoted attribute value
    empty_tag,     // after '/' in a start tag
    end_name,      // the name of an end tag
    end_close,     // after an end tag's name, before '>'
    bang,          // after "<!": a comment or a CDATA section, nothing else
    comment,       // inside a comment
    cdata,         // inside a CDATA section
    pi_target,     // after "<?"
    pi,            // inside a processing instruction
  };

  const char* fail();
  const char* on_start(const char* p, const char* end);
  const char* on_text(const char* p, const char* end);
  const char* whole_tag(const char* p, const char* end);
  const char* on_reference(const char* p, const char* end);
  const char* on_markup(const char* p, const char* end);
  const char* on_start_name(const char* p, const char* end);
  const char* on_in_tag(const char* p, const char* end);
  const char* on_attr_name(const char* p, const char* end);
  const char* on_attr_value(const char* p, const char* end);
  const char* on_end_name(const char* p, const char* end);
  const char* on_bang(const char* p, const char* end);
  const char* on_comment(const char* p, const char* end);
  const char* on_cdata(const char* p, const char* end);
  const char* on_pi(const char* p, const char* end);

  void append_attribute_value(const char* p, const char* end);
  void emit(std::string_view piece);
  void emit_translated(std::string_view raw);
  void content_follows();
  void open_element();
  void close_element();
  std::string_view top_name() const {
    const std::size_t from = name_ends_.size() > 1 ? name_ends_[name_ends_.size() - 2] : 0;
    return std::string_view(names_).substr(from, name_ends_.back() - from);
  }
  bool collecting_attributes() const { return name_ends_.size() == 1; }

  XmlSink& sink_;
  State state_ = State::start;
  bool failed_ = false;
  bool root_done_ = false;
  // In an element: whether an element, text or CDATA has come in it yet.
  bool has_child_ = false;
  // The current run of character data has been nothing but raw white space so far.
  bool blank_run_ = true;
  // The last content byte (or attribute value byte) was a CR already read as a line end; a LF
  // right after it is dropped.
  bool after_cr_ = false;
  // A start tag needs white space before each attribute.
  bool spaced_ = false;
  char quote_ = 0;
  State reference_return_ = State::text;
  std::size_t marks_ = 0;  // bytes of a byte-order mark, of "-->", "]]>" or "?>" matched so far
  std::string blank_;      // the raw white space of a blank run, until it is known to be kept
  std::string name_;       // a name cut by a block boundary
  std::string scratch_;    // a reference, or the start of "<!", until complete
  std::string names_;      // the open elements' names, one after another
  std::vector<std::size_t> name_ends_;
  std::vector<XmlAttribute> attributes_;
};

}  // namespace dedup::doctext
