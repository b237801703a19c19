// DOCX extraction: libzip inflates the document part block by block (capped), the streaming XML
// reader reads each block as it comes, and a state machine over the open elements turns the
// body's own paragraphs and then its own tables' rows into lines. Only the text and one block are
// held in memory.
#include "doctext/docx.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "common/text_forms.h"
#include "doctext/decode.h"
#include "doctext/extract.h"
#include "doctext/file_bytes.h"
#include "doctext/page_number.h"
#include "doctext/xml_stream.h"

namespace dedup::doctext {
namespace {

constexpr const char* kDocumentPart = "word/document.xml";

/// DOCX files up to this size are read whole and unpacked in memory; larger ones are left to
/// libzip's own reading, so a thread holds at most this much of a document besides its text.
constexpr std::uint64_t kDocxInMemoryLimit = std::uint64_t{8} << 20;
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
  margin_part,  // the root of a header or footer part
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
        if (is("hdr") || is("ftr")) return Tag::margin_part;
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

// Where assembled text goes: on to the sink, or kept until the end of the part (a table's rows
// follow the body's paragraphs), or nowhere. Text that a content control may yet take back is held
// until the control ends. Everything that goes on is checked to be well-formed UTF-8.
class TextOut {
 public:
  /// Text for `sink`; with none, kept here up to `keep_cap` bytes (more is dropped and marked).
  TextOut(TextSink* sink, std::size_t keep_cap) : sink_(sink), keep_cap_(keep_cap) {}

  void put(std::string_view s) {
    if (s.empty()) return;
    written_ += s.size();
    last_ = s.back();
    if (holds_ == 0) {
      pass(s);
      return;
    }
    held_.append(s);
    if (held_.size() > kMaxHeldBytes) too_much_held_ = true;
  }
  void put(char c) { put(std::string_view(&c, 1)); }
  bool empty() const { return written_ == 0; }
  char last() const { return last_; }
  /// How much has been written, taken-back text aside: a mark for take_back().
  std::size_t size() const { return written_; }

  void begin_hold() {
    if (holds_++ > 0) return;
    held_from_ = written_;
    last_before_hold_ = last_;
  }
  /// Takes back what was written since `mark`, which must lie within the current hold.
  void take_back(std::size_t mark) {
    held_.resize(mark - held_from_);
    written_ = mark;
    last_ = held_.empty() ? last_before_hold_ : held_.back();
  }
  void end_hold() {
    if (--holds_ > 0) return;
    std::string held = std::move(held_);
    held_.clear();
    pass(held);
  }

  /// Hands on what waits in the batch.
  void flush() {
    if (sink_ != nullptr && !batch_.empty()) sink_->append(batch_);
    batch_.clear();
  }
  /// Well-formed UTF-8 throughout, and no control held more than a document reasonably holds.
  bool ok() const { return utf8_.finish() && !too_much_held_; }
  /// Everything was kept (no sink, and not more than keep_cap).
  bool all_kept() const { return !dropped_; }
  const std::string& kept() const { return kept_; }

 private:
  /// Text is handed on in batches: many runs are a few bytes each.
  static constexpr std::size_t kBatchBytes = std::size_t{64} << 10;
  /// A content control whose text is held longer than this gives the document up.
  static constexpr std::size_t kMaxHeldBytes = std::size_t{16} << 20;

  void pass(std::string_view s) {
    utf8_.feed(s);
    if (sink_ != nullptr) {
      batch_.append(s);
      if (batch_.size() >= kBatchBytes) flush();
    } else if (!dropped_) {
      kept_.append(s);
      if (kept_.size() > keep_cap_) {
        dropped_ = true;
        std::string().swap(kept_);
      }
    }
  }

