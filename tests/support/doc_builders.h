// Fixture builders for document-text tests: DOCX packages written with libzip from XML text, and
// zip archives with arbitrary members for damaged packages.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dedup::testing {

/// A zip member: its name and its bytes.
using ZipMember = std::pair<std::string, std::string>;

/// A document part whose w:body holds `body_xml`; the prefix "w" is bound to the main namespace.
std::string word_document_xml(std::string_view body_xml);

/// One paragraph holding one run with `text` (XML-escaped here); an empty text gives an empty
/// paragraph.
std::string word_paragraph(std::string_view text);

/// A table whose rows hold one single-paragraph cell per text.
std::string word_table(const std::vector<std::vector<std::string>>& rows);

/// Writes a zip archive with the members in order. Throws: std::runtime_error.
void write_zip(const std::string& path, const std::vector<ZipMember>& members);

/// Writes a minimal DOCX package: [Content_Types].xml, _rels/.rels and word/document.xml holding
/// `document_xml`. Throws: std::runtime_error.
void write_docx(const std::string& path, std::string_view document_xml);

/// The bytes of a minimal DOCX package, as write_docx would write them.
std::string docx_bytes(std::string_view document_xml);

}  // namespace dedup::testing
