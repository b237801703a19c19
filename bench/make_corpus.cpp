// make_corpus: writes a seeded, reproducible tree of documents and binaries for the benchmarks.
//
//   make_corpus <out_dir> [--preset small|large|huge-texts|many] [--files N] [--seed N]
//
// The same preset and seed always give the same names and the same bytes. The tree is three to four
// folders deep and holds TXT (UTF-8 and GBK, some with CRLF line ends), DOCX (paragraphs and a
// table), PDF (with a text layer in a base-14 font, and drawings without one), binaries (a few of
// 50 to 200 MB in the large preset), empty files, many files that share their size but not their
// bytes, about 30% byte-identical copies, copies of one text in another encoding, line-end style or
// format, and copy-suffix names such as a(1).txt and a - 副本.txt.
#include <iconv.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/corpus_words.h"
#include "bench/seeded_rng.h"

namespace {

namespace fs = std::filesystem;

using Rng = dedup::bench::SeededRng;

struct Preset {
  std::size_t files;         // about this many files in all
  std::size_t top_folders;   // folders at the first level
  std::size_t big_binaries;  // files of 50 to 200 MB
};

const std::map<std::string, Preset> kPresets = {
    {"small", {2000, 6, 0}},
    {"large", {50000, 24, 4}},
};

// ---------------------------------------------------------------------------------------------
// Text

using dedup::bench::kEnWords;
using dedup::bench::kZhWords;
const std::vector<std::string> kPunctZh = {"，", "。", "；", "、"};

std::string zh_sentence(Rng& rng) {
  std::string s;
  const auto n = rng.between(4, 14);
  for (std::uint64_t i = 0; i < n; ++i) {
    s += rng.pick(kZhWords);
    if (i + 1 < n && rng.chance(0.2)) s += rng.pick(kPunctZh);
  }
  if (rng.chance(0.3)) s += std::to_string(rng.between(1, 2030));
  return s + "。";
}

std::string en_sentence(Rng& rng) {
  std::string s;
  const auto n = rng.between(5, 16);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string w = rng.pick(kEnWords);
    if (i == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    s += (i ? " " : "") + w;
  }
  if (rng.chance(0.3)) s += " " + std::to_string(rng.between(1, 99999));
  return s + ".";
}

/// Lines of a document's text; `latin` keeps to ASCII (for PDFs in a base-14 font).
std::vector<std::string> make_lines(std::uint64_t seed, bool latin) {
  Rng rng(seed);
  std::vector<std::string> lines;
  const auto n = rng.between(3, 40);
  for (std::uint64_t i = 0; i < n; ++i) {
    std::string line;
    const auto sentences = rng.between(1, 4);
    for (std::uint64_t k = 0; k < sentences; ++k) {
      line += (latin || rng.chance(0.3)) ? en_sentence(rng) + " " : zh_sentence(rng);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    if (rng.chance(0.1)) lines.emplace_back();
  }
  return lines;
}

/// A form letter whose byte length is the same for every `number`: same-size, different text.
std::vector<std::string> form_lines(std::uint64_t form, std::uint64_t number, bool latin) {
  char num[32];
  std::snprintf(num, sizeof num, "%010llu", static_cast<unsigned long long>(number));
  std::vector<std::string> lines = make_lines(form * 7919 + 17, latin);
  lines.insert(lines.begin(), (latin ? std::string("Form number ") : std::string("编号 ")) + num);
  return lines;
}

std::string join(const std::vector<std::string>& lines, std::string_view eol) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += eol;
    out += lines[i];
  }
  return out;
}

std::string to_gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv: no GBK converter");
  std::string out(utf8.size() * 2 + 16, '\0');
  char* in_p = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* out_p = out.data();
  std::size_t out_left = out.size();
  const std::size_t r = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) throw std::runtime_error("iconv: text not in GBK");
  out.resize(out.size() - out_left);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Documents

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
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
        out += c;
    }
  }
  return out;
}

