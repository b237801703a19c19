// DOCX extraction: libzip inflates the document part (capped), pugixml parses it, and the body's
// own paragraphs and then its own tables' rows become lines.
#include "doctext/docx.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <pugixml.hpp>
#include <utility>

#include "doctext/decode.h"
#include "doctext/extract.h"

namespace dedup::doctext {
namespace {

constexpr const char* kDocumentPart = "word/document.xml";
constexpr const char* kWordNamespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
};
// Deeper element nesting than this is treated as a damaged document rather than walked.
constexpr int kMaxDepth = 256;
constexpr std::size_t kReadBlock = 64 * 1024;

struct ZipDiscarder {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscarder>;
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct TooDeep : std::exception {
  const char* what() const noexcept override { return "document nested too deeply"; }
};

// Inflates one member, answering none past `cap` bytes, on a read error or a bad checksum.
std::optional<std::string> read_member(zip_t* archive, const char* name, std::size_t cap) {
  const zip_int64_t index = zip_name_locate(archive, name, 0);
  if (index < 0) return std::nullopt;
  const auto at = static_cast<zip_uint64_t>(index);
  std::string bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, at, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
    // The declared size is only a hint (it may lie); the cap is enforced while inflating.
    if (st.size > cap) return std::nullopt;
    bytes.reserve(static_cast<std::size_t>(st.size) + 1);
  }
  ZipFileHandle file(zip_fopen_index(archive, at, 0));
  if (!file) return std::nullopt;
  for (;;) {
    const std::size_t old = bytes.size();
    std::size_t want = bytes.capacity() - old;
    if (want == 0) want = kReadBlock;
    want = std::min(want, cap + 1 - old);
    bytes.resize(old + want);
    const zip_int64_t got = zip_fread(file.get(), bytes.data() + old, want);
    if (got < 0) return std::nullopt;
    bytes.resize(old + static_cast<std::size_t>(got));
    if (bytes.size() > cap) return std::nullopt;
    if (got == 0) break;
  }
  return bytes;
}

std::optional<std::string> text_of_archive(zip_t* archive) {
  auto xml = read_member(archive, kDocumentPart, kMaxDocumentPartBytes);
  if (!xml) return std::nullopt;
  return docx_text_from_document_xml(*xml);
}

// The elements the text depends on; everything else is walked through.
enum class Tag {
  other,
  document,
  body,
  para,
  table,
  row,
  cell,
  text,
  tab,
  br,
  cr,
  no_break_hyphen,
  para_props,
  run_props,
  deleted,
  moved_from,
  text_box,
  sdt,
  sdt_content,
  custom_xml,
  fallback
};

// Names elements by their tag, matching the prefix the document binds to the word-processing
// namespace once and then the local name, so each element costs one or two short compares.
class TagReader {
 public:
  explicit TagReader(std::string prefix) : prefix_(std::move(prefix)) {}

  Tag operator()(const pugi::xml_node& node) const {
    // Only elements have names; text and other nodes have an empty one.
    const char* const name = node.name();
    if (name[0] == '\0') return Tag::other;
    const char* local = name;
    if (!prefix_.empty()) {
      if (std::strncmp(name, prefix_.c_str(), prefix_.size()) != 0 || name[prefix_.size()] != ':') {
        return foreign(name);
      }
      local = name + prefix_.size() + 1;
    } else if (std::strchr(name, ':') != nullptr) {
      return foreign(name);
    }
    switch (local[0]) {
      case 'b':
        if (std::strcmp(local, "br") == 0) return Tag::br;
        if (std::strcmp(local, "body") == 0) return Tag::body;
        break;
      case 'c':
        if (std::strcmp(local, "cr") == 0) return Tag::cr;
        if (std::strcmp(local, "customXml") == 0) return Tag::custom_xml;
        break;
      case 'd':
        if (std::strcmp(local, "del") == 0) return Tag::deleted;
        if (std::strcmp(local, "document") == 0) return Tag::document;
        break;
      case 'm':
        if (std::strcmp(local, "moveFrom") == 0) return Tag::moved_from;
        break;
      case 'n':
        if (std::strcmp(local, "noBreakHyphen") == 0) return Tag::no_break_hyphen;
        break;
      case 'p':
        if (std::strcmp(local, "p") == 0) return Tag::para;
        if (std::strcmp(local, "pPr") == 0) return Tag::para_props;
        break;
      case 'r':
        if (std::strcmp(local, "rPr") == 0) return Tag::run_props;
        break;
      case 's':
        if (std::strcmp(local, "sdt") == 0) return Tag::sdt;
        if (std::strcmp(local, "sdtContent") == 0) return Tag::sdt_content;
        break;
      case 't':
        if (std::strcmp(local, "t") == 0) return Tag::text;
        if (std::strcmp(local, "tab") == 0) return Tag::tab;
        if (std::strcmp(local, "tbl") == 0) return Tag::table;
        if (std::strcmp(local, "tr") == 0) return Tag::row;
        if (std::strcmp(local, "tc") == 0) return Tag::cell;
        if (std::strcmp(local, "txbxContent") == 0) return Tag::text_box;
        break;
      default:
        break;
    }
    return Tag::other;
  }

