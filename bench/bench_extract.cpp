// bench_extract: times TXT, DOCX and PDF text extraction against baselines measured in the same
// run over the same files, and prints the ratios.
//
//   bench_extract [work_dir]
//
// Baselines: `iconv -f UTF-8 -t UTF-8` and `iconv -f GBK -t UTF-8` over the TXT files (one process
// over all of them); python3-docx in one Python process over the DOCX files (paragraphs, then table
// rows), and inflating only their document parts; `pdftotext FILE -` per PDF file. Each side is
// timed three times and the best time counts. Goals: TXT time <= iconv time; DOCX files per second
// >= 10x python-docx's and time <= 2x inflating; PDF time <= 1.2x pdftotext's.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/seeded_rng.h"
#include "doctext/extract.h"

// Builds a corpus in one folder, then hands the same path lists to the extractor and to the rival
// tools. The generators draw from a single seeded stream, so the order in which files are made
// decides their content. Most work is passed to best_seconds as a callable; the slow Python run is
// timed by hand. Failures in generating, extracting or running a tool surface as exceptions that
// main turns into exit code 1, so a broken step can't pass for a fast one. Missed goals leave the
// exit code alone.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTxtFiles = 60;
// A line is 40 bytes of hanzi, 13 of ASCII and 2 or 1 of line end, so a GBK file holds 4000 * 55 +
// 4000 * 54 = 436,000 bytes.
constexpr std::size_t kTxtLines = 8000;
constexpr int kDocxFiles = 1000;
constexpr int kPdfFiles = 40;
constexpr int kPdfPages = 20;
constexpr int kRounds = 3;

using Rng = dedup::bench::SeededRng;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the check brings a failed open or a full disk to light here; the destructor
  // would swallow the error.
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A GBK line: GB2312 hanzi (lead 0xB0..0xD6, trail 0xA1..0xFE are all assigned), ASCII words and
// CRLF line ends.
std::string gbk_text(Rng& rng) {
  std::string s;
  for (std::size_t line = 0; line < kTxtLines; ++line) {
    for (int i = 0; i < 20; ++i) {
      // The upper bounds are one past the last byte wanted: 0xD7 - 0xB0 = 39 lead bytes and 0xFF -
      // 0xA1 = 94 trail bytes.
      s.push_back(static_cast<char>(0xB0 + rng.below(0xD7 - 0xB0)));
      s.push_back(static_cast<char>(0xA1 + rng.below(0xFF - 0xA1)));
    }
    s += " dedup 2024, ";
    // Even lines end in CRLF and odd ones in a bare LF, so the decoder meets both in one file.
    s += line % 2 == 0 ? "\r\n" : "\n";
  }
  return s;
}

// Surrounds the text with paragraph and run properties, so a parser has markup to skip. The text
// goes in unescaped: callers must not pass & or <.
std::string xml_paragraph(const std::string& text) {
  return "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
         "<w:t xml:space=\"preserve\">" +
         text + "</w:t></w:r></w:p>";
}

std::string docx_document(Rng& rng) {
  // The draws from this table use below(7), which has to match its length.
  static const char* const words[] = {"文档",   "去重", "测试", "duplicate",
                                      "report", "表格", "内容"};
  std::string body;
  for (int p = 0; p < 80; ++p) {
    std::string text;
    for (int w = 0; w < 12; ++w) text += std::string(words[rng.below(7)]) + " ";
    body += xml_paragraph(text);
  }
  body += "<w:tbl><w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>";
  // 15 rows of 4 cells give 60 one-word paragraphs that can be reached through the table alone.
  for (int r = 0; r < 15; ++r) {
    body += "<w:tr>";
    for (int c = 0; c < 4; ++c) body += "<w:tc>" + xml_paragraph(words[rng.below(7)]) + "</w:tc>";
    body += "</w:tr>";
  }
  body += "</w:tbl>";
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
         "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
         "<w:body>" +
         body + "<w:sectPr/></w:body></w:document>";
}