std::string docx_document(const std::vector<std::string>& lines, bool table) {
  std::string body;
  for (const auto& l : lines) {
    body += l.empty()
                ? "<w:p/>"
                : "<w:p><w:r><w:t xml:space=\"preserve\">" + xml_escape(l) + "</w:t></w:r></w:p>";
  }
  if (table) {
    body += "<w:tbl><w:tblPr/>";
    for (std::size_t r = 0; r < 3; ++r) {
      body += "<w:tr>";
      for (std::size_t c = 0; c < 3; ++c) {
        const std::string cell = lines[(r * 3 + c) % lines.size()].substr(0, 12);
        body += "<w:tc><w:p><w:r><w:t>" + xml_escape(cell) + "</w:t></w:r></w:p></w:tc>";
      }
      body += "</w:tr>";
    }
    body += "</w:tbl>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" +
         body + "<w:sectPr/></w:body></w:document>";
}

constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
constexpr const char* kPackageRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";

/// A DOCX package with fixed member times, so equal inputs give equal bytes. Stored (not
/// deflated) packages of equal-length text have equal sizes.
void write_docx(const fs::path& path, const std::string& document_xml, bool stored) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  const std::string members[3][2] = {{"[Content_Types].xml", kContentTypes},
                                     {"_rels/.rels", kPackageRels},
                                     {"word/document.xml", document_xml}};
  for (const auto& m : members) {
    zip_source_t* src = zip_source_buffer(archive, m[1].data(), m[1].size(), 0);
    const zip_int64_t idx = src ? zip_file_add(archive, m[0].c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
    if (idx < 0) {
      zip_source_free(src);
      zip_discard(archive);
      throw std::runtime_error("cannot add to " + path.string());
    }
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(idx), 1700000000, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(idx),
                             stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string());
  }
}

std::string pdf_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

/// A minimal PDF: one page per chunk of content stream, Helvetica as the only font.
std::string pdf_bytes(const std::vector<std::string>& page_streams) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  auto obj = [&](const std::string& body) {
    offsets.push_back(out.size());
    out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  const std::size_t pages = page_streams.size();
  // Objects: 1 catalog, 2 pages, 3 font, then (page, contents) pairs.
  obj("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (std::size_t i = 0; i < pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  obj("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  obj("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (std::size_t i = 0; i < pages; ++i) {
    obj("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
        ">> >> /Contents " +
        std::to_string(5 + 2 * i) + " 0 R >>");
    obj("<< /Length " + std::to_string(page_streams[i].size()) + " >>\nstream\n" + page_streams[i] +
        "\nendstream");
  }
  const std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

/// A PDF with a text layer: the lines set in Helvetica, 45 lines a page.
std::string text_pdf(const std::vector<std::string>& lines) {
  std::vector<std::string> pages;
  for (std::size_t i = 0; i < lines.size(); i += 45) {
    std::string s = "BT /F1 10 Tf 12 TL 50 750 Td";
    for (std::size_t k = i; k < std::min(lines.size(), i + 45); ++k) {
      s += " (" + pdf_escape(lines[k].substr(0, 95)) + ") Tj T*";
    }
    pages.push_back(s + " ET");
  }
  return pdf_bytes(pages);
}

/// A PDF without a text layer, as a scan would be: filled shapes only.
std::string drawing_pdf(std::uint64_t seed) {
  Rng rng(seed);
  std::vector<std::string> pages;
  const auto n = rng.between(1, 3);
  for (std::uint64_t p = 0; p < n; ++p) {
    std::string s;
    const auto shapes = rng.between(20, 200);
    for (std::uint64_t k = 0; k < shapes; ++k) {
      s += std::to_string(rng.below(100)) + " g " + std::to_string(rng.below(560)) + " " +
           std::to_string(rng.below(740)) + " " + std::to_string(rng.between(2, 60)) + " " +
           std::to_string(rng.between(2, 40)) + " re f\n";
    }
    pages.push_back(s);
  }
  return pdf_bytes(pages);
}

// ---------------------------------------------------------------------------------------------
// Writing

std::uint64_t g_bytes_written = 0;

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
  g_bytes_written += bytes.size();
}

/// `size` pseudo-random bytes from `seed`, streamed in 1 MiB blocks; bytes from `diff_at` on come
/// from `diff_seed` instead (same size, same prefix, different tail).
void write_random(const fs::path& path, std::uint64_t size, std::uint64_t seed,
                  std::uint64_t diff_at = UINT64_MAX, std::uint64_t diff_seed = 0) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  Rng rng(seed);
  Rng tail(diff_seed);
  std::vector<char> block(1 << 20);
  for (std::uint64_t done = 0; done < size;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - done));
    for (std::size_t i = 0; i < n; i += 8) {
      const std::uint64_t v = (done + i >= diff_at) ? tail.next() : rng.next();
      std::memcpy(block.data() + i, &v, std::min<std::size_t>(8, n - i));
    }
    f.write(block.data(), static_cast<std::streamsize>(n));
    done += n;
  }
  if (!f) throw std::runtime_error("cannot write " + path.string());
  g_bytes_written += size;
}

