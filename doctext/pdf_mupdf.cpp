// Page-wise PDF text through MuPDF: a small C island. MuPDF signals errors with fz_try/fz_catch
// (setjmp/longjmp), so inside those blocks there are only C types, locals changed in a try block
// are volatile, and nothing returns or jumps out of a try block; C++ acts on the outcome after.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "doctext/pdf_backends.h"
#include "doctext/pdf_content_scan.h"

namespace dedup::doctext {
namespace {

void ignore_mupdf_message(void* /*user*/, const char* /*message*/) {}

// pdf_document begins with its fz_document, as in MuPDF's own casts; null stays null.
fz_document* as_document(pdf_document* doc) { return reinterpret_cast<fz_document*>(doc); }

struct ContextDropper {
  void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};

/// Every allocation of one extraction's context, counted against kMuPdfMemoryBudget: the backstop
/// for what the counts made before a page is interpreted do not see (images, fonts, forms). A
/// refused allocation also marks the page's cookie aborted, which MuPDF looks at between the
/// parts of a page (its content, its annotations), and the page's text is then not made.
struct MemoryBudget {
  std::size_t limit;
  std::size_t used = 0;
  bool exceeded = false;
  fz_cookie* cookie = nullptr;  // the page being interpreted, if any
};

// Each block starts with its size, in a header that keeps the block's alignment.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

void* refuse(MemoryBudget* budget) {
  budget->exceeded = true;
  if (budget->cookie != nullptr) budget->cookie->abort = 1;
  return nullptr;
}

std::size_t block_size(unsigned char* block) {
  std::size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  return size;
}

void* budget_malloc(void* user, std::size_t size) {
  auto* budget = static_cast<MemoryBudget*>(user);
  if (size > budget->limit - budget->used) return refuse(budget);
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHeader));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used += size;
  return block + kBlockHeader;
}

void budget_free(void* user, void* ptr) {
  if (ptr == nullptr) return;
  auto* budget = static_cast<MemoryBudget*>(user);
  unsigned char* block = static_cast<unsigned char*>(ptr) - kBlockHeader;
  budget->used -= block_size(block);
  std::free(block);
}

void* budget_realloc(void* user, void* old, std::size_t size) {
  if (old == nullptr) return budget_malloc(user, size);
  if (size == 0) {
    budget_free(user, old);
    return nullptr;
  }
  auto* budget = static_cast<MemoryBudget*>(user);
  unsigned char* block = static_cast<unsigned char*>(old) - kBlockHeader;
  const std::size_t old_size = block_size(block);
  if (size > old_size && size - old_size > budget->limit - budget->used) return refuse(budget);
  auto* moved = static_cast<unsigned char*>(std::realloc(block, size + kBlockHeader));
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, &size, sizeof size);
  budget->used = budget->used - old_size + size;
  return moved + kBlockHeader;
}

/// MuPDF's cache of decoded objects stays well inside the budget, so that it is emptied long
/// before an allocation is refused.
constexpr std::size_t kMuPdfStore = std::size_t{32} << 20;

/// A device that only counts the characters a page draws, visible or not, and marks the page's
/// cookie aborted once they pass `limit`. A C struct that starts with its fz_device, as MuPDF's
/// own devices do.
struct GlyphCounter {
  fz_device base;
  std::size_t glyphs;
  std::size_t limit;
  fz_cookie* cookie;
};

void count_glyphs(fz_device* dev, const fz_text* text) {
  auto* counter = reinterpret_cast<GlyphCounter*>(dev);
  for (const fz_text_span* span = text->head; span != nullptr; span = span->next) {
    counter->glyphs += static_cast<std::size_t>(std::max(span->len, 0));
  }
  if (counter->glyphs > counter->limit) counter->cookie->abort = 1;
}

