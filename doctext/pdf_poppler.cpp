// Whole-document PDF text through Poppler's C++ interface.
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>

#include "doctext/pdf_backends.h"

namespace dedup::doctext {
namespace {

void ignore_poppler_message(const std::string& /*message*/, void* /*closure*/) {}

// Poppler writes its parse complaints to standard error unless told otherwise; the extractors
// report nothing.
void silence_poppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function(ignore_poppler_message, nullptr); });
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

std::optional<std::string> pdf_text_poppler(const PdfInput& input) noexcept {
  try {
    silence_poppler();
    const auto doc = open_document(input);
    // A locked document would need a password; it is never asked for.
    if (!doc || doc->is_locked()) return std::nullopt;
    const int pages = doc->pages();
    if (pages <= 0) return std::nullopt;  // a PDF has at least one page; this one did not parse
    std::string out;
    for (int i = 0; i < pages; ++i) {
      if (i > 0) out.push_back('\n');
      const std::unique_ptr<poppler::page> page(doc->create_page(i));
      // A page Poppler cannot build (a broken or looping page tree) means it could not parse the
      // document; the page-wise reader then decides page by page.
      if (!page) return std::nullopt;
      const auto utf8 =
          page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
      std::size_t size = utf8.size();
      // Poppler ends each page with a form feed; pages are joined by line feeds here instead.
      if (size > 0 && utf8[size - 1] == '\f') --size;
      out.append(utf8.data(), size);
    }
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