// ---------------------------------------------------------------------------------------------
// The tree

enum class Kind { txt_utf8, txt_gbk, docx, pdf_text, pdf_drawing, binary, empty };

/// One written file that later copies may take after.
struct Original {
  fs::path path;
  Kind kind;
  std::uint64_t seed;
  std::uint64_t size;
};

const std::vector<std::string> kFolderWords = {
    "财务",    "人事",  "项目",      "归档",     "2023",     "2024", "客户资料",
    "Reports", "Scans", "合同 文本", "会议纪要", "Drafts",   "共享", "旧版",
    "Team A",  "季度",  "审计",      "市场部",   "技术文档", "misc"};
const std::vector<std::string> kBinExts = {".bin", ".jpg", ".png", ".zip", ".dat", ".xlsx", ".mp4"};

std::vector<fs::path> make_folders(Rng& rng, const fs::path& root, std::size_t top) {
  std::vector<fs::path> folders;
  for (std::size_t a = 0; a < top; ++a) {
    const fs::path l1 = root / (rng.pick(kFolderWords) + "_" + std::to_string(a));
    folders.push_back(l1);
    const auto n2 = rng.between(3, 5);
    for (std::uint64_t b = 0; b < n2; ++b) {
      const fs::path l2 = l1 / (rng.pick(kFolderWords) + std::to_string(b));
      folders.push_back(l2);
      const auto n3 = rng.between(2, 4);
      for (std::uint64_t c = 0; c < n3; ++c) {
        const fs::path l3 = l2 / (rng.pick(kFolderWords) + "-" + std::to_string(c));
        folders.push_back(l3);
        if (rng.chance(0.4)) folders.push_back(l3 / ("子目录" + std::to_string(c)));
      }
    }
  }
  for (const auto& f : folders) fs::create_directories(f);
  return folders;
}

const char* ext_of(Kind k, Rng& rng) {
  switch (k) {
    case Kind::txt_utf8:
    case Kind::txt_gbk:
      return ".txt";
    case Kind::docx:
      return ".docx";
    case Kind::pdf_text:
    case Kind::pdf_drawing:
      return ".pdf";
    case Kind::binary:
      return kBinExts[rng.below(kBinExts.size())].c_str();
    case Kind::empty: {
      static const char* const e[] = {".txt", ".docx", ".pdf", ".log"};
      return e[rng.below(4)];
    }
  }
  return ".bin";
}

class Corpus {
 public:
  Corpus(fs::path root, const Preset& preset, std::uint64_t seed)
      : root_(std::move(root)), preset_(preset), rng_(seed) {}

  void build() {
    folders_ = make_folders(rng_, root_, preset_.top_folders);
    const std::size_t originals = preset_.files * 62 / 100;
    // Size pools shared by many binaries and form letters: same size, different bytes.
    for (std::size_t i = 0; i < std::max<std::size_t>(8, preset_.files / 200); ++i) {
      size_pool_.push_back(rng_.between(1024, 200 * 1024));
    }
    for (std::size_t i = 0; i < originals; ++i) add_original();
    for (std::size_t i = 0; i < preset_.big_binaries; ++i) add_big(i);
    while (count_ < preset_.files) add_copy();
  }

  std::size_t count() const { return count_; }

 private:
  fs::path new_name(const fs::path& folder, const std::string& stem, const std::string& ext) {
    fs::path p = folder / (stem + ext);
    for (int i = 2; fs::exists(p); ++i) p = folder / (stem + "_" + std::to_string(i) + ext);
    return p;
  }

  std::string stem() {
    std::string s = rng_.chance(0.7) ? rng_.pick(kZhWords) + rng_.pick(kZhWords)
                                     : rng_.pick(kEnWords) + "_" + rng_.pick(kEnWords);
    if (rng_.chance(0.5)) s += (rng_.chance(0.5) ? " " : "") + std::to_string(rng_.below(1000));
    return s;
  }