void count_fill_text(fz_context* /*ctx*/, fz_device* dev, const fz_text* text, fz_matrix /*ctm*/,
                     fz_colorspace* /*cs*/, const float* /*color*/, float /*alpha*/,
                     fz_color_params /*params*/) {
  count_glyphs(dev, text);
}
void count_stroke_text(fz_context* /*ctx*/, fz_device* dev, const fz_text* text,
                       const fz_stroke_state* /*stroke*/, fz_matrix /*ctm*/, fz_colorspace* /*cs*/,
                       const float* /*color*/, float /*alpha*/, fz_color_params /*params*/) {
  count_glyphs(dev, text);
}
void count_clip_text(fz_context* /*ctx*/, fz_device* dev, const fz_text* text, fz_matrix /*ctm*/,
                     fz_rect /*scissor*/) {
  count_glyphs(dev, text);
}
void count_clip_stroke_text(fz_context* /*ctx*/, fz_device* dev, const fz_text* text,
                            const fz_stroke_state* /*stroke*/, fz_matrix /*ctm*/,
                            fz_rect /*scissor*/) {
  count_glyphs(dev, text);
}
void count_ignore_text(fz_context* /*ctx*/, fz_device* dev, const fz_text* text,
                       fz_matrix /*ctm*/) {
  count_glyphs(dev, text);
}

// Throws through MuPDF (fz_throw) when it cannot be made; the caller drops it.
fz_device* new_glyph_counter(fz_context* ctx, std::size_t limit, fz_cookie* cookie) {
  fz_device* dev = fz_new_device_of_size(ctx, static_cast<int>(sizeof(GlyphCounter)));
  auto* counter = reinterpret_cast<GlyphCounter*>(dev);
  counter->glyphs = 0;
  counter->limit = limit;
  counter->cookie = cookie;
  dev->fill_text = count_fill_text;
  dev->stroke_text = count_stroke_text;
  dev->clip_text = count_clip_text;
  dev->clip_stroke_text = count_clip_stroke_text;
  dev->ignore_text = count_ignore_text;
  return dev;
}

// Feeds page `index`'s content streams to `scan` until it passes either limit; what a page that
// cannot be looked up or decoded holds counts as what was read of it.
void scan_content(fz_context* ctx, pdf_document* doc, int index, std::size_t operator_limit,
                  std::size_t string_limit, PdfContentScan* scan) {
  fz_stream* volatile stream = nullptr;
  unsigned char block[1 << 14];
  fz_try(ctx) {
    pdf_obj* contents = pdf_dict_get(ctx, pdf_lookup_page_obj(ctx, doc, index), PDF_NAME(Contents));
    const bool array = pdf_is_array(ctx, contents);
    const int parts = array ? pdf_array_len(ctx, contents) : 1;
    for (int i = 0; i < parts; ++i) {
      pdf_obj* part = array ? pdf_array_get(ctx, contents, i) : contents;
      if (!pdf_is_stream(ctx, part)) continue;
      stream = pdf_open_stream(ctx, part);
      while (scan->operators() <= operator_limit && scan->string_bytes() <= string_limit) {
        const std::size_t got = fz_read(ctx, stream, block, sizeof block);
        if (got == 0) break;
        scan->feed(std::string_view(reinterpret_cast<const char*>(block), got));
      }
      scan->finish();
      fz_drop_stream(ctx, stream);
      stream = nullptr;
    }
  }
  fz_always(ctx) { fz_drop_stream(ctx, stream); }
  fz_catch(ctx) {}
}

// The text of page `index`, or null when the page fails. The page's characters are counted first,
// on a device that keeps nothing: `*glyphs` over `glyph_limit` means the page was not read
// further and no text is made. The caller drops the buffer.
fz_buffer* page_text(fz_context* ctx, fz_document* doc, int index, std::size_t glyph_limit,
                     fz_cookie* cookie, std::size_t* glyphs) {
  fz_page* volatile page = nullptr;
  fz_device* volatile counter = nullptr;
  fz_stext_page* volatile text = nullptr;
  fz_buffer* volatile out = nullptr;
  volatile std::size_t counted = 0;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    counter = new_glyph_counter(ctx, glyph_limit, cookie);
    fz_run_page(ctx, page, counter, fz_identity, cookie);
    fz_close_device(ctx, counter);
    counted = reinterpret_cast<GlyphCounter*>(counter)->glyphs;
    if (counted <= glyph_limit && cookie->abort == 0) {
      text = fz_new_stext_page_from_page(ctx, page, nullptr);
      out = fz_new_buffer_from_stext_page(ctx, text);
    }
  }
  fz_always(ctx) {
    if (counter != nullptr) counted = reinterpret_cast<GlyphCounter*>(counter)->glyphs;
    fz_drop_device(ctx, counter);
    fz_drop_stext_page(ctx, text);
    fz_drop_page(ctx, page);
  }
  fz_catch(ctx) {
    fz_drop_buffer(ctx, out);
    out = nullptr;
  }
  *glyphs = counted;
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

