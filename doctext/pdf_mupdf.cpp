// Page-wise PDF text through MuPDF: a small C island. MuPDF signals errors with fz_try/fz_catch
// (setjmp/longjmp), so inside those blocks there are only C types, locals changed in a try block
// are volatile, and nothing returns or jumps out of a try block; C++ acts on the outcome after.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <memory>

#include "doctext/pdf_backends.h"

namespace dedup::doctext {
namespace {

void ignore_mupdf_message(void* /*user*/, const char* /*message*/) {}

// pdf_document begins with its fz_document, as in MuPDF's own casts; null stays null.
fz_document* as_document(pdf_document* doc) { return reinterpret_cast<fz_document*>(doc); }

struct ContextDropper {
  void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};

// The text of page `index`, or null when the page fails. The caller drops the buffer.
fz_buffer* page_text(fz_context* ctx, fz_document* doc, int index) {
  fz_page* volatile page = nullptr;
  fz_stext_page* volatile text = nullptr;
  fz_buffer* volatile out = nullptr;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    text = fz_new_stext_page_from_page(ctx, page, nullptr);
    out = fz_new_buffer_from_stext_page(ctx, text);
  }
  fz_always(ctx) {
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, out);
    out = nullptr;
  }
  return out;
}

// The document, or null when it cannot be opened or needs a password; with its number of pages
// worth reading. The caller drops it.
pdf_document* open_pdf(fz_context* ctx, const char* path, const unsigned char* data,
                       std::size_t size, int* pages) {
  fz_stream* volatile stream = nullptr;
  pdf_document* volatile doc = nullptr;
  volatile int count = 0;
  fz_try(ctx) {
    if (path != nullptr) {
      doc = pdf_open_document(ctx, path);
    } else {
      stream = fz_open_memory(ctx, data, size);
      doc = pdf_open_document_with_stream(ctx, stream);
    }
    if (fz_needs_password(ctx, as_document(doc)))
      fz_throw(ctx, FZ_ERROR_GENERIC, "needs a password");
    // Every page is an object of its own, so a page count beyond the number of objects is a lie
    // of a damaged page tree; walking it would take ages on pages that all fail.
    count = std::min(fz_count_pages(ctx, as_document(doc)), pdf_xref_len(ctx, doc));
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) {
    fz_drop_document(ctx, as_document(doc));
    doc = nullptr;
  }
  *pages = count;
  return doc;
}

struct DocumentDropper {
  fz_context* ctx;
  void operator()(pdf_document* doc) const noexcept { fz_drop_document(ctx, as_document(doc)); }
};
struct BufferDropper {
  fz_context* ctx;
  void operator()(fz_buffer* buffer) const noexcept { fz_drop_buffer(ctx, buffer); }
};

}  // namespace

bool has_page_wise_reader() noexcept { return true; }

bool pdf_text_mupdf(const PdfInput& input, TextSink& sink) noexcept {
  try {
    // One context per extraction: contexts made apart share nothing, so two threads may extract
    // at once without MuPDF's locking callbacks.
    const std::unique_ptr<fz_context, ContextDropper> ctx(
        fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    if (!ctx) return false;
    fz_set_warning_callback(ctx.get(), ignore_mupdf_message, nullptr);
    fz_set_error_callback(ctx.get(), ignore_mupdf_message, nullptr);
    int pages = 0;
    const std::unique_ptr<pdf_document, DocumentDropper> doc(
        open_pdf(ctx.get(), input.path != nullptr ? input.path->c_str() : nullptr,
                 reinterpret_cast<const unsigned char*>(input.bytes.data()), input.bytes.size(),
                 &pages),
        DocumentDropper{ctx.get()});
    if (!doc) return false;
    // Page by page into the sink: a failing page counts as empty text, but not one readable page
    // (a damaged file that MuPDF's repair turns into an empty shell) is no document.
    int readable = 0;
    for (int i = 0; i < pages; ++i) {
      if (i > 0) sink.append("\n");
      const std::unique_ptr<fz_buffer, BufferDropper> text(
          page_text(ctx.get(), as_document(doc.get()), i), BufferDropper{ctx.get()});
      if (!text) continue;
      ++readable;
      unsigned char* data = nullptr;
      const std::size_t size = fz_buffer_storage(ctx.get(), text.get(), &data);
      sink.append(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    return readable > 0;
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> pdf_text_mupdf(const PdfInput& input) noexcept {
  try {
    StringSink sink;
    if (!pdf_text_mupdf(input, sink)) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