  void add_original() {
    const std::uint64_t r = rng_.below(100);
    Kind k = r < 18   ? Kind::txt_utf8
             : r < 26 ? Kind::txt_gbk
             : r < 46 ? Kind::docx
             : r < 60 ? Kind::pdf_text
             : r < 66 ? Kind::pdf_drawing
             : r < 99 ? Kind::binary
                      : Kind::empty;
    const fs::path folder = rng_.pick(folders_);
    const fs::path path = new_name(folder, stem(), ext_of(k, rng_));
    const std::uint64_t seed = rng_.next();
    std::uint64_t size = 0;
    switch (k) {
      case Kind::txt_utf8:
      case Kind::txt_gbk:
        size = write_txt(path, k, seed, rng_.chance(0.2));
        break;
      case Kind::docx:
        size = write_doc(path, seed);
        break;
      case Kind::pdf_text:
      case Kind::pdf_drawing:
        size = write_pdf(path, k, seed);
        break;
      case Kind::binary:
        size = write_binary(path, seed);
        break;
      case Kind::empty:
        write_bytes(path, "");
        break;
    }
    ++count_;
    originals_.push_back({path, k, seed, size});
    maybe_add_twin(originals_.back());
  }

  // Text files: a fifth are form letters of one length; CRLF where `crlf`.
  std::uint64_t write_txt(const fs::path& path, Kind k, std::uint64_t seed, bool crlf) {
    Rng local(seed);
    const bool form = local.chance(0.2);
    const auto lines = form ? form_lines(local.below(6), local.next() % 10000000000ULL, false)
                            : make_lines(seed, false);
    std::string text = join(lines, crlf ? "\r\n" : "\n");
    if (k == Kind::txt_gbk) text = to_gbk(text);
    write_bytes(path, text);
    return text.size();
  }

  std::uint64_t write_doc(const fs::path& path, std::uint64_t seed) {
    Rng local(seed);
    const bool form = local.chance(0.25);
    const auto lines = form ? form_lines(local.below(6), local.next() % 10000000000ULL, false)
                            : make_lines(seed, false);
    write_docx(path, docx_document(lines, local.chance(0.5)), form);
    g_bytes_written += fs::file_size(path);
    return fs::file_size(path);
  }

  std::uint64_t write_pdf(const fs::path& path, Kind k, std::uint64_t seed) {
    Rng local(seed);
    std::string bytes;
    if (k == Kind::pdf_drawing) {
      bytes = drawing_pdf(seed);
    } else {
      const bool form = local.chance(0.25);
      bytes = text_pdf(form ? form_lines(local.below(6), local.next() % 10000000000ULL, true)
                            : make_lines(seed, true));
    }
    write_bytes(path, bytes);
    return bytes.size();
  }

  // Binaries: most between 1 KB and 256 KB, a quarter of them drawn from the shared size pool,
  // 2% between 1 and 16 MB.
  std::uint64_t write_binary(const fs::path& path, std::uint64_t seed) {
    Rng local(seed);
    std::uint64_t size;
    if (local.chance(0.02)) {
      size = local.between(1 << 20, 16 << 20);
    } else if (local.chance(0.25)) {
      size = size_pool_[local.below(size_pool_.size())];
    } else {
      size = std::uint64_t{1} << local.between(10, 17);
      size += local.below(size);
    }
    write_random(path, size, seed);
    return size;
  }

  void add_big(std::size_t i) {
    const fs::path path = new_name(folders_[i % folders_.size()], "大文件_" + std::to_string(i),
                                   i % 2 ? ".mp4" : ".zip");
    const std::uint64_t size = rng_.between(50, 200) << 20;
    const std::uint64_t seed = rng_.next();
    write_random(path, size, seed);
    ++count_;
    originals_.push_back({path, Kind::binary, seed, size});
    if (i == 0) {  // a byte-identical copy elsewhere, and one of the same size differing at its end
      copy_to(originals_.back(), rng_.pick(folders_) / path.filename());
      write_random(new_name(rng_.pick(folders_), "大文件_尾部不同", ".zip"), size, seed,
                   size - 4096, seed + 1);
      ++count_;
    }
  }

  // Some binaries get a twin of the same size and the same first 64 KB or more.
  void maybe_add_twin(const Original& o) {
    if (o.kind != Kind::binary || o.size < 4096 || !rng_.chance(0.04)) return;
    const std::uint64_t diff_at = rng_.chance(0.5) ? o.size - 8 : o.size / 2;
    write_random(new_name(rng_.pick(folders_), stem(), o.path.extension().string()), o.size, o.seed,
                 diff_at & ~std::uint64_t{7}, rng_.next());
    ++count_;
  }