PdfRead pdf_text_mupdf(const PdfInput& input, TextSink& sink, const PdfTextCaps& caps) noexcept {
  try {
    // One context per extraction: contexts made apart share nothing, so two threads may extract
    // at once without MuPDF's locking callbacks. The budget outlives the context that draws on it.
    MemoryBudget budget{kMuPdfMemoryBudget};
    const fz_alloc_context alloc{&budget, budget_malloc, budget_realloc, budget_free};
    const std::unique_ptr<fz_context, ContextDropper> ctx(
        fz_new_context(&alloc, nullptr, kMuPdfStore));
    if (!ctx) return PdfRead::unreadable;
    fz_set_warning_callback(ctx.get(), ignore_mupdf_message, nullptr);
    fz_set_error_callback(ctx.get(), ignore_mupdf_message, nullptr);
    int pages = 0;
    const std::unique_ptr<pdf_document, DocumentDropper> doc(
        open_pdf(ctx.get(), input.path != nullptr ? input.path->c_str() : nullptr,
                 reinterpret_cast<const unsigned char*>(input.bytes.data()), input.bytes.size(),
                 &pages),
        DocumentDropper{ctx.get()});
    if (budget.exceeded) return PdfRead::over_cap;
    if (!doc) return PdfRead::unreadable;
    // Page by page into the sink: a failing page counts as empty text, but not one readable page
    // (a damaged file that MuPDF's repair turns into an empty shell) is no document.
    int readable = 0;
    std::size_t document_glyphs = 0;
    std::size_t document_operators = 0;
    for (int i = 0; i < pages; ++i) {
      if (i > 0) sink.append("\n");
      // What is read stays within both caps, so what is left of them never goes below zero.
      const std::size_t limit = std::min(caps.page_glyphs, caps.document_glyphs - document_glyphs);
      // The page's content, counted before it is interpreted, as Poppler counts it: a character
      // takes one string byte or two, so a page within twice its character cap in bytes gathers
      // no more than that many characters before the count of characters drawn decides.
      const std::size_t operator_limit =
          std::min(caps.page_operators, caps.document_operators - document_operators);
      const std::size_t string_limit = limit > SIZE_MAX / 2 ? limit : 2 * limit;
      PdfContentScan content;
      scan_content(ctx.get(), doc.get(), i, operator_limit, string_limit, &content);
      if (content.operators() > operator_limit || content.string_bytes() > string_limit) {
        return PdfRead::over_cap;
      }
      document_operators += content.operators();
      fz_cookie cookie{};
      budget.cookie = &cookie;
      std::size_t glyphs = 0;
      const std::unique_ptr<fz_buffer, BufferDropper> text(
          page_text(ctx.get(), as_document(doc.get()), i, limit, &cookie, &glyphs),
          BufferDropper{ctx.get()});
      budget.cookie = nullptr;
      if (glyphs > limit || budget.exceeded) return PdfRead::over_cap;
      document_glyphs += glyphs;
      if (!text) continue;
      ++readable;
      unsigned char* data = nullptr;
      const std::size_t size = fz_buffer_storage(ctx.get(), text.get(), &data);
      sink.append(std::string_view(reinterpret_cast<const char*>(data), size));
    }
    return readable > 0 ? PdfRead::text : PdfRead::unreadable;
  } catch (const std::exception&) {
    return PdfRead::unreadable;
  }
}

std::optional<std::string> pdf_text_mupdf(const PdfInput& input, const PdfTextCaps& caps) noexcept {
  try {
    StringSink sink;
    if (pdf_text_mupdf(input, sink, caps) != PdfRead::text) return std::nullopt;
    return std::move(sink.text());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace dedup::doctext
