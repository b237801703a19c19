// The streaming XML reader checked against expat. Both read the same bytes, and what each reports
// is written as the same list of events, which are then compared. Linux only: the product itself
// does not link expat.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace dedup::testing {

/// What one reader made of a document. Events, in document order: "<name [attr=value]...>" for a
/// start tag (attributes of the root element only, which is all the stream reader reports),
/// "</>" for an end tag, "|text|" for character data, pieces joined. White space between markup is
/// kept as the stream reader keeps it (see XmlSink::text).
struct XmlReading {
  bool accepted = false;
  std::vector<std::string> events;  // when refused: those reported before the refusal
  std::string error;                // expat's reason for a refusal
  bool has_doctype = false;         // expat met a document type declaration
  std::size_t depth = 0;            // deepest element nesting expat met
};

/// Our reader, fed in blocks of `block` bytes.
XmlReading read_with_stream_reader(std::string_view xml, std::size_t block);
XmlReading read_with_expat(std::string_view xml);

enum class Agreement {
  same,             // both accept, with the same events
  both_refuse,
  lenient,          // expat refuses; ours accepts, with expat's events up to where it stopped
  refused_by_design,  // expat accepts what ours refuses on purpose: a DTD, deep nesting
  diverges,         // anything else: a fault in one of them
};

struct Comparison {
  Agreement agreement = Agreement::diverges;
  std::string detail;  // for `diverges`, what differs; for `lenient`, expat's reason
};

/// Compares our reader, fed in blocks of `block` bytes, with expat over one document.
Comparison compare_with_expat(std::string_view xml, std::size_t block);

/// The agreement's name, for messages.
std::string_view agreement_name(Agreement agreement);

/// The events as one line of text, for messages.
std::string joined(const std::vector<std::string>& events);

}  // namespace dedup::testing
