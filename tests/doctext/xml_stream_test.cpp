// Streaming XML reader: the events of tricky markup, the same whether the document comes at once or
// byte by byte, and refusal of what it does not read.
#include "doctext/xml_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dedup::doctext {
namespace {

// Writes the events as text: <name> for a start tag (with [attr=value] for the root's
// attributes), </> for an end, and text pieces joined as "|piece|".
class Recorder final : public XmlSink {
 public:
  // Attributes are printed in the order they arrive and none are left out. The cases with
  // attributes on inner elements therefore show that the reader hands over the root's alone: <c
  // d=">" e = 'q' /> is expected as a bare <c>.
  void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) override {
    log += "<" + std::string(name);
    for (const auto& a : attributes) log += " [" + a.name + "=" + a.value + "]";
    log += ">";
  }
  // The event carries no name, so an empty-element tag and a start and end pair read alike: both
  // <a/> and <a></a> give "<a></>".
  void end_element() override { log += "</>"; }
  void text(std::string_view piece) override {
    // Pieces are joined so that the split of a run into pieces does not show.
    if (log.size() >= 1 && log.back() == '|') {
      // Inserts before the closing bar: "|ab|" and the piece "c" give "|abc|". Tags end in '>', so
      // a bar at the end of the log can only come from a text event.
      log.insert(log.size() - 1, piece);
    } else {
      // An empty piece still writes "||", which is how the empty CDATA case shows that its event
      // was sent.
      log += "|" + std::string(piece) + "|";
    }
  }
  std::string log;
};

// The events of a whole document read in blocks of `block` bytes; none when it is refused.
std::optional<std::string> events(std::string_view xml, std::size_t block) {
  Recorder recorder;
  XmlStreamReader reader(recorder);
  // `block` must not be 0, or the loop would never advance. substr shortens the last block to what
  // is left.
  for (std::size_t at = 0; at < xml.size(); at += block) {
    if (!reader.feed(xml.substr(at, block))) return std::nullopt;
  }
  // Input that is merely cut short, such as "<r><a></a>", could still be continued after its last
  // byte, so only finish() can tell that it is incomplete.
  if (!reader.finish()) return std::nullopt;
  return recorder.log;
}

TEST(XmlStreamReader, ReportsTrickyMarkupAlikeInOneBlockAndByteByByte) {
  struct Case {
    const char* name;
    std::string xml;
    std::optional<std::string> log;
  };
  // A nullopt log means that the document must be refused. The NUL case passes its length of 10,
  // since a string built from the bare literal would end at the NUL.
  const Case cases[] = {
      {"'>' and the other quote inside attribute values",
       R"(<r a="x>y" b='1">2'><c d=">" e = 'q' /></r>)", "<r [a=x>y] [b=1\">2]><c></></>"},
      {"references in text and in the root's attribute values",
       R"(<r v="&lt;&#x41;&amp;">&lt;&gt;&amp;&apos;&quot;&#65;&#x4E2D;&#x1F600;</r>)",
       "<r [v=<A&]>|<>&'\"A中\xF0\x9F\x98\x80|</>"},
      {"raw white space in the root's attribute values read as blanks, CR LF as one",
       "<r a=\"x\ty\nz\r\nw\rv\" b='&#9;&#10;&#13;' c='\r' d='\ny'/>",
       "<r [a=x y z w v] [b=\t\n\r] [c= ] [d= y]></>"},
      {"CDATA keeps markup characters and reports even an empty section",
       "<r><![CDATA[a<b>&amp;]]]></r><!-- -->", "<r>|a<b>&amp;]|</>"},
      {"empty CDATA", "<r><![CDATA[]]></r>", "<r>||</>"},
      {"comments and processing instructions split character data",
       "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -- > --><r>a<!--x-->b<?pi ?>c</r>",
       "<r>|abc|</>"},
      {"line ends in text and CDATA", "<r>a\r\nb\rc\n<![CDATA[d\r\ne]]></r>", "<r>|a\nb\nc\nd\ne|</>"},
      {"white space alone: kept as an element's only content, dropped as layout",
       "<r>\n <a> \r\n</a> <b>x <c/> </b><d> <!--k--> </d><e><f/> </e></r>",
       "<r><a>| \n|</><b>|x |<c></></><d>| |</><e><f></></></>"},
      {"end tag with white space before '>'", "<r><a></a ></r >", "<r><a></></>"},
      {"a document type declaration", R"(<!DOCTYPE r [<!ENTITY e "x">]><r>&e;</r>)", std::nullopt},
      {"a declaration inside the root", "<r><!DOCTYPE r></r>", std::nullopt},
      {"an entity no document type declares", "<r>&nbsp;</r>", std::nullopt},
      {"a reference in an attribute value to an undeclared entity", "<r a='&e;'/>", std::nullopt},
      {"a reference without its ';'", "<r>a &amp b</r>", std::nullopt},
      {"a reference to NUL", "<r>&#0;</r>", std::nullopt},
      {"a reference to a surrogate", "<r>&#xD800;</r>", std::nullopt},
      {"a reference beyond U+10FFFF", "<r>&#x110000;</r>", std::nullopt},
      {"a reference with no digits", "<r>&#x;</r>", std::nullopt},
      {"a mismatched end tag", "<r><a></b></r>", std::nullopt},
      {"an unclosed element", "<r><a></a>", std::nullopt},
      {"an unterminated comment", "<r></r><!-- x", std::nullopt},
      {"an unterminated CDATA section", "<r><![CDATA[x]]</r>", std::nullopt},
      {"an unterminated attribute value", "<r a='x></r>", std::nullopt},
      {"attributes not set apart by white space", "<r a='1'b='2'/>", std::nullopt},
      {"an attribute without a value", "<r a/>", std::nullopt},
      {"text after the root", "<r/>x", std::nullopt},
      {"a second root", "<r/><r/>", std::nullopt},
      {"text before the root", "x<r/>", std::nullopt},
      {"a NUL byte in text", std::string("<r>a\0b</r>", 10), std::nullopt},
      {"no element at all", "<?xml version='1.0'?>", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One more than the size puts the whole document in one block and keeps the step above 0 even
    // for an empty one.
    EXPECT_EQ(events(c.xml, c.xml.size() + 1), c.log);
    // Single bytes cut every tag, reference and multi-byte character, so the reader has to carry
    // its state from one call to the next. A refusal equals only nullopt, never an empty log.
    EXPECT_EQ(events(c.xml, 1), c.log);
  }
}

TEST(XmlStreamReader, RefusesNestingDeeperThanTheLimit) {
  // A depth of 2 gives "<e><e></e></e>".
  const auto nested = [](std::size_t depth) {
    std::string xml;
    for (std::size_t i = 0; i < depth; ++i) xml += "<e>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</e>";
    return xml;
  };
  EXPECT_NE(events(nested(kMaxXmlDepth), 4096), std::nullopt);
  // The document is well formed and differs from the accepted one by a single level, so depth is
  // the only ground for refusing it.
  EXPECT_EQ(events(nested(kMaxXmlDepth + 1), 4096), std::nullopt);
}

}  // namespace
}  // namespace dedup::doctext
