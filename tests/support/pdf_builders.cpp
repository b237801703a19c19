// PDF fixtures written at run time: plain text pages and hostile documents.
#include "tests/support/pdf_builders.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace dedup::testing {

// Streams head, repeated units and tail through one zlib stream, so the compressor's window
// carries across blocks and only the compressed output grows with `count`. The bombs below get
// their size this way, and deflated() uses it with no units at all.
std::string deflated_repeat(std::string_view head, std::string_view unit, std::size_t count,
                            std::string_view tail, bool raw) {
  z_stream z{};
  // Negative window bits make zlib leave out its header and checksum, which gives raw deflate
  // data; 15 keeps them, as /FlateDecode expects.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, raw ? -15 : 15, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  char buffer[1 << 16];
  const auto feed = [&](std::string_view bytes, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    // Runs again while the output buffer came back full, since more may be pending. The extra call
    // may find nothing to do and return Z_BUF_ERROR, which is harmless, so only Z_STREAM_ERROR
    // counts as failure.
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      if (deflate(&z, flush) == Z_STREAM_ERROR) {
        deflateEnd(&z);
        throw std::runtime_error("deflate failed");
      }
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0 || z.avail_in > 0);
  };
  feed(head, Z_NO_FLUSH);
  std::string block;
  // Whole units that fit in 64 KiB, at least one for a longer unit. The 7-byte "(x) Tj\n" gives
  // 9362 units, so a count of 20000 is fed as 9362, 9362 and 1276. An empty unit gives 0, which
  // skips the loop below and avoids dividing by zero.
  const std::size_t per_block = unit.empty() ? 0 : std::max<std::size_t>(1, (1 << 16) / unit.size());
  for (std::size_t i = 0; i < per_block; ++i) block += unit;
  std::size_t left = count;
  while (left > 0 && per_block > 0) {
    const std::size_t n = std::min(left, per_block);
    feed(std::string_view(block).substr(0, n * unit.size()), Z_NO_FLUSH);
    left -= n;
  }
  // Needed even when the tail is empty: Z_FINISH writes out what zlib still holds and ends the
  // stream.
  feed(tail, Z_FINISH);
  deflateEnd(&z);
  return out;
}

