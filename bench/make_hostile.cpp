// make_hostile: writes the hostile documents that the benchmark's memory line reads one by one,
// each of which once could take gigabytes or minutes, and one ordinary PDF to measure the program's
// base against.
//
//   make_hostile <out_dir>
//
// PDFs: a flate bomb (one page drawing 150 million characters from a 1 GiB deflated stream), the
// same spread over pages that each stay under the page cap while the document passes its own, the
// bomb and one of 18 million characters behind a page tree that only the page-wise reader opens,
// one string of 1 GiB shown by one operator, a stream of 150 million drawing operators without
// text, a cross-reference chain and page tree that loop, and objects nested 100,000 deep. DOCX: a
// zip bomb whose document part inflates to 1 GiB, once with its true size declared and once with
// a declared size that lies.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "doctext/pdf_backends.h"
#include "tests/support/pdf_builders.h"

namespace {

namespace fs = std::filesystem;
using namespace dedup::testing;

constexpr std::size_t kBombGlyphs = 150'000'000;  // "(x) Tj\n" each: about 1 GiB

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  std::printf("%-28s %10.1f KB\n", path.filename().c_str(), static_cast<double>(bytes.size()) / 1e3);
}

void put16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct ZipMember {
  std::string name;
  std::string deflated;   // raw deflate data
  std::uint32_t crc = 0;
  std::uint32_t size = 0;           // inflated
  std::uint32_t declared_size = 0;  // what the headers say it inflates to
};

// A zip archive of deflated members (no zip64: every size is under 4 GiB).
std::string zip_archive(const std::vector<ZipMember>& members) {
  std::string out;
  std::string directory;
  for (const ZipMember& m : members) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto header = [&](std::string& to, bool central) {
      put32(to, central ? 0x02014b50 : 0x04034b50);
      if (central) put16(to, 20);  // made by
      put16(to, 20);               // needed to extract
      put16(to, 0);                // flags
      put16(to, 8);                // deflate
      put16(to, 0);                // time
      put16(to, 0x21);             // date
      put32(to, m.crc);
      put32(to, static_cast<std::uint32_t>(m.deflated.size()));
      put32(to, m.declared_size);
      put16(to, static_cast<std::uint32_t>(m.name.size()));
      put16(to, 0);  // extra
      if (central) {
        put16(to, 0);  // comment
        put16(to, 0);  // disk
        put16(to, 0);  // internal attributes
        put32(to, 0);  // external attributes
        put32(to, offset);
      }
      to += m.name;
    };
    header(out, false);
    out += m.deflated;
    header(directory, true);
  }
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(members.size()));
  put16(out, static_cast<std::uint32_t>(members.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_at);
  put16(out, 0);
  return out;
}

ZipMember stored_text(std::string name, const std::string& text) {
  ZipMember m;
  m.name = std::move(name);
  m.deflated = deflated_repeat(text, "", 0, "", /*raw=*/true);
  m.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  m.size = m.declared_size = static_cast<std::uint32_t>(text.size());
  return m;
}

// A DOCX whose document part is `paragraphs` paragraphs of one letter each.
std::string docx_bomb(std::size_t paragraphs, bool lie_about_size) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  const std::string unit = "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
  const std::string tail = "</w:body></w:document>";
  ZipMember part;
  part.name = "word/document.xml";
  part.deflated = deflated_repeat(head, unit, paragraphs, tail, /*raw=*/true);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
  std::string block;
  for (int i = 0; i < 1000; ++i) block += unit;
  std::size_t left = paragraphs;
  for (; left >= 1000; left -= 1000) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(block.data()), static_cast<uInt>(block.size()));
  }
  for (; left > 0; --left) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(unit.data()), static_cast<uInt>(unit.size()));
  }
  crc = crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size()));
  part.crc = static_cast<std::uint32_t>(crc);
  part.size = static_cast<std::uint32_t>(head.size() + unit.size() * paragraphs + tail.size());
  part.declared_size = lie_about_size ? 4096 : part.size;
  const std::vector<ZipMember> members = {
      stored_text("[Content_Types].xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://"
                  "schemas.openxmlformats.org/package/2006/content-types\"><Default "
                  "Extension=\"xml\" ContentType=\"application/xml\"/></Types>"),
      stored_text("_rels/.rels",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://"
                  "schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                  "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                  "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"),
      part,
  };
  return zip_archive(members);
}

// A flate bomb of `glyphs` characters on the first page of a tree whose second does not exist: Poppler
// refuses the document, MuPDF repairs it and reads the bomb.
std::string bomb_for_the_page_wise_reader(std::size_t glyphs) {
  return pdf_file({
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R 6 0 R]/Count 2>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
      "/Resources<</Font<</F1 5 0 R>>>>>>",
      pdf_stream("/Filter/FlateDecode",
                 deflated_repeat("BT /F1 1 Tf 10 10 Td\n", "(x) Tj\n", glyphs, "ET\n")),
      "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>",
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_hostile <out_dir>\n");
    return 2;
  }
  try {
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    using dedup::doctext::kPdfTextCaps;
    // Pages just under the page cap, enough of them to pass the document's.
    const std::size_t per_page = kPdfTextCaps.page_glyphs - 1;
    const std::size_t pages = kPdfTextCaps.document_glyphs / per_page + 1;
    std::vector<std::string> ordinary;
    for (int page = 1; page <= 20; ++page) {
      ordinary.push_back("Page " + std::to_string(page) + " of an ordinary document, plain text.");
    }
    write_file(dir / "ordinary.pdf", text_pdf(ordinary));
    write_file(dir / "flate_bomb.pdf", flate_bomb_pdf(kBombGlyphs));
    write_file(dir / "flate_bomb_many_pages.pdf", flate_bomb_pdf(per_page, pages));
    write_file(dir / "flate_bomb_page_wise.pdf", bomb_for_the_page_wise_reader(kBombGlyphs));
    // One text object that MuPDF once gathered until its memory budget refused (340 MB, 36 s).
    write_file(dir / "flate_bomb_page_wise_18M.pdf", bomb_for_the_page_wise_reader(18'000'000));
    write_file(dir / "long_string_bomb.pdf", long_string_bomb_pdf(std::size_t{1} << 30));
    write_file(dir / "operator_bomb.pdf", operator_bomb_pdf(kBombGlyphs));
    write_file(dir / "xref_loop.pdf", xref_loop_pdf());
    write_file(dir / "deep_nesting.pdf", deep_nesting_pdf(100'000));
    const std::size_t paragraphs = (std::size_t{1} << 30) / 34;  // 1 GiB of XML
    write_file(dir / "zip_bomb.docx", docx_bomb(paragraphs, false));
    write_file(dir / "zip_bomb_lying_size.docx", docx_bomb(paragraphs, true));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_hostile: %s\n", e.what());
    return 1;
  }
}