  TextSink* sink_;
  std::size_t keep_cap_;
  std::string batch_;
  std::string kept_;
  bool dropped_ = false;
  std::string held_;
  std::size_t holds_ = 0;
  std::size_t held_from_ = 0;
  char last_before_hold_ = 0;
  bool too_much_held_ = false;
  std::size_t written_ = 0;
  char last_ = 0;
  Utf8Validator utf8_;
};

/// What reading a document part came to.
enum class PartText {
  none,         ///< not a word-processing document, or its text is not well-formed
  done,         ///< all of its text is in the sink
  rows_remain,  ///< its paragraphs are in the sink; its tables' rows need a second reading
};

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
// children mean. Body paragraphs go on to the sink as they come; body table rows are kept, up to
// a cap, and follow at the end. Rows beyond the cap are read again in a second pass (`rows_only`),
// which hands on the rows alone: the text never stands in memory whole.
class TextAssembler final : public XmlSink {
 public:
  TextAssembler(TextSink& sink, bool rows_only)
      : paragraphs_(rows_only ? nullptr : &sink, 0),
        rows_(rows_only ? &sink : nullptr, rows_only ? 0 : kKeptRowBytes) {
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
          if (paragraph_lines_++ > 0) out_->put('\n');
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
          if (row_lines_++ > 0) out_->put('\n');
          push(Mode::row);
        } else {
          push(Mode::skip);
        }
        break;
      case Mode::row:
        if (tag == Tag::cell) {
          if (!parent.first) out_->put('\t');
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
            out_->take_back(parent.mark);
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
    } else if (end == End::held) {
      out_->end_hold();
    }
  }

  void text(std::string_view piece) override {
    if (skipped_ != 0 || frames_.empty()) return;
    child_appears();
    if (frames_.back().mode == Mode::text) emit(piece);
  }

  bool refused() const { return refused_; }

  // Ends a first reading: hands on the kept rows after the paragraphs, or says they remain.
  PartText finish_paragraphs(TextSink& sink) {
    if (refused_ || !body_seen_) return PartText::none;
    paragraphs_.flush();
    if (!paragraphs_.ok() || !rows_.ok()) return PartText::none;
    if (row_lines_ == 0) return PartText::done;
    if (paragraph_lines_ > 0) sink.append("\n");
    if (!rows_.all_kept()) return PartText::rows_remain;
    sink.append(rows_.kept());
    return PartText::done;
  }
  // Ends a second reading, which handed on the rows.
  PartText finish_rows() {
    rows_.flush();
    return !refused_ && body_seen_ && rows_.ok() ? PartText::done : PartText::none;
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
  enum class End : std::uint8_t { none, paragraph, text_box, held };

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
    const Tag tag = prefix ? tag_(name) : Tag::other;
    if (tag == Tag::margin_part) {
      // A header or footer part holds paragraphs and tables as a body does.
      body_seen_ = true;
      push(Mode::body);
      return;
    }
    if (tag != Tag::document) refused_ = true;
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
    if (!f.first) out_->put('\n');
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
        // A later content part takes back what an earlier one wrote: held until the control ends.
        out_->begin_hold();
        push(Mode::sdt, at, End::held);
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
        if (!out_->empty() && out_->last() != '\n' && out_->last() != '\t') out_->put('\n');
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
      out_->put('\n');
      pending_break_ = false;
    }
    out_->put(s);
  }

  /// Rows kept in memory until the paragraphs are done; more are read again.
  static constexpr std::size_t kKeptRowBytes = std::size_t{4} << 20;

  TagReader tag_;
  std::vector<Frame> frames_;
  std::size_t skipped_ = 0;  // depth inside an element whose content does not count
  TextOut paragraphs_;
  TextOut rows_;
  TextOut* out_ = &paragraphs_;
  std::size_t paragraph_lines_ = 0;
  std::size_t row_lines_ = 0;
  bool body_seen_ = false;
  bool refused_ = false;
  bool pending_break_ = false;
};

/// Feeds the document part's blocks, in order, to `feed` (which answers false to stop early);
/// false when reading fails or `feed` stopped.
using FeedBlock = std::function<bool(std::string_view block)>;
using ReadPart = std::function<bool(const FeedBlock& feed)>;

// The text of a document part into `sink`: one reading for the paragraphs (and the rows that are
// kept meanwhile), and a second for the rows when there were more than are kept.
bool part_text(const ReadPart& read_part, TextSink& sink) {
  PartText outcome = PartText::none;
  {
    TextAssembler assembler(sink, /*rows_only=*/false);
    XmlStreamReader reader(assembler);
    const bool read = read_part(
        [&](std::string_view block) { return reader.feed(block) && !assembler.refused(); });
    if (!read || !reader.finish()) return false;
    outcome = assembler.finish_paragraphs(sink);
  }
  if (outcome != PartText::rows_remain) return outcome == PartText::done;
  TextAssembler assembler(sink, /*rows_only=*/true);
  XmlStreamReader reader(assembler);
  const bool read =
      read_part([&](std::string_view block) { return reader.feed(block) && !assembler.refused(); });
  return read && reader.finish() && assembler.finish_rows() == PartText::done;
}