  void copy_to(const Original& o, fs::path dst) {
    if (fs::exists(dst))
      dst = new_name(dst.parent_path(), dst.stem().string(), dst.extension().string());
    fs::copy_file(o.path, dst);
    g_bytes_written += o.size;
    ++count_;
  }

  // Copies: byte copies under copy-suffix names in the same folder or under their own name
  // elsewhere; the same text in another encoding, line-end style or format; and copy-suffix names
  // whose bytes differ.
  void add_copy() {
    const Original& o = originals_[rng_.below(originals_.size())];
    if (o.size > (64u << 20)) return;  // big files get their copies in add_big
    const std::string stem_s = o.path.stem().string();
    const std::string ext = o.path.extension().string();
    const std::uint64_t r = rng_.below(100);
    static const std::vector<std::string> kSuffixes = {"(1)",     " - 副本",  "（2）",
                                                       "_copy",   " 复制(3)", "(副本)",
                                                       " copy 2", "(1)(2)",   " - 副本 (2)"};
    if (r < 35) {
      copy_to(o, new_name(o.path.parent_path(), stem_s + rng_.pick(kSuffixes), ext));
    } else if (r < 80) {
      copy_to(o, rng_.pick(folders_) / o.path.filename());
    } else if (r < 92 && (o.kind == Kind::txt_utf8 || o.kind == Kind::txt_gbk)) {
      // The same text in the other encoding or with the other line ends.
      const fs::path dst = new_name(rng_.pick(folders_), stem_s + "_另存", ".txt");
      write_txt(dst, o.kind == Kind::txt_utf8 ? Kind::txt_gbk : Kind::txt_utf8, o.seed,
                rng_.chance(0.5));
      ++count_;
    } else if (r < 92 && o.kind == Kind::docx) {
      // The same text as a PDF (Latin text only: the PDF font has no Chinese glyphs).
      const fs::path dst = new_name(o.path.parent_path(), stem_s, ".pdf");
      write_bytes(dst, text_pdf(make_lines(o.seed, true)));
      write_docx(new_name(o.path.parent_path(), stem_s + "_en", ".docx"),
                 docx_document(make_lines(o.seed, true), false), false);
      count_ += 2;
    } else {
      // A copy-suffix name whose bytes differ: a name variant but no content duplicate.
      const fs::path dst = new_name(o.path.parent_path(), stem_s + "(1)", ext);
      if (o.kind == Kind::binary || o.kind == Kind::empty) {
        write_random(dst, o.size, o.seed + 99);
      } else {
        write_bytes(dst, join(make_lines(o.seed + 99, false), "\n"));
      }
      ++count_;
    }
  }

  fs::path root_;
  Preset preset_;
  Rng rng_;
  std::vector<fs::path> folders_;
  std::vector<Original> originals_;
  std::vector<std::uint64_t> size_pool_;
  std::size_t count_ = 0;
};

/// The memory check's corpus: a plain text of 2 GiB, and two copies of a DOCX of a few hundred
/// KiB whose document part inflates to 250 MiB of text. A run must fingerprint them without
/// holding any of those texts whole.
void build_huge_texts(const fs::path& root) {
  {
    std::ofstream out(root / "两千兆文本.txt", std::ios::binary);
    std::string block;
    for (int line = 0; block.size() < (std::size_t{1} << 20); ++line) {
      block += "第" + std::to_string(line) + "行 duplicate text, 重复的文本  \r\n";
    }
    std::uint64_t written = 0;
    for (; written < (std::uint64_t{2} << 30); written += block.size()) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out.flush()) throw std::runtime_error("cannot write the large text");
    g_bytes_written += written;
  }
  std::string paragraph = "<w:p><w:r><w:t>";
  paragraph.reserve((std::size_t{250} << 20) + 64);
  while (paragraph.size() < (std::size_t{250} << 20)) paragraph += "很长的段落 a very long paragraph ";
  paragraph += "</w:t></w:r></w:p>";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" + paragraph + "</w:body></w:document>";
  write_docx(root / "huge.docx", xml, false);
  fs::copy_file(root / "huge.docx", root / "huge - 副本.docx");
  g_bytes_written += 2 * fs::file_size(root / "huge.docx");
}