// The content types and the relationship are needed besides the document itself, because
// python-docx finds the main part through them.
void write_docx(const fs::path& path, const std::string& document) {
  static const std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
      "package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
      "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
      "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document."
      "main+xml\"/></Types>";
  static const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://"
      "schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/></Relationships>";
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  const std::pair<const char*, const std::string*> members[] = {
      {"[Content_Types].xml", &types}, {"_rels/.rels", &rels}, {"word/document.xml", &document}};
  for (const auto& [name, bytes] : members) {
    // The final 0 leaves the buffer with the caller, and libzip reads it when zip_close writes the
    // archive. The three strings must therefore outlive that call.
    zip_source_t* source = zip_source_buffer(archive, bytes->data(), bytes->size(), 0);
    // A successful zip_file_add takes over the source, so it is freed by hand on failure alone.
    // With a null source the add is skipped, and zip_source_free accepts null.
    if (source == nullptr || zip_file_add(archive, name, source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("cannot add to " + path.string());
    }
  }
  // A failed zip_close leaves the archive open, so it still has to be discarded.
  if (zip_close(archive) != 0) {
    zip_discard(archive);
    throw std::runtime_error("cannot write " + path.string());
  }
}

// A PDF of Latin text in Helvetica (a base-14 font, nothing embedded), written with a correct
// cross-reference table.
std::string pdf_document(Rng& rng) {
  static const char* const words[] = {"duplicate", "report",  "kept", "file", "text",
                                      "rule",      "content", "the",  "of",   "and"};
  // Object n of the PDF sits at index n - 1. Object 2, the page tree, stays blank until the page
  // numbers are known; 3 is the font the pages refer to.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string kids;
  for (int p = 0; p < kPdfPages; ++p) {
    // Text starts at y = 800 and steps down 12 points a line, so the sixtieth line is at 800 - 59
    // * 12 = 92, still on the page.
    std::string content = "BT /F1 10 Tf 12 TL 50 800 Td\n";
    for (int line = 0; line < 60; ++line) {
      content += "(";
      for (int w = 0; w < 12; ++w) content += std::string(words[rng.below(10)]) + " ";
      content += ") Tj T*\n";
    }
    content += "ET";
    // A page takes the next free number and its content stream the one after: 4 with 5, then 6
    // with 7. The two pushes must keep this order.
    const std::size_t page = objects.size() + 1;
    objects.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(page + 1) + " 0 R >>");
    // Length counts the content alone, without the line break before endstream.
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                      "\nendstream");
    kids += std::to_string(page) + " 0 R ";
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPdfPages) + " >>";
  std::string out = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    // Taken before the object is appended: the header is 9 bytes long, so object 1 starts at
    // offset 9.
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = out.size();
  // The count includes the free entry 0: 20 pages make 3 + 2 * 20 = 43 objects, hence 44 here and
  // in /Size.
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const auto offset : offsets) {
    char entry[32];
    // An entry must be exactly 20 bytes, including the space before the newline, since readers
    // compute an entry's position from its number.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Runs a program with an argument vector (no shell), its output sent to /dev/null.
void run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn; the list has to end in a null
  // pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Applied in the child, so the benchmark's own output is untouched and a tool's error messages
  // still show.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error code. The actions are destroyed first, so this throw doesn't
  // leak them.
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  // Death by a signal or a nonzero status is an error, or else an early exit would be timed as a
  // quick run.
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(args[0] + " failed");
  }
}