/// Hands the text on, holding back the line ends it ends with (a body's empty last paragraphs):
/// where header and footer lines follow, they follow the last line of text, as in a PDF, whose
/// empty paragraphs at the very end show nothing; otherwise the line ends go on as they came.
class TrailingLineEndsHeld final : public TextSink {
 public:
  explicit TrailingLineEndsHeld(TextSink& sink) : sink_(sink) {}
  void append(std::string_view piece) override {
    const std::size_t last = piece.find_last_not_of('\n');
    if (last == std::string_view::npos) {
      held_ += piece.size();
      return;
    }
    release();
    sink_.append(piece.substr(0, last + 1));
    wrote_ = true;
    held_ = piece.size() - last - 1;
  }
  void restart() override {
    wrote_ = false;
    held_ = 0;
    sink_.restart();
  }
  /// Whether any text other than line ends has gone on.
  bool wrote() const { return wrote_; }
  /// Hands on the line ends held back.
  void release() {
    if (held_ > 0) sink_.append(std::string(held_, '\n'));
    held_ = 0;
  }
  /// Forgets them: lines that follow start on the line after the last text.
  void drop_held() { held_ = 0; }

 private:
  TextSink& sink_;
  bool wrote_ = false;
  std::size_t held_ = 0;
};

/// The number in a header or footer part's name ("word/header2.xml" -> 2); none for other parts.
std::optional<unsigned long> margin_part_number(std::string_view name, std::string_view kind) {
  const std::string prefix = "word/" + std::string(kind);
  if (!name.starts_with(prefix) || !name.ends_with(".xml")) return std::nullopt;
  const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  unsigned long n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  return n;
}

/// Most bytes of one header or footer part that are inflated; a larger one makes the document
/// unreadable, as a broken part does.
constexpr std::size_t kMaxMarginPartBytes = std::size_t{16} << 20;

/// Appends the text of the headers, then the footers (each kind in the order of its parts'
/// numbers), one line each, every distinct line once and page numbers left out: a PDF export
/// shows each running header and footer once at the end of its text, and two documents that
/// differ only there are two documents. False when a part cannot be read.
bool append_margin_text(zip_t* archive, TrailingLineEndsHeld& sink) {
  const zip_int64_t entries = zip_get_num_entries(archive, 0);
  std::vector<std::string> lines;
  std::unordered_set<std::string> seen;
  for (const std::string_view kind : {"header", "footer"}) {
    std::vector<std::pair<unsigned long, zip_uint64_t>> parts;
    for (zip_int64_t i = 0; i < entries; ++i) {
      const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
      if (name == nullptr) continue;
      if (const auto n = margin_part_number(name, kind)) {
        parts.emplace_back(*n, static_cast<zip_uint64_t>(i));
      }
    }
    std::sort(parts.begin(), parts.end());
    for (const auto& [number, at] : parts) {
      ZipFileHandle file(zip_fopen_index(archive, at, 0));
      if (!file) return false;
      std::string xml;
      char block[16384];
      for (;;) {
        const zip_int64_t got = zip_fread(file.get(), block, sizeof block);
        if (got < 0) return false;
        if (got == 0) break;
        xml.append(block, static_cast<std::size_t>(got));
        if (xml.size() > kMaxMarginPartBytes) return false;
      }
      StringSink text;
      if (!docx_text_from_document_xml(xml, 0, text)) return false;
      std::size_t start = 0;
      while (start <= text.text().size()) {
        std::size_t end = text.text().find('\n', start);
        if (end == std::string::npos) end = text.text().size();
        std::string line = strip_white_space(std::string_view(text.text()).substr(start, end - start));
        if (!line.empty() && !looks_like_page_number(line) && seen.insert(line).second) {
          lines.push_back(std::move(line));
        }
        start = end + 1;
      }
    }
  }
  if (lines.empty()) {
    sink.release();
    return true;
  }
  sink.drop_held();
  for (const std::string& line : lines) {
    if (sink.wrote()) sink.append("\n");
    sink.append(line);
  }
  return true;
}