 private:
  // An element of another namespace; alternate content keeps a second copy of the same text for
  // older readers under mc:Fallback.
  static Tag foreign(const char* name) {
    const char* const colon = std::strchr(name, ':');
    return colon != nullptr && std::strcmp(colon + 1, "Fallback") == 0 ? Tag::fallback : Tag::other;
  }

  std::string prefix_;
};

// The prefix that the root element binds to the word-processing namespace; none when unbound.
std::optional<std::string> word_prefix(const pugi::xml_node& root) {
  for (const auto& attr : root.attributes()) {
    const std::string_view name = attr.name();
    const bool bound =
        std::any_of(std::begin(kWordNamespaces), std::end(kWordNamespaces),
                    [&](const char* ns) { return std::strcmp(ns, attr.value()) == 0; });
    if (!bound) continue;
    if (name == "xmlns") return std::string();
    if (name.starts_with("xmlns:")) return std::string(name.substr(6));
  }
  return std::nullopt;
}

// What a reader sees, assembled from the markup:
// - a paragraph: the text of its runs (w:t), w:tab as a tab, w:br and w:cr as a line feed and a
//   non-breaking hyphen as "-", walking into hyperlinks, fields' shown results, content controls,
//   insertions and smart tags; field instructions (w:instrText), deleted text (w:delText, w:del,
//   w:moveFrom), paragraph and run properties, and the fallback copy of alternate content are left
//   out. A text box's content stands on lines of its own after the text before it.
// - a table cell: its own paragraphs joined by line feeds, with the rows of a table nested in the
//   cell as lines in reading order (their cells joined by tabs); each w:tc counts once, so a merged
//   cell gives its text once and a vertically continued cell gives empty text.
// - the body: only its direct paragraphs and then its direct tables, as the rows require.
class TextAssembler {
 public:
  TextAssembler(const TagReader& tag, std::string& out) : tag_(tag), out_(out) {}

  void body(const pugi::xml_node& body) {
    bool first = true;
    for (pugi::xml_node child = body.first_child(); child; child = child.next_sibling()) {
      if (tag_(child) != Tag::para) continue;
      if (!first) out_.push_back('\n');
      first = false;
      paragraph(child, 1);
    }
    for (pugi::xml_node child = body.first_child(); child; child = child.next_sibling()) {
      if (tag_(child) != Tag::table) continue;
      for (pugi::xml_node row = child.first_child(); row; row = row.next_sibling()) {
        if (tag_(row) != Tag::row) continue;
        if (!first) out_.push_back('\n');
        first = false;
        table_row(row, 1);
      }
    }
  }

 private:
  void emit(std::string_view s) {
    if (pending_break_) {
      out_.push_back('\n');
      pending_break_ = false;
    }
    out_.append(s);
  }

  void paragraph(const pugi::xml_node& para, int depth) {
    pending_break_ = false;
    inline_content(para, depth + 1);
    pending_break_ = false;
  }

  void table_row(const pugi::xml_node& row, int depth) {
    bool first = true;
    for (pugi::xml_node cell = row.first_child(); cell; cell = cell.next_sibling()) {
      if (tag_(cell) != Tag::cell) continue;
      if (!first) out_.push_back('\t');
      first = false;
      blocks(cell, depth + 1);
    }
  }

