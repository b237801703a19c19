// Whole-document PDF text through Poppler's C++ interface.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "doctext/pdf_backends.h"

namespace dedup::doctext {
namespace {

void ignore_poppler_message(const std::string& /*message*/, void* /*closure*/) {}

/// The smallest well-formed PDF: one empty page, with a cross-reference table that matches it.
std::string one_empty_page_pdf() {
  const char* const objects[] = {"<</Type/Catalog/Pages 2 0 R>>",
                                 "<</Type/Pages/Kids[3 0 R]/Count 1>>",
                                 "<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>"};
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 4\n0000000000 65535 f \n";
  for (int i = 0; i < 3; ++i) {
    char entry[24];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref_offset = pdf.size();
  return pdf + xref + "trailer\n<</Size 4/Root 1 0 R>>\nstartxref\n" + std::to_string(xref_offset) +
         "\n%%EOF\n";
}

/// Sets Poppler up once: silent, and with one document held open for the rest of the program.
/// Poppler builds its shared tables (character names, font metrics) when the first document opens
/// and frees them when the last one closes. Files read one after another would rebuild them for
/// each file, which took twice as long as extracting a typical small PDF itself. The held document
/// is never closed, so no thread still extracting at exit can outlive the tables.
bool set_up_poppler() {
  static const bool held = [] {
    // Poppler writes its parse complaints to standard error unless told otherwise; the extractors
    // report nothing.
    poppler::set_debug_error_function(ignore_poppler_message, nullptr);
    static const std::string bytes = one_empty_page_pdf();
    const poppler::document* const holder =
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size()));
    return holder != nullptr && holder->pages() == 1;
  }();
  return held;
}

std::unique_ptr<poppler::document> open_document(const PdfInput& input) {
  if (input.path != nullptr) {
    return std::unique_ptr<poppler::document>(poppler::document::load_from_file(*input.path));
  }
  if (input.bytes.size() > static_cast<std::size_t>(INT_MAX)) return nullptr;
  return std::unique_ptr<poppler::document>(poppler::document::load_from_raw_data(
      input.bytes.data(), static_cast<int>(input.bytes.size())));
}

}  // namespace

bool poppler_tables_held() noexcept {
  try {
    return set_up_poppler();
  } catch (const std::exception&) {
    return false;
  }
}

bool pdf_text_poppler(const PdfInput& input, TextSink& sink) noexcept {
  try {
    set_up_poppler();
    const auto doc = open_document(input);
    // A locked document would need a password; it is never asked for.
    if (!doc || doc->is_locked()) return false;
    const int pages = doc->pages();
    if (pages <= 0) return false;  // a PDF has at least one page; this one did not parse
    for (int i = 0; i < pages; ++i) {
      if (i > 0) sink.append("\n");
      const std::unique_ptr<poppler::page> page(doc->create_page(i));
      // A page Poppler cannot build (a broken or looping page tree) means it could not parse the
      // document; the page-wise reader then decides page by page.
      if (!page) return false;
      const auto utf8 =
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      std::size_t size = utf8.size();
      // Poppler ends each page with a form feed; pages are joined by line feeds here instead.
      if (size > 0 && utf8[size - 1] == '\f') --size;
      sink.append(std::string_view(utf8.data(), size));
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> pdf_text_poppler(const PdfInput& input) noexcept {
  try {
    StringSink sink;
    if (!pdf_text_poppler(input, sink)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
