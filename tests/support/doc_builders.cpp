// DOCX and zip fixtures written with libzip at test time.
#include "tests/support/doc_builders.h"

#include <zip.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace dedup::testing {
namespace {

// The override names the same part that kPackageRels points to and write_docx adds as
// word/document.xml, so a new name for that part has to go into all three places.
constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(</Types>)";

// The target has no leading slash because it is resolved from the package root, the source of the
// relationships in _rels/.rels.
constexpr std::string_view kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// Quotes pass through unchanged, so the result fits element content but not an attribute value.
// Each input character is handled once, so an inserted "&" is not escaped again: "a<b&c" becomes
// "a&lt;b&amp;c".
std::string xml_escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// The body goes in exactly as given, unescaped and unchecked, so plain text has to pass through
// word_paragraph first.
std::string word_document_xml(std::string_view body_xml) {
  return std::string(
             R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
             R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
             "<w:body>") +
         std::string(body_xml) + "<w:sectPr/></w:body></w:document>";
}

std::string word_paragraph(std::string_view text) {
  if (text.empty()) return "<w:p/>";
  // Without xml:space="preserve" a reader may drop blanks at the start or end of the text.
  return R"(<w:p><w:r><w:t xml:space="preserve">)" + xml_escape(text) + "</w:t></w:r></w:p>";
}

std::string word_table(const std::vector<std::vector<std::string>>& rows) {
  std::string xml = "<w:tbl><w:tblPr/>";
  for (const auto& row : rows) {
    xml += "<w:tr>";
    // An empty cell still gets its "<w:p/>", since the format wants a paragraph in every cell.
    for (const auto& cell : row) xml += "<w:tc><w:tcPr/>" + word_paragraph(cell) + "</w:tc>";
    xml += "</w:tr>";
  }
  return xml + "</w:tbl>";
}

void write_zip(const std::string& path, const std::vector<ZipMember>& members) {
  int error = 0;
  // ZIP_TRUNCATE ignores what an existing archive at this path holds, so old members never mix
  // with the new ones.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create zip " + path);
  for (const auto& [name, bytes] : members) {
    // The buffers outlive zip_close: `members` is held by the caller.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_int64_t index = -1;
    // ZIP_FL_OVERWRITE makes a repeated member name replace the earlier entry instead of failing.
    if (source == nullptr ||
        (index = zip_file_add(archive, name.c_str(), source,
                              ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8)) < 0) {
      // The archive takes over the source only when zip_file_add succeeds; after a failure it is
      // still ours to free. Freeing a null source does nothing.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add " + name + " to " + path);
    }
    // A fixed time instead of now: the same members give the same bytes on every run, which tests
    // that compare whole files across runs and platforms rely on.
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), 1704067200, 0);  // 2024-01-01
  }
  // libzip writes the file here, so a full disk or bad folder may show up only now. A failed close
  // leaves the archive open, and it must be discarded to be released.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write zip " + path);
  }
}

void write_docx(const std::string& path, std::string_view document_xml) {
  write_zip(path, {{"[Content_Types].xml", std::string(kContentTypes)},
                   {"_rels/.rels", std::string(kPackageRels)},
                   {"word/document.xml", std::string(document_xml)}});
}

// write_zip needs a path, so the package takes a detour through a temporary folder; the bytes are
// read back before `dir` goes out of scope.
std::string docx_bytes(std::string_view document_xml) {
  const TempDir dir;
  write_docx(dir.at("doc.docx"), document_xml);
  return dir.read("doc.docx");
}

}  // namespace dedup::testing