  // Paragraphs and table rows of a cell or a text box, one line each.
  void blocks(const pugi::xml_node& container, int depth) {
    if (depth > kMaxDepth) throw TooDeep{};
    bool first = true;
    const auto line = [&] {
      if (!first) out_.push_back('\n');
      first = false;
    };
    for (pugi::xml_node child = container.first_child(); child; child = child.next_sibling()) {
      switch (tag_(child)) {
        case Tag::para:
          line();
          paragraph(child, depth + 1);
          break;
        case Tag::table:
          for (pugi::xml_node row = child.first_child(); row; row = row.next_sibling()) {
            if (tag_(row) != Tag::row) continue;
            line();
            table_row(row, depth + 2);
          }
          break;
        case Tag::sdt:
        case Tag::custom_xml: {
          pugi::xml_node inner = child;
          if (tag_(child) == Tag::sdt) {
            inner = pugi::xml_node();
            for (pugi::xml_node part = child.first_child(); part; part = part.next_sibling()) {
              if (tag_(part) == Tag::sdt_content) inner = part;
            }
          }
          if (inner.first_child()) {
            line();
            blocks(inner, depth + 1);
          }
          break;
        }
        default:
          break;
      }
    }
  }

  void inline_content(const pugi::xml_node& node, int depth) {
    if (depth > kMaxDepth) throw TooDeep{};
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
      switch (tag_(child)) {
        case Tag::text:
          for (pugi::xml_node piece = child.first_child(); piece; piece = piece.next_sibling()) {
            if (piece.type() == pugi::node_pcdata || piece.type() == pugi::node_cdata) {
              emit(piece.value());
            }
          }
          break;
        case Tag::tab:
          emit("\t");
          break;
        case Tag::br:
        case Tag::cr:
          emit("\n");
          break;
        case Tag::no_break_hyphen:
          emit("-");
          break;
        case Tag::text_box:
          pending_break_ = false;
          if (!out_.empty() && out_.back() != '\n' && out_.back() != '\t') out_.push_back('\n');
          blocks(child, depth + 1);
          pending_break_ = true;
          break;
        case Tag::para_props:
        case Tag::run_props:
        case Tag::deleted:
        case Tag::moved_from:
        case Tag::fallback:
          break;
        default:
          inline_content(child, depth + 1);
          break;
      }
    }
  }

  const TagReader& tag_;
  std::string& out_;
  bool pending_break_ = false;
};

}  // namespace

std::optional<std::string> docx_text_from_document_xml(std::string& xml) noexcept {
  try {
    // pugixml never expands the entities a DTD declares; parse_doctype only keeps the DTD as a
    // node, so that a document part carrying one (which a DOCX package must not) is refused.
    constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                  pugi::parse_ws_pcdata_single | pugi::parse_doctype;
    pugi::xml_document doc;
    const auto parsed = doc.load_buffer_inplace(xml.data(), xml.size(), kOptions);
    if (!parsed) return std::nullopt;
    for (pugi::xml_node top = doc.first_child(); top; top = top.next_sibling()) {
      if (top.type() == pugi::node_doctype) return std::nullopt;
    }
    const auto root = doc.document_element();
    const auto prefix = word_prefix(root);
    if (!prefix) return std::nullopt;
    const TagReader tag(*prefix);
    if (tag(root) != Tag::document) return std::nullopt;
    pugi::xml_node body;
    for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
      if (tag(child) == Tag::body) {
        body = child;
        break;
      }
    }
    if (!body) return std::nullopt;
    std::string out;
    out.reserve(xml.size() / 8);
    TextAssembler(tag, out).body(body);
    if (!is_strict_utf8(out)) return std::nullopt;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> docx_text_from_zip_bytes(std::string_view bytes) noexcept {
  try {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (source == nullptr) return std::nullopt;
    zip_error_init(&error);
    ZipHandle archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    if (!archive) {
      zip_source_free(source);
      return std::nullopt;
    }
    return text_of_archive(archive.get());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> extract_text_docx(const std::string& path) noexcept {
  try {
    // No separate kind test: libzip refuses a folder, a missing file or anything not a zip itself.
    int error = 0;
    ZipHandle archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (!archive) return std::nullopt;
    return text_of_archive(archive.get());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
