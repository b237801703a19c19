// Whole-document PDF text through MuPDF's structured text, assembled into paragraphs: a small C
// island. MuPDF signals errors with fz_try/fz_catch (setjmp/longjmp), so inside those blocks there
// are only C types, locals changed in a try block are volatile, and nothing returns or jumps out
// of a try block; C++ reads the structured text after the block has ended.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>

#include "doctext/pdf_backends.h"
#include "doctext/pdf_layout.h"

namespace dedup::doctext {
namespace {

void ignore_mupdf_message(void* /*user*/, const char* /*message*/) {}

// pdf_document begins with its fz_document, as in MuPDF's own casts; null stays null.
fz_document* as_document(pdf_document* doc) { return reinterpret_cast<fz_document*>(doc); }

struct ContextDropper {
  void operator()(fz_context* ctx) const noexcept { fz_drop_context(ctx); }
};

// Opens the document and answers its page count, or null when it cannot be opened or needs a
// password. The caller drops the document (and the stream, which may be null).
pdf_document* open_document(fz_context* ctx, const char* path, const unsigned char* data,
                            std::size_t size, fz_stream** stream_out, int* pages_out) {
  fz_stream* volatile stream = nullptr;
  pdf_document* volatile doc = nullptr;
  volatile int pages = 0;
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
    pages = std::min(fz_count_pages(ctx, as_document(doc)), pdf_xref_len(ctx, doc));
  }
  fz_catch(ctx) {
    fz_drop_document(ctx, as_document(doc));
    doc = nullptr;
  }
  *stream_out = stream;
  *pages_out = pages;
  return doc;
}

// The structured text of page `index`, without the spaces MuPDF would guess from gaps (the
// assembler judges gaps itself); null when the page fails. The caller drops it.
fz_stext_page* page_text(fz_context* ctx, fz_document* doc, int index) {
  fz_page* volatile page = nullptr;
  fz_stext_page* volatile text = nullptr;
  fz_try(ctx) {
    page = fz_load_page(ctx, doc, index);
    fz_stext_options options{};
    options.flags = FZ_STEXT_INHIBIT_SPACES;
    text = fz_new_stext_page_from_page(ctx, page, &options);
  }
  fz_always(ctx) { fz_drop_page(ctx, page); }
  fz_catch(ctx) { text = nullptr; }
  return text;
}

// The characters of a structured-text page. Reading the finished structure calls nothing in MuPDF
// that could throw. A line that does not run left to right keeps its characters in drawing order
// on its own baseline, one after another.
void collect_glyphs(const fz_stext_page* text, PdfPageGlyphs& out) {
  out.glyphs.clear();
  out.height = text->mediabox.y1 - text->mediabox.y0;
  for (const fz_stext_block* block = text->first_block; block != nullptr; block = block->next) {
    if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
    for (const fz_stext_line* line = block->u.t.first_line; line != nullptr; line = line->next) {
      const bool horizontal = line->dir.x > 0.99F && std::fabs(line->dir.y) < 0.01F;
      float pen = line->bbox.x0;
      for (const fz_stext_char* ch = line->first_char; ch != nullptr; ch = ch->next) {
        PdfGlyph g;
        g.code = static_cast<char32_t>(ch->c);
        g.size = ch->size;
        if (horizontal) {
          // The origin is where the character was put; its quad can stand a few points off it
          // (seen on CJK characters of LibreOffice's exports), and slants with an oblique font,
          // so only the width of its lower edge, the advance, is used.
          g.x0 = ch->origin.x;
          g.x1 = g.x0 + (ch->quad.lr.x - ch->quad.ll.x);
          g.baseline = ch->origin.y;
        } else {
          g.x0 = pen;
          g.x1 = pen + ch->size;
          g.baseline = line->bbox.y0;
          pen = g.x1;
        }
        out.glyphs.push_back(g);
      }
    }
  }
}

/// This thread's MuPDF context, made on first use and kept for the thread's life. Contexts made
/// apart share nothing, so threads extract at once without MuPDF's locking callbacks; kept, a
/// context keeps the fonts it has built (the standard fonts most of all), which rebuilding for
/// every document took as long as reading a typical small PDF. Its store of resources is capped.
fz_context* thread_context() {
  constexpr std::size_t kStoreBytes = std::size_t{32} << 20;
  thread_local const std::unique_ptr<fz_context, ContextDropper> ctx = [] {
    std::unique_ptr<fz_context, ContextDropper> made(fz_new_context(nullptr, nullptr, kStoreBytes));
    if (made) {
      fz_set_warning_callback(made.get(), ignore_mupdf_message, nullptr);
      fz_set_error_callback(made.get(), ignore_mupdf_message, nullptr);
    }
    return made;
  }();
  return ctx.get();
}

struct StextPageDropper {
  fz_context* ctx;
  void operator()(fz_stext_page* page) const noexcept { fz_drop_stext_page(ctx, page); }
};

}  // namespace

bool pdf_text_mupdf(const PdfInput& input, TextSink& sink) noexcept {
  try {
    fz_context* const ctx = thread_context();
    if (ctx == nullptr) return false;
    fz_stream* stream = nullptr;
    int pages = 0;
    pdf_document* doc = open_document(
        ctx, input.path != nullptr ? input.path->c_str() : nullptr,
        reinterpret_cast<const unsigned char*>(input.bytes.data()), input.bytes.size(), &stream,
        &pages);
    const auto close = [&] {
      fz_drop_document(ctx, as_document(doc));
      fz_drop_stream(ctx, stream);
    };
    if (doc == nullptr) {
      close();
      return false;
    }
    bool readable = false;
    try {
      PdfTextAssembler assembler(sink);
      PdfPageGlyphs glyphs;
      for (int i = 0; i < pages; ++i) {
        // A page that fails counts as an empty page.
        const std::unique_ptr<fz_stext_page, StextPageDropper> text(
            page_text(ctx, as_document(doc), i), StextPageDropper{ctx});
        glyphs.glyphs.clear();
        if (text) {
          readable = true;
          collect_glyphs(text.get(), glyphs);
        }
        assembler.add_page(glyphs);
      }
      assembler.finish();
    } catch (const std::exception&) {
      readable = false;
    }
    close();
    // A damaged file that MuPDF's repair turns into a shell without one readable page is one it
    // could not read.
    return readable;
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