bool text_of_archive(zip_t* archive, TextSink& given,
                     std::size_t max_part_bytes = kMaxDocumentPartBytes) {
  TrailingLineEndsHeld sink(given);
  const zip_int64_t index = zip_name_locate(archive, kDocumentPart, 0);
  if (index < 0) return false;
  const auto at = static_cast<zip_uint64_t>(index);
  zip_stat_t st;
  zip_stat_init(&st);
  // The declared size is only a hint (it may lie); the cap is enforced while inflating.
  if (zip_stat_index(archive, at, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 &&
      st.size > max_part_bytes) {
    return false;
  }
  const std::unique_ptr<char[]> block(new char[kDocxReadBlock]);
  const bool body = part_text(
      [&](const FeedBlock& feed) {
        ZipFileHandle file(zip_fopen_index(archive, at, 0));
        if (!file) return false;
        std::size_t total = 0;
        for (;;) {
          const zip_int64_t got = zip_fread(file.get(), block.get(), kDocxReadBlock);
          if (got < 0) return false;
          if (got == 0) return true;
          total += static_cast<std::size_t>(got);
          if (total > max_part_bytes) return false;
          if (!feed(std::string_view(block.get(), static_cast<std::size_t>(got)))) return false;
        }
      },
      sink);
  return body && append_margin_text(archive, sink);
}

// An archive read from memory; none when the bytes are no zip archive.
ZipHandle archive_of_bytes(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_error_fini(&error);
  if (source == nullptr) return nullptr;
  zip_error_init(&error);
  ZipHandle archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  zip_error_fini(&error);
  if (!archive) zip_source_free(source);
  return archive;
}

// Collects a sink's text into a string, for the functions that answer one.
template <typename Fill>
std::optional<std::string> collected(Fill fill) noexcept {
  try {
    StringSink sink;
    if (!fill(sink)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

bool docx_text_from_document_xml(std::string_view xml, std::size_t block_bytes,
                                 TextSink& sink) noexcept {
  try {
    if (block_bytes == 0) block_bytes = std::max<std::size_t>(xml.size(), 1);
    return part_text(
        [&](const FeedBlock& feed) {
          for (std::size_t at = 0; at < xml.size(); at += block_bytes) {
            if (!feed(xml.substr(at, block_bytes))) return false;
          }
          return true;
        },
        sink);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> docx_text_from_document_xml(std::string_view xml,
                                                       std::size_t block_bytes) noexcept {
  return collected([&](TextSink& sink) { return docx_text_from_document_xml(xml, block_bytes, sink); });
}

bool docx_text_from_zip_bytes(std::string_view bytes, TextSink& sink,
                              std::size_t max_part_bytes) noexcept {
  try {
    const ZipHandle archive = archive_of_bytes(bytes);
    return archive && text_of_archive(archive.get(), sink, max_part_bytes);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> docx_text_from_zip_bytes(std::string_view bytes,
                                                    std::size_t max_part_bytes) noexcept {
  return collected(
      [&](TextSink& sink) { return docx_text_from_zip_bytes(bytes, sink, max_part_bytes); });
}

bool stream_text_docx(const std::string& path, TextSink& sink) noexcept {
  try {
    // libzip opens the path itself and would wait forever on a pipe: only a regular file is handed
    // on, and most are read here at once and unpacked in memory.
    const std::optional<OpenedRegularFile> opened = real_file_system().open_regular(path);
    if (!opened) return false;
    if (opened->size_hint <= kDocxInMemoryLimit) {
      const auto bytes = read_all_bytes(*opened->in, opened->size_hint, kDocxInMemoryLimit);
      if (bytes) return docx_text_from_zip_bytes(*bytes, sink);
    }
    // On Windows libzip would open the path through the ANSI code page: a larger archive is read
    // from the file system's view of it there.
    if (const auto mapped = real_file_system().map_read(path)) {
      return docx_text_from_zip_bytes(mapped->bytes(), sink);
    }
    int error = 0;
    ZipHandle archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    return archive && text_of_archive(archive.get(), sink);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> extract_text_docx(const std::string& path) noexcept {
  return collected([&](TextSink& sink) { return stream_text_docx(path, sink); });
}

}  // namespace dedup::doctext