std::string lower_ext_of(const std::string& name) {
  std::string ext = fs::path(name).extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

/// The "many" corpus: `files` small files (0 to 4 KB) in folders of about 500, whose names repeat
/// from folder to folder as an office archive's do (f0.txt ... f299.txt, camera names, 新建文本文档
/// .txt, 附件1.docx, README.txt), about 30% of them byte copies of a file in another folder.
/// Mostly TXT, with binaries and a few small DOCX and PDF files.
void build_many(const fs::path& root, std::size_t files, std::uint64_t seed) {
  Rng rng(seed);
  const std::size_t per_folder = 500;
  const std::size_t folders = std::max<std::size_t>(1, files / per_folder);
  std::vector<fs::path> written;  // every file so far, to copy from
  written.reserve(files);
  const std::vector<std::string> office_names = {"新建文本文档.txt", "新建文本文档 (2).txt",
                                                 "附件1.docx", "附件2.docx", "README.txt",
                                                 "说明.pdf"};
  std::size_t count = 0;
  for (std::size_t f = 0; f < folders && count < files; ++f) {
    const fs::path folder = root / ("部门" + std::to_string(f / 20)) / ("目录" + std::to_string(f % 20));
    fs::create_directories(folder);
    for (std::size_t i = 0; i < per_folder && count < files; ++i, ++count) {
      // Names: f0.txt ... f299.txt, IMG_0001.JPG ... IMG_0194.JPG and the office names.
      std::string name;
      if (i < 300) {
        name = "f" + std::to_string(i) + ".txt";
      } else if (i < 494) {
        char camera[32];
        std::snprintf(camera, sizeof camera, "IMG_%04zu.JPG", i - 299);
        name = camera;
      } else {
        name = office_names[i - 494];
      }
      const fs::path path = folder / name;
      if (!written.empty() && rng.chance(0.3)) {
        fs::copy_file(written[rng.below(written.size())], path);  // a copy from elsewhere
        g_bytes_written += fs::file_size(path);
      } else {
        const std::uint64_t file_seed = rng.next();
        const std::string ext = lower_ext_of(name);
        if (ext == ".docx") {
          write_docx(path, docx_document(make_lines(file_seed, rng.chance(0.5)), false), false);
          g_bytes_written += fs::file_size(path);
        } else if (ext == ".pdf") {
          write_bytes(path, text_pdf(make_lines(file_seed, true)));
        } else if (ext == ".jpg") {
          write_random(path, rng.between(0, 4096), file_seed);
        } else {
          std::string text = join(make_lines(file_seed, rng.chance(0.3)), "\r\n");
          text.resize(std::min<std::size_t>(text.size(), rng.between(0, 4096)));
          // A cut in the middle of a character would make the file no UTF-8; cut at a whole one.
          while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0x80) != 0) {
            text.pop_back();
          }
          write_bytes(path, text);
        }
      }
      written.push_back(path);
    }
  }
}

int usage() {
  std::cerr << "usage: make_corpus <out_dir> [--preset small|large|huge-texts|many] [--files N] "
               "[--seed N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::string preset = "small";
  std::uint64_t seed = 20240601;
  std::size_t many_files = 200000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--preset" && i + 1 < argc) {
      preset = argv[++i];
    } else if (a == "--files" && i + 1 < argc) {
      many_files = std::stoull(argv[++i]);
    } else if (a == "--seed" && i + 1 < argc) {
      seed = std::stoull(argv[++i]);
    } else if (!a.empty() && a[0] != '-' && out.empty()) {
      out = a;
    } else {
      return usage();
    }
  }
  const auto it = kPresets.find(preset);
  if (out.empty() || (it == kPresets.end() && preset != "huge-texts" && preset != "many")) {
    return usage();
  }
  try {
    if (fs::exists(out) && !fs::is_empty(out)) {
      std::cerr << "make_corpus: " << out << " exists and is not empty\n";
      return 1;
    }
    fs::create_directories(out);
    if (preset == "many") {
      build_many(fs::absolute(out), many_files, seed);
      std::cout << "make_corpus: " << many_files << " files, " << (g_bytes_written >> 20)
                << " MiB in " << out << "\n";
      return 0;
    }
    if (preset == "huge-texts") {
      build_huge_texts(fs::absolute(out));
      std::cout << "make_corpus: 3 files, " << (g_bytes_written >> 20) << " MiB in " << out << "\n";
      return 0;
    }
    Corpus corpus(fs::absolute(out), it->second, seed);
    corpus.build();
    std::cout << "make_corpus: " << corpus.count() << " files, " << (g_bytes_written >> 20)
              << " MiB in " << out << "\n";
  } catch (const std::exception& e) {
    std::cerr << "make_corpus: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
