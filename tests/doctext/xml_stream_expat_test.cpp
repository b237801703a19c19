// The streaming XML reader against expat: the same events for the XML parts of real DOCX files and
// for tricky markup, and for malformed markup a refusal, or, where our reader is lenient on
// purpose, the events expat gave before it stopped. What it refuses by design, expat may accept.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "doctext/xml_stream.h"
#include "tests/support/xml_against_expat.h"
#include "tests/support/zip_members.h"

namespace dedup::testing {
namespace {

// Whole, a byte at a time, and in blocks that cut tags and characters at many places.
constexpr std::size_t kBlocks[] = {std::size_t{1} << 30, 1, 7};

TEST(XmlStreamAgainstExpat, TheXmlPartsOfTheFixtureDocxFilesGiveTheSameEvents) {
  std::size_t parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(DEDUP_FIXTURES_DIR)) {
    if (entry.path().extension() != ".docx") continue;
    for (const auto& [name, bytes] : read_zip_members(entry.path().string())) {
      if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
      ++parts;
      for (const std::size_t block : kBlocks) {
        SCOPED_TRACE(entry.path().filename().string() + " " + name + " in blocks of " +
                     std::to_string(block));
        const Comparison c = compare_with_expat(bytes, block);
        EXPECT_EQ(agreement_name(c.agreement), "same") << c.detail;
      }
    }
  }
  EXPECT_GE(parts, 8U);  // the fixtures were found and read
}

TEST(XmlStreamAgainstExpat, AnswersAsExpatDoesOrAsDesigned) {
  struct Case {
    const char* name;
    std::string xml;
    Agreement agreement;
  };
  const auto nested = [](std::size_t depth) {
    std::string xml;
    for (std::size_t i = 0; i < depth; ++i) xml += "<e>";
    for (std::size_t i = 0; i < depth; ++i) xml += "</e>";
    return xml;
  };
  const Case cases[] = {
      // Well formed: the same events.
      {"references in text and in the root's attributes",
       R"(<r v="&lt;&#x41;&amp;">&lt;&gt;&amp;&apos;&quot;&#65;&#x4E2D;&#x1F600;</r>)",
       Agreement::same},
      {"quotes and '>' in attribute values", R"(<r a="x>y" b='1">2'><c d=">" e = 'q' /></r>)",
       Agreement::same},
      {"white space in the root's attribute values is read as blanks",
       "<r a=\"x\ty\nz\r\nw\rv\" b='&#9;&#10;&#13;'/>", Agreement::same},
      {"CDATA, empty CDATA and CDATA of white space",
       "<r><a><![CDATA[a<b>&amp;]]]></a><b><![CDATA[]]></b><c> <![CDATA[ ]]> </c></r>",
       Agreement::same},
      {"line ends in text and CDATA", "<r>a\r\nb\rc\n<![CDATA[d\r\ne\r]]>\r</r>", Agreement::same},
      {"white space kept as an element's only content, dropped as layout",
       "<r>\n <a> \r\n</a> <b>x <c/> </b><d> <!--k--> </d><e><f/> </e><g>&#32;<h/></g></r>",
       Agreement::same},
      {"a byte-order mark, a declaration, comments and processing instructions",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--c--><r>a<!--x-->b<?pi d?>c</r>"
       "<?after?>\n<!--end-->\n",
       Agreement::same},
      {"names with prefixes, digits, dots and dashes", "<w:r x:a-1.b='v'><w:t.2-x/></w:r >",
       Agreement::same},
      {"nesting at the limit", nested(doctext::kMaxXmlDepth), Agreement::same},
      // Malformed: both refuse.
      {"a mismatched end tag", "<r><a></b></r>", Agreement::both_refuse},
      {"an unclosed element", "<r><a></a>", Agreement::both_refuse},
      {"an entity no document type declares", "<r>&nbsp;</r>", Agreement::both_refuse},
      {"a reference to NUL, a surrogate, beyond U+10FFFF", "<r>&#0;&#xD800;&#x110000;</r>",
       Agreement::both_refuse},
      {"a reference with an upper-case X", "<r>&#X41;</r>", Agreement::both_refuse},
      {"a reference without its ';'", "<r>a &amp b</r>", Agreement::both_refuse},
      {"text after the root", "<r/>x", Agreement::both_refuse},
      {"a second root", "<r/><r/>", Agreement::both_refuse},
      {"attributes not set apart by white space", "<r a='1'b='2'/>", Agreement::both_refuse},
      {"a NUL byte", std::string("<r>a\0b</r>", 10), Agreement::both_refuse},
      {"an unterminated comment", "<r></r><!-- x", Agreement::both_refuse},
      {"a cut byte-order mark", "\xEF\xBB<r/>", Agreement::both_refuse},
      // Malformed, read leniently: checks that office programs never need are not made.
      {"'--' inside a comment", "<r>a<!-- c -- d --->b</r>", Agreement::lenient},
      {"']]>' in text", "<r>a]]>b</r>", Agreement::lenient},
      {"'<' in an attribute value", "<r><a b='<'/></r>", Agreement::lenient},
      {"a repeated attribute", "<r><a b='1' b='2'/></r>", Agreement::lenient},
      {"bytes that are no UTF-8", "<r>a\xFF\xC3" "z</r>", Agreement::lenient},
      {"a control character", "<r>a\x01" "z</r>", Agreement::lenient},
      {"a name that starts with a non-name character", "<r><\xC2\xB7" "a/></r>", Agreement::lenient},
      {"a declaration after the start", "<r><?xml version='1.0'?></r>", Agreement::lenient},
      // Refused on purpose, although expat reads it.
      {"a document type declaration", R"(<!DOCTYPE r [<!ENTITY e "x">]><r>&e;</r>)",
       Agreement::refused_by_design},
      {"nesting beyond the limit", nested(doctext::kMaxXmlDepth + 1), Agreement::refused_by_design},
  };
  for (const auto& c : cases) {
    for (const std::size_t block : kBlocks) {
      SCOPED_TRACE(std::string(c.name) + " in blocks of " + std::to_string(block));
      const Comparison result = compare_with_expat(c.xml, block);
      EXPECT_EQ(agreement_name(result.agreement), agreement_name(c.agreement)) << result.detail;
    }
  }
}

}  // namespace
}  // namespace dedup::testing
