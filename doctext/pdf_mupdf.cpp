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

// Appends the text of page `index` to `out` and answers 1; a page that fails adds nothing and
// answers 0.
int append_page_text(fz_context* ctx, fz_document* doc, int index, fz_buffer* out) {
  fz_page* volatile page = nullptr;
  volatile int ok = 0;
  fz_stext_page* volatile text = nullptr;
  fz_buffer* volatile page_text = nullptr;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    text = fz_new_stext_page_from_page(ctx, page, nullptr);
    page_text = fz_new_buffer_from_stext_page(ctx, text);
    // fz_append_buffer grows `out` before it copies, so a failure leaves `out` as it was.
    fz_append_buffer(ctx, out, page_text);
    ok = 1;
  }
  fz_always(ctx) {
    fz_drop_buffer(ctx, page_text);
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) { ok = 0; }
  return ok;
}

// The text of every page joined by line feeds, or null when the document cannot be opened, needs
// a password, or not one of its pages can be read (a damaged file that MuPDF's repair turns into
// an empty shell). A failing page among readable ones counts as empty text. The caller drops the
// buffer.
fz_buffer* document_text(fz_context* ctx, const char* path, const unsigned char* data,
                         std::size_t size) {
  fz_stream* volatile stream = nullptr;
  pdf_document* volatile doc = nullptr;
  fz_buffer* volatile out = nullptr;
  volatile int ok = 0;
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
    const int pages = std::min(fz_count_pages(ctx, as_document(doc)), pdf_xref_len(ctx, doc));
    out = fz_new_buffer(ctx, 4096);
    int readable = 0;
    for (int i = 0; i < pages; ++i) {
      if (i > 0) fz_append_byte(ctx, out, '\n');
      readable += append_page_text(ctx, as_document(doc), i, out);
    }
    ok = readable > 0 ? 1 : 0;
  }
  fz_always(ctx) {
    fz_drop_document(ctx, as_document(doc));
    fz_drop_stream(ctx, stream);
  }
  fz_catch(ctx) { ok = 0; }
  if (!ok) {
    fz_drop_buffer(ctx, out);
    return nullptr;
  }
  return out;
}

}  // namespace

bool has_page_wise_reader() noexcept { return true; }

std::optional<std::string> pdf_text_mupdf(const PdfInput& input) noexcept {
  try {
    // One context per extraction: contexts made apart share nothing, so two threads may extract
    // at once without MuPDF's locking callbacks.
    const std::unique_ptr<fz_context, ContextDropper> ctx(
        fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT));
    if (!ctx) return std::nullopt;
    fz_set_warning_callback(ctx.get(), ignore_mupdf_message, nullptr);
    fz_set_error_callback(ctx.get(), ignore_mupdf_message, nullptr);
    fz_buffer* text = document_text(
        ctx.get(), input.path != nullptr ? input.path->c_str() : nullptr,
        reinterpret_cast<const unsigned char*>(input.bytes.data()), input.bytes.size());
    if (text == nullptr) return std::nullopt;
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx.get(), text, &data);
    std::optional<std::string> result;
    try {
      result.emplace(reinterpret_cast<const char*>(data), size);
    } catch (const std::exception&) {
      result.reset();
    }
    fz_drop_buffer(ctx.get(), text);
    return result;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