namespace {

// A string as a PDF literal string shows it.
std::string literal(std::string_view text) {
  std::string out = "(";
  for (const char c : text) {
    // An unescaped parenthesis or backslash could end the string early or change it: a(b becomes
    // (a\(b).
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + ")";
}

constexpr const char* kHelvetica = "<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>";

// The catalogue, the page tree and one font, then a page and its content per content stream
// object given (each a whole stream object).
std::string pdf_of_pages(const std::vector<std::string>& content_objects) {
  // Object 2, the page tree, stays empty until the loop has numbered the pages. The font must stay
  // third, because each page refers to it as 3 0 R.
  std::vector<std::string> objects = {"<</Type/Catalog/Pages 2 0 R>>", "", kHelvetica};
  std::string kids;
  for (const std::string& content : content_objects) {
    // Objects count from 1, so the first page is 4 with content 5, the second 6 with content 7.
    const std::size_t page = objects.size() + 1;
    objects.push_back("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents " +
                      std::to_string(page + 1) + " 0 R/Resources<</Font<</F1 3 0 R>>>>>>");
    objects.push_back(content);
    kids += std::to_string(page) + " 0 R ";
  }
  objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count " +
               std::to_string(content_objects.size()) + ">>";
  return pdf_file(objects);
}

}  // namespace

std::string pdf_file(const std::vector<std::string>& objects) {
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t i = 0; i < objects.size(); ++i) {
    char entry[24];
    // Each entry must be exactly 20 bytes, hence the space before the newline. The offset is taken
    // before the object is appended: the first is 9, the length of the header line.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref_at = pdf.size();
  return pdf + xref + "trailer\n<</Size " + std::to_string(objects.size() + 1) +
         "/Root 1 0 R>>\nstartxref\n" + std::to_string(xref_at) + "\n%%EOF\n";
}

std::string pdf_stream(std::string_view entries, std::string_view bytes) {
  // /Length counts only `bytes`, not the newline before endstream.
  return "<<" + std::string(entries) + "/Length " + std::to_string(bytes.size()) +
         ">>\nstream\n" + std::string(bytes) + "\nendstream";
}

std::string deflated(std::string_view bytes) { return deflated_repeat(bytes, "", 0, ""); }

std::string text_pdf(const std::vector<std::string>& page_texts) {
  std::vector<std::string> contents;
  for (const std::string& text : page_texts) {
    contents.push_back(pdf_stream("", "BT /F1 12 Tf 72 700 Td " + literal(text) + " Tj ET"));
  }
  return pdf_of_pages(contents);
}

std::string flate_bomb_pdf(std::size_t glyphs_per_page, std::size_t pages,
                           std::string_view last_text) {
  // Every page alike: one stream, deflated once.
  const std::string tail = (last_text.empty() ? "" : literal(last_text) + " Tj ") + "ET\n";
  const std::string content = pdf_stream(
      "/Filter/FlateDecode",
      deflated_repeat("BT /F1 1 Tf 10 10 Td\n", "(x) Tj\n", glyphs_per_page, tail));
  // Each page gets its own copy of the compressed stream, so memory grows with `pages`.
  return pdf_of_pages(std::vector<std::string>(pages, content));
}

std::string long_string_bomb_pdf(std::size_t string_bytes) {
  // The string opens in the head and closes in the tail, so the repeated x's form a single
  // operand.
  return pdf_of_pages({pdf_stream("/Filter/FlateDecode",
                                  deflated_repeat("BT /F1 1 Tf 10 10 Td (", "x", string_bytes,
                                                  ") Tj ET\n"))});
}

std::string operator_bomb_pdf(std::size_t operators) {
  return pdf_of_pages({pdf_stream("/Filter/FlateDecode",
                                  deflated_repeat("", "0 0 m\n", operators, "BT ET\n"))});
}

std::string xref_loop_pdf() {
  const std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[2 0 R 3 0 R]/Count 2>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
      "/Resources<</Font<</F1 5 0 R>>>>>>",
      pdf_stream("", "BT /F1 12 Tf 72 700 Td (loop) Tj ET"),
      kHelvetica,
  };
  std::string pdf = pdf_file(objects);
  // The trailer names its own cross-reference section as the one before it.
  const std::size_t startxref = pdf.rfind("startxref\n");
  // Skips the 10 characters of "startxref\n" to read the table's offset as text.
  const std::string xref_at = pdf.substr(startxref + 10, pdf.find('\n', startxref + 10) -
                                                             (startxref + 10));
  // The 13 characters replaced lie behind the table, so the added /Prev shifts neither the object
  // offsets nor the startxref value.
  pdf.replace(pdf.rfind("/Root 1 0 R>>"), 13, "/Root 1 0 R/Prev " + xref_at + ">>");
  return pdf;
}

std::string deep_nesting_pdf(std::size_t depth) {
  const std::string open_arrays(depth, '[');
  const std::string close_arrays(depth, ']');
  std::string dict;
  // A depth of 2 gives <</A <</A 1>>>>.
  for (std::size_t i = 0; i < depth; ++i) dict += "<</A ";
  dict += "1";
  for (std::size_t i = 0; i < depth; ++i) dict += ">>";
  const std::vector<std::string> objects = {
      "<</Type/Catalog/Pages 2 0 R>>",
      "<</Type/Pages/Kids[3 0 R]/Count 1>>",
      "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 4 0 R"
      "/Resources<</Font<</F1 5 0 R>>/Deep " +
          open_arrays + close_arrays + "/Deeper " + dict + ">>>>",
      pdf_stream("/Filter/FlateDecode",
                 deflated("BT /F1 12 Tf 72 700 Td " + open_arrays + "(deep)" + close_arrays +
                          " TJ ET")),
      kHelvetica,
  };
  return pdf_file(objects);
}

}  // namespace dedup::testing
