// DOCX extraction: libzip inflates the document part block by block (capped), the streaming XML
// reader reads each block as it comes, and a state machine over the open elements turns the
// body's own paragraphs and then its own tables' rows into lines. Only the text and one block are
// held in memory.
#include "doctext/docx.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "doctext/decode.h"
#include "doctext/extract.h"
#include "doctext/xml_stream.h"

namespace dedup::doctext {
namespace {

constexpr const char* kDocumentPart = "word/document.xml";
constexpr std::string_view kWordNamespaces[] = {
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
};

struct ZipDiscarder {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipDiscarder>;
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The elements the text depends on; everything else is walked through or skipped.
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

// Names elements by their tag: the prefix the document binds to the word-processing namespace,
// then the local name.
class TagReader {
 public:
  void set_prefix(std::string prefix) { prefix_ = std::move(prefix); }

  Tag operator()(std::string_view name) const {
    std::string_view local = name;
    const std::size_t n = prefix_.size();
    if (n != 0) {
      if (name.size() <= n || name[n] != ':' || name[0] != prefix_[0] ||
          (n > 1 && std::memcmp(name.data(), prefix_.data(), n) != 0)) {
        return foreign(name);
      }
      local = name.substr(n + 1);
    } else if (name.find(':') != std::string_view::npos) {
      return foreign(name);
    }
    const auto is = [&]<std::size_t N>(const char(&word)[N]) {
      return std::memcmp(local.data(), word, N - 1) == 0;
    };
    switch (local.size()) {
      case 1:
        if (local[0] == 'p') return Tag::para;
        if (local[0] == 't') return Tag::text;
        break;
      case 2:
        if (is("br")) return Tag::br;
        if (is("cr")) return Tag::cr;
        if (is("tr")) return Tag::row;
        if (is("tc")) return Tag::cell;
        break;
      case 3:
        if (is("pPr")) return Tag::para_props;
        if (is("rPr")) return Tag::run_props;
        if (is("tab")) return Tag::tab;
        if (is("tbl")) return Tag::table;
        if (is("del")) return Tag::deleted;
        if (is("sdt")) return Tag::sdt;
        break;
      case 4:
        if (is("body")) return Tag::body;
        break;
      case 8:
        if (is("document")) return Tag::document;
        if (is("moveFrom")) return Tag::moved_from;
        break;
      case 9:
        if (is("customXml")) return Tag::custom_xml;
        break;
      case 10:
        if (is("sdtContent")) return Tag::sdt_content;
        break;
      case 11:
        if (is("txbxContent")) return Tag::text_box;
        break;
      case 13:
        if (is("noBreakHyphen")) return Tag::no_break_hyphen;
        break;
      default:
        break;
    }
    return Tag::other;
  }

 private:
  // An element of another namespace; alternate content keeps a second copy of the same text for
  // older readers under mc:Fallback.
  static Tag foreign(std::string_view name) {
    const auto colon = name.find(':');
    return colon != std::string_view::npos && name.substr(colon + 1) == "Fallback" ? Tag::fallback
                                                                                   : Tag::other;
  }