// Returns the shortest wall time of kRounds runs, so a round slowed by a cold cache or other load
// drops out if another was faster.
double best_seconds(const std::function<void()>& work) {
  double best = 1e100;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

void extract_all(const std::vector<std::string>& files) {
  for (const auto& f : files) {
    // The text is dropped, but the result is checked so that a file yielding none can't count as
    // fast.
    if (!dedup::doctext::extract_text(f)) throw std::runtime_error("no text from " + f);
  }
}

// Serves as a floor for the DOCX time: it unpacks the part that holds the text and throws the
// bytes away, with no XML parsing.
void inflate_document_parts(const std::vector<std::string>& files) {
  std::vector<char> buffer(1 << 16);
  for (const auto& f : files) {
    int error = 0;
    zip_t* archive = zip_open(f.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) throw std::runtime_error("cannot open " + f);
    zip_file_t* part = zip_fopen(archive, "word/document.xml", 0);
    if (part != nullptr) {
      // zip_fread returns 0 at the end and a negative number on error, and both end the loop.
      while (zip_fread(part, buffer.data(), buffer.size()) > 0) {
      }
      zip_fclose(part);
    }
    // Nothing was changed, so the archive is released without a write.
    zip_discard(archive);
  }
}

std::uint64_t total_bytes(const std::vector<std::string>& files) {
  std::uint64_t n = 0;
  for (const auto& f : files) n += fs::file_size(f);
  return n;
}

// The ratio is ours over the baseline, so less is better: 0.5 s against 2 s prints 0.25. The goal
// is printed, not compared.
void report(const char* what, double ours, double base, const char* base_name, const char* goal) {
  std::printf("%-10s ours %8.3f s   %-22s %8.3f s   time ratio %.2f  (goal: %s)\n", what, ours,
              base_name, base, ours / base, goal);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "bench_extract";
    fs::create_directories(dir);
    Rng rng(42);

    std::vector<std::string> utf8_files, gbk_files, docx_files, pdf_files;
    for (int i = 0; i < kTxtFiles; ++i) {
      const std::string n = std::to_string(i);
      gbk_files.push_back((dir / ("g" + n + ".txt")).string());
      write_file(gbk_files.back(), gbk_text(rng));
      // The UTF-8 corpus is the extractor's own output for the GBK file, so both sets carry the
      // same text.
      const auto utf8 = dedup::doctext::extract_text_txt(gbk_files.back());
      if (!utf8) throw std::runtime_error("GBK corpus unreadable");
      utf8_files.push_back((dir / ("u" + n + ".txt")).string());
      write_file(utf8_files.back(), *utf8);
    }
    for (int i = 0; i < kDocxFiles; ++i) {
      docx_files.push_back((dir / ("d" + std::to_string(i) + ".docx")).string());
      write_docx(docx_files.back(), docx_document(rng));
    }
    for (int i = 0; i < kPdfFiles; ++i) {
      pdf_files.push_back((dir / ("p" + std::to_string(i) + ".pdf")).string());
      write_file(pdf_files.back(), pdf_document(rng));
    }
    std::printf(
        "corpus in %s: %d UTF-8 + %d GBK TXT (%.1f + %.1f MB), %d DOCX (%.1f MB), "
        "%d PDF of %d pages (%.1f MB)\n",
        dir.c_str(), kTxtFiles, kTxtFiles, total_bytes(utf8_files) / 1e6,
        total_bytes(gbk_files) / 1e6, kDocxFiles, total_bytes(docx_files) / 1e6, kPdfFiles,
        kPdfPages, total_bytes(pdf_files) / 1e6);

    // Takes the head by value and extends that copy; the long argument lists are built outside the
    // timed calls.
    const auto with_files = [](std::vector<std::string> head, const std::vector<std::string>& f) {
      head.insert(head.end(), f.begin(), f.end());
      return head;
    };
    const double utf8_ours = best_seconds([&] { extract_all(utf8_files); });
    const auto iconv_utf8 = with_files({"iconv", "-f", "UTF-8", "-t", "UTF-8"}, utf8_files);
    const double utf8_base = best_seconds([&] { run_program(iconv_utf8); });
    report("TXT UTF-8", utf8_ours, utf8_base, "iconv UTF-8", "<= 1");
    const double gbk_ours = best_seconds([&] { extract_all(gbk_files); });
    const auto iconv_gbk = with_files({"iconv", "-f", "GBK", "-t", "UTF-8"}, gbk_files);
    const double gbk_base = best_seconds([&] { run_program(iconv_gbk); });
    report("TXT GBK", gbk_ours, gbk_base, "iconv GBK", "<= 1");

    const double docx_ours = best_seconds([&] { extract_all(docx_files); });
    const double docx_inflate = best_seconds([&] { inflate_document_parts(docx_files); });
    report("DOCX", docx_ours, docx_inflate, "inflate only", "<= 2");
    // The paths come in as arguments, so starting the interpreter and importing docx are paid once
    // for all 1000 files.
    const std::string python =
        "import sys, docx\n"
        "for p in sys.argv[1:]:\n"
        "    d = docx.Document(p)\n"
        "    lines = [q.text for q in d.paragraphs]\n"
        "    lines += ['\\t'.join(c.text for c in r.cells) for t in d.tables for r in t.rows]\n"
        "    sys.stdout.write('\\n'.join(lines))\n";
    const auto python_args = with_files({"/usr/bin/python3", "-c", python}, docx_files);
    const auto start = Clock::now();
    run_program(python_args);  // once: it is the slow side
    const double docx_python = std::chrono::duration<double>(Clock::now() - start).count();
    // Turned round against report: Python's time over ours, so more is better. With 0.5 s and 10 s
    // it prints 2000 and 100 files/s and a ratio of 20.
    std::printf(
        "%-10s ours %8.1f files/s   python-docx %8.1f files/s   speed ratio %.1f  "
        "(goal: >= 10)\n",
        "DOCX", kDocxFiles / docx_ours, kDocxFiles / docx_python, docx_python / docx_ours);

    const double pdf_ours = best_seconds([&] { extract_all(pdf_files); });
    const double pdf_base = best_seconds([&] {
      // One process per file, so the baseline includes 40 program starts a round.
      for (const auto& f : pdf_files) run_program({"pdftotext", f, "-"});
    });
    report("PDF", pdf_ours, pdf_base, "pdftotext", "<= 1.2");
    fs::remove_all(dir);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_extract: %s\n", e.what());
    return 1;
  }
}