  std::string prefix_;
};

// The prefix that the root element binds to the word-processing namespace; none when unbound.
std::optional<std::string> word_prefix(const std::vector<XmlAttribute>& attributes) {
  for (const auto& attr : attributes) {
    const bool bound = std::find(std::begin(kWordNamespaces), std::end(kWordNamespaces),
                                 attr.value) != std::end(kWordNamespaces);
    if (!bound) continue;
    const std::string_view name = attr.name;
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
// The markup comes as a stream of events, so each open element has a frame saying what its
// children mean. Body paragraphs are written to one buffer and body table rows to another, which
// follows the first at the end.
class TextAssembler final : public XmlSink {
 public:
  // Room for the text of a part of about `part_bytes` (a size the archive declares, which may
  // lie: the room is capped, and the text grows past it as needed), and for the usual nesting.
  explicit TextAssembler(std::size_t part_bytes) {
    constexpr std::size_t kMaxReserved = std::size_t{4} << 20;
    paragraphs_.reserve(std::min(part_bytes / 8, kMaxReserved));
    frames_.reserve(32);
  }

  void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) override {
    if (skipped_ != 0) {
      ++skipped_;
      return;
    }
    if (frames_.empty()) {
      root(name, attributes);
      return;
    }
    child_appears();
    Frame& parent = frames_.back();
    const Tag tag = tag_(name);
    const std::size_t at = frames_.size() - 1;
    switch (parent.mode) {
      case Mode::skip:
        push(Mode::skip);
        break;
      case Mode::document:
        if (tag == Tag::body && !body_seen_) {
          body_seen_ = true;
          push(Mode::body);
        } else {
          push(Mode::skip);
        }
        break;
      case Mode::body:
        if (tag == Tag::para) {
          out_ = &paragraphs_;
          if (paragraph_lines_++ > 0) out_->push_back('\n');
          paragraph();
        } else if (tag == Tag::table) {
          push(Mode::body_table);
        } else {
          push(Mode::skip);
        }
        break;
      case Mode::body_table:
        if (tag == Tag::row) {
          out_ = &rows_;
          if (row_lines_++ > 0) out_->push_back('\n');
          push(Mode::row);
        } else {
          push(Mode::skip);
        }
        break;
      case Mode::row:
        if (tag == Tag::cell) {
          if (!parent.first) out_->push_back('\t');
          parent.first = false;
          push(Mode::blocks);
        } else {
          push(Mode::skip);
        }
        break;
      case Mode::blocks:
      case Mode::lazy_blocks:
        blocks_child(tag, at);
        break;
      case Mode::blocks_table:
        if (tag == Tag::row) {
          line(parent.owner);
          push(Mode::row);
        } else {
          push(Mode::skip);
        }
        break;
      case Mode::sdt:
        if (tag == Tag::sdt_content) {
          // Only the last content part counts: a later one takes back what an earlier one wrote.
          Frame& owner = frames_[parent.owner];
          if (parent.content_seen) {
            out_->resize(parent.mark);
            owner.first = parent.owner_first;
          }
          parent.content_seen = true;
          parent.mark = out_->size();
          parent.owner_first = owner.first;
          push(Mode::lazy_blocks, parent.owner);
        } else {
          push(Mode::skip);
        }
        break;
      case Mode::inline_content:
        inline_child(tag);
        break;
      case Mode::text:
        push(Mode::skip);
        break;
    }
  }

  void end_element() override {
    if (skipped_ != 0) {
      --skipped_;
      return;
    }
    const End end = frames_.back().end;
    frames_.pop_back();
    if (end == End::paragraph) {
      pending_break_ = false;
    } else if (end == End::text_box) {
      pending_break_ = true;
    }
  }

  void text(std::string_view piece) override {
    if (skipped_ != 0 || frames_.empty()) return;
    child_appears();
    if (frames_.back().mode == Mode::text) emit(piece);
  }

  bool refused() const { return refused_; }

  // The text once the whole part has been read; none when it is not a word-processing document.
  std::optional<std::string> result() {
    if (refused_ || !body_seen_) return std::nullopt;
    if (row_lines_ > 0) {
      if (paragraph_lines_ > 0) paragraphs_.push_back('\n');
      paragraphs_.append(rows_);
    }
    if (!is_strict_utf8(paragraphs_)) return std::nullopt;
    return std::move(paragraphs_);
  }

 private:
  enum class Mode : std::uint8_t {
    skip,            // nothing inside counts: counted in skipped_, never stacked
    document,        // the root: its first w:body
    body,            // direct paragraphs and tables
    body_table,      // a body table: its rows
    row,             // a row: its cells, joined by tabs
    blocks,          // a cell or a text box: paragraphs and tables, one line each
    lazy_blocks,     // content control or custom XML content: blocks on a new line of the owner's,
                     // once anything appears in it
    blocks_table,    // a table inside blocks: its rows, each a line of the owner's
    sdt,             // a content control inside blocks: its last w:sdtContent
    inline_content,  // a paragraph or an element inside one
    text,            // w:t: its character data
  };
  enum class End : std::uint8_t { none, paragraph, text_box };

  struct Frame {
    Mode mode = Mode::skip;
    End end = End::none;
    bool first = true;  // no line (blocks) or cell (row) written yet
    bool opened = false;
    bool content_seen = false;
    bool owner_first = true;
    std::size_t owner = 0;  // the blocks frame whose lines a nested table or control writes
    std::size_t mark = 0;
  };

  void root(std::string_view name, const std::vector<XmlAttribute>& attributes) {
    const auto prefix = word_prefix(attributes);
    if (prefix) tag_.set_prefix(*prefix);
    if (!prefix || tag_(name) != Tag::document) refused_ = true;
    push(refused_ ? Mode::skip : Mode::document);
  }

  void push(Mode mode, std::size_t owner = 0, End end = End::none) {
    if (mode == Mode::skip) {
      ++skipped_;
      return;
    }
    // Filled in place: a frame built aside and copied in costs a stalled load per element.
    Frame& frame = frames_.emplace_back();
    frame.mode = mode;
    frame.owner = owner;
    frame.end = end;
  }

  // The first node inside custom XML or a content control puts its blocks on a new line.
  void child_appears() {
    Frame& f = frames_.back();
    if (f.mode == Mode::lazy_blocks && !f.opened) {
      f.opened = true;
      line(f.owner);
    }
  }

  void line(std::size_t owner) {
    Frame& f = frames_[owner];
    if (!f.first) out_->push_back('\n');
    f.first = false;
  }

  void paragraph() {
    pending_break_ = false;
    push(Mode::inline_content, 0, End::paragraph);
  }

  void blocks_child(Tag tag, std::size_t at) {
    switch (tag) {
      case Tag::para:
        line(at);
        paragraph();
        break;
      case Tag::table:
        push(Mode::blocks_table, at);
        break;
      case Tag::sdt:
        push(Mode::sdt, at);
        break;
      case Tag::custom_xml:
        push(Mode::lazy_blocks, at);
        break;
      default:
        push(Mode::skip);
        break;
    }
  }

  void inline_child(Tag tag) {
    switch (tag) {
      case Tag::text:
        push(Mode::text);
        break;
      case Tag::tab:
        emit("\t");
        push(Mode::skip);
        break;
      case Tag::br:
      case Tag::cr:
        emit("\n");
        push(Mode::skip);
        break;
      case Tag::no_break_hyphen:
        emit("-");
        push(Mode::skip);
        break;
      case Tag::text_box:
        pending_break_ = false;
        if (!out_->empty() && out_->back() != '\n' && out_->back() != '\t') out_->push_back('\n');
        push(Mode::blocks, 0, End::text_box);
        break;
      case Tag::para_props:
      case Tag::run_props:
      case Tag::deleted:
      case Tag::moved_from:
      case Tag::fallback:
        push(Mode::skip);
        break;
      default:
        push(Mode::inline_content);
        break;
    }
  }

  void emit(std::string_view s) {
    if (pending_break_) {
      out_->push_back('\n');
      pending_break_ = false;
    }
    out_->append(s);
  }

  TagReader tag_;
  std::vector<Frame> frames_;
  std::size_t skipped_ = 0;  // depth inside an element whose content does not count
  std::string paragraphs_;
  std::string rows_;
  std::string* out_ = &paragraphs_;
  std::size_t paragraph_lines_ = 0;
  std::size_t row_lines_ = 0;
  bool body_seen_ = false;
  bool refused_ = false;
  bool pending_break_ = false;
};

// The reader and the assembler, fed the document part block by block.
class DocumentPartReader {
 public:
  explicit DocumentPartReader(std::size_t part_bytes) : assembler_(part_bytes), reader_(assembler_) {}

  // False as soon as the part is known to give no text.
  bool feed(std::string_view block) { return reader_.feed(block) && !assembler_.refused(); }

  std::optional<std::string> finish() {
    if (!reader_.finish()) return std::nullopt;
    return assembler_.result();
  }

 private:
  TextAssembler assembler_;
  XmlStreamReader reader_;
};

std::optional<std::string> text_of_archive(zip_t* archive) {
  const zip_int64_t index = zip_name_locate(archive, kDocumentPart, 0);
  if (index < 0) return std::nullopt;
  const auto at = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  // The declared size is only a hint (it may lie); the cap is enforced while inflating.
  if (zip_stat_index(archive, at, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 &&
      st.size > kMaxDocumentPartBytes) {
    return std::nullopt;
  }
  ZipFileHandle file(zip_fopen_index(archive, at, 0));
  if (!file) return std::nullopt;
  DocumentPartReader part((st.valid & ZIP_STAT_SIZE) != 0 ? static_cast<std::size_t>(st.size) : 0);
  const std::unique_ptr<char[]> block(new char[kDocxReadBlock]);
  std::size_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(file.get(), block.get(), kDocxReadBlock);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
    if (total > kMaxDocumentPartBytes) return std::nullopt;
    if (!part.feed(std::string_view(block.get(), static_cast<std::size_t>(got)))) {
      return std::nullopt;
    }
  }
  return part.finish();
}

}  // namespace

std::optional<std::string> docx_text_from_document_xml(std::string_view xml,
                                                       std::size_t block_bytes) noexcept {
  try {
    if (block_bytes == 0) block_bytes = xml.size();
    DocumentPartReader part(xml.size());
    for (std::size_t at = 0; at < xml.size(); at += block_bytes) {
      if (!part.feed(xml.substr(at, block_bytes))) return std::nullopt;
    }
    return part.finish();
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
    // On Windows libzip would open the path through the ANSI code page: the archive is read from
    // the file system's view of it instead.
    if (const auto mapped = real_file_system().map_read(path))
      return docx_text_from_zip_bytes(mapped->bytes());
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
